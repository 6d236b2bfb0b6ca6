#include "benchfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Bench {

QStringList debianFontFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/fonts"),
                    {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QStringList copyDebianFonts(const QString &store)
{
    QStringList copies;
    if (!QDir().mkpath(store))
        return {};
    const QStringList files = debianFontFiles();
    for (const QString &file : files) {
        const QString copy = store + QLatin1Char('/') + QFileInfo(file).fileName();
        if (!QFileInfo::exists(copy) && !QFile::copy(file, copy))
            return {};
        copies << copy;
    }
    return copies;
}

bool fillFolder(const QString &folder, int count, const QStringList &files, const QString &prefix)
{
    if (files.isEmpty() || !QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString &source = files.at(i % files.size());
        const QString target = folder + QStringLiteral("/%1%2-").arg(prefix).arg(i, 5, 10, QLatin1Char('0'))
                               + QFileInfo(source).fileName();
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(source, target))
            return false;
    }
    return true;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int middle = int(values.size() / 2);
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

namespace {

// The peak resident memory of a stopped process's own address space.
long highWaterKiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

double runMeasured(const QString &program, const QStringList &arguments, long *peakKiB, int *exitCode)
{
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The peak that wait4() reports counts the pages the child had between
    // fork() and exec(), which are the benchmark's own: a child that holds
    // less than the benchmark would seem as big as the benchmark. So the
    // child is traced, stopped as it exits, and its own address space's peak
    // read then.
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        if (peakKiB)
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    long peak = -1;
    for (;;) {
        if (::wait4(pid, &status, 0, &usage) != pid)
            return -1;
        if (!WIFSTOPPED(status))
            break;
        int signal = WSTOPSIG(status);
        if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            peak = highWaterKiB(pid);
            signal = 0;
        } else if (signal == SIGTRAP && peak < 0) {
            // The stop after exec(): from here on, stop again at the exit.
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT));
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (peakKiB)
        *peakKiB = peak;
    if (!WIFEXITED(status) || (peakKiB && peak < 0))
        return -1;
    const int code = WEXITSTATUS(status);
    if (exitCode)
        *exitCode = code;
    else if (code != 0)
        return -1;
    return elapsed;
}

void useOwnDataFolder()
{
    // Lives until the process ends and is removed then.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillary-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a data folder for the benchmark\n");
        std::exit(1);
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
}

} // namespace Bench
