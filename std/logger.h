#pragma once

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

// The program's log file: one plain output stream on a path set once for the
// whole process. It has no format of its own; callers write text and end each
// line themselves:
//
//     Logger::instance() << "Loading font " << path << std::endl;
//
// Each such statement is collected first and written to the file in one piece
// under the logger's lock when the statement ends, so lines written from the
// GUI thread and from pool threads at the same time never mix.
class Logger
{
public:
    // Text collected by one write statement; written out when it is destroyed.
    class Line
    {
    public:
        explicit Line(Logger &logger) : m_logger(&logger) {}
        Line(Line &&other) noexcept : m_logger(other.m_logger), m_text(std::move(other.m_text))
        {
            other.m_logger = nullptr;
        }
        Line(const Line &) = delete;
        Line &operator=(const Line &) = delete;
        Line &operator=(Line &&) = delete;
        ~Line()
        {
            if (m_logger)
                m_logger->write(m_text.str());
        }

        template<typename T>
        Line &operator<<(const T &value)
        {
            m_text << value;
            return *this;
        }
        // std::endl, std::flush and the other stream manipulators.
        Line &operator<<(std::ostream &(*manipulator)(std::ostream &))
        {
            manipulator(m_text);
            return *this;
        }

    private:
        Logger *m_logger;
        std::ostringstream m_text;
    };

    // Opens the file at m_path, emptying it (or creating it).
    Logger();
    ~Logger();

    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // Sets the path and creates the logger, which empties the file.
    static void init(std::string path);

    // The single logger. Built on the first call (thread-safe), destroyed at exit.
    static Logger &instance()
    {
        static Logger logger;
        logger.m_enabled = true;
        return logger;
    }

    template<typename T>
    Line operator<<(const T &value)
    {
        Line line(*this);
        line << value;
        return line;
    }
    Line operator<<(std::ostream &(*manipulator)(std::ostream &))
    {
        Line line(*this);
        line << manipulator;
        return line;
    }

    // Writes the text as it is, in one piece, and flushes. Dropped silently
    // when the file could not be opened.
    void write(const std::string &text);

    // True while the stream is usable (the file was opened and no write failed).
    bool good() const;

    // Set by every call of instance(); the program stores its "logging" setting
    // here. Nothing reads it.
    std::atomic<bool> m_enabled{false};

    static std::string m_path;

private:
    std::ofstream m_stream;
    mutable std::mutex m_mutex;
};
