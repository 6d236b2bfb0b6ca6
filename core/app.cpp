/*
 * Keeps the program's command-line arguments in class-wide fields and derives the program's file
 * name and folder from the first of them. file() and path() throw AppNotInitialized until init has
 * stored at least one argument.
 */
#include "core/app.h"

#include <QFileInfo>
#include <QString>

namespace Zeta {

std::vector<std::string> App::arguments;
bool App::initialized = false;

AppNotInitialized::~AppNotInitialized() = default;

const char *AppNotInitialized::what() const noexcept
{
    return "App object not initialized";
}

namespace {

QFileInfo programFileInfo()
{
    // Without a first argument there is no program file to speak of.
    if (!App::initialized || App::arguments.empty())
        throw AppNotInitialized();
    // The argument is decoded from the local 8-bit encoding, and file() and path() encode their
    // results back the same way.
    return QFileInfo(QString::fromLocal8Bit(App::arguments.front().c_str()));
}

} // namespace

void App::init(int argc, char **argv)
{
    // Arguments are appended, so a second init leaves front() as the first call's first argument.
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    initialized = true;
}

std::string App::file()
{
    return programFileInfo().fileName().toLocal8Bit().toStdString();
}

std::string App::path()
{
    return programFileInfo().path().toLocal8Bit().toStdString();
}

} // namespace Zeta
