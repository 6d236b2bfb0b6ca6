/*
 * Opens the log file at the path held in the static m_path when the single logger is first built,
 * and guards writing, checking and closing the stream with one mutex.
 */
#include "std/logger.h"

#include <utility>

std::string Logger::m_path;

Logger::Logger()
    : m_stream(m_path, std::ios::out | std::ios::trunc)
{
}

Logger::~Logger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stream.is_open())
        m_stream.close();
}

void Logger::init(std::string path)
{
    m_path = std::move(path);
    instance();
}

void Logger::write(const std::string &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stream.good())
        return;
    m_stream << text;
    m_stream.flush();
}

bool Logger::good() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stream.good();
}
