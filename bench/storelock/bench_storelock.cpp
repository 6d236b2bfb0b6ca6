// Two copies of the program installing at once into a fonts folder on a file
// system that refuses rename flags and hard links (NFS, 9p, ecryptfs, sshfs
// and most FUSE file systems; here the two calls fail as those answer): one
// installs 3,000 fonts over installed fonts of their names, whose installed
// files it must copy to keep them aside, the other 300 fonts of new names,
// started half a second later. Each copy is this program started again with
// "--copy <folder>"; it tells how long it held the store's lock at the most,
// and how long it waited for it at the most (from the end of a group's
// flushes to the lock).
//
// Printed: both copies' longest hold and longest wait, and the ratio of the
// second copy's longest wait to the first copy's longest hold (about 1 or
// less where the waiting copy gets the lock at the first pause). Bar: no
// install fails, and no copy waits longer than 5 s.
#include "app/collection/filesteps.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/runentries.h"
#include "app/collection/windowsfontregistry.h"
#include "benchfolders.h"
#include "benchstore.h"
#include "testsandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>

namespace {

const int overFonts = 3000;
const int newFonts = 300;
const double waitBarMs = 5000;

// The two calls that such file systems refuse, refused in the copies.
const bool refuse = qEnvironmentVariableIsSet("QUILLARY_BENCH_REFUSE");

qint64 nowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void raiseTo(std::atomic<qint64> &most, qint64 value)
{
    qint64 seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

// One copy: installs the files with four tasks, as the window's run does, and
// prints "holds <count> <longest ms> waits <longest ms> failures <count> ms
// <its run's milliseconds>".
int runCopy(const QStringList &files)
{
    QElapsedTimer running;
    running.start();
    static std::atomic<qint64> longestHold{0};
    static std::atomic<qint64> longestWait{0};
    static std::atomic<int> holds{0};
    Quillary::FileSteps::setSeam([](const char *point, const QString &) {
        // A group is written on one task's thread, from its flushes to its end.
        thread_local qint64 flushedAt = 0;
        thread_local qint64 lockedAt = 0;
        const qint64 now = nowNs();
        if (qstrcmp(point, "group:flushed") == 0) {
            flushedAt = now;
        } else if (qstrcmp(point, "group:locked") == 0) {
            raiseTo(longestWait, now - flushedAt);
            lockedAt = now;
        } else if (qstrcmp(point, "group:written") == 0) {
            raiseTo(longestHold, now - lockedAt);
            ++holds;
        }
    });
    Quillary::WindowsFontRegistry::reload();
    std::atomic<int> failures{0};
    {
        Quillary::RunEntries run([&failures](const QString &file, const QString &reason) {
            std::fprintf(stderr, "failed %s: %s\n", qPrintable(file), qPrintable(reason));
            ++failures;
        });
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = next++; i < files.size(); i = next++) {
                    if (Quillary::installFontFile(files.at(i), run).isEmpty()) {
                        std::fprintf(stderr, "failed %s: %s\n", qPrintable(files.at(i)), qPrintable(Quillary::lastTaskFailure()));
                        ++failures;
                    }
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        run.finish();
    }
    std::printf("holds %d %.1f waits %.1f failures %d ms %.0f\n", holds.load(), double(longestHold) / 1e6,
                double(longestWait) / 1e6, failures.load(), Bench::milliseconds(running));
    return 0;
}

struct Figures
{
    int holds = 0;
    double longestHold = -1;
    double longestWait = -1;
    int failures = -1;
    double runMs = -1;
};

Figures readFigures(QProcess &copy)
{
    Figures figures;
    if (!copy.waitForFinished(900000) || copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0)
        return figures;
    const QByteArray line = copy.readAllStandardOutput().trimmed();
    std::sscanf(line.constData(), "holds %d %lf waits %lf failures %d ms %lf", &figures.holds, &figures.longestHold,
                &figures.longestWait, &figures.failures, &figures.runMs);
    const QByteArray errors = copy.readAllStandardError();
    if (!errors.isEmpty())
        std::fprintf(stderr, "%s", errors.left(2000).constData());
    return figures;
}

} // namespace

// Where flags are refused: EINVAL, as NFS, 9p, ecryptfs and FUSE answer.
extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (flags != 0 && refuse) {
        errno = EINVAL;
        return -1;
    }
    using Call = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int link(const char *from, const char *to)
{
    if (refuse) {
        errno = EPERM;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "link"));
    return real(from, to);
}

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--copy") == 0) {
        // The parent's sandbox, inherited through the environment.
        QCoreApplication app(argc, argv);
        return runCopy(Bench::filesIn(app.arguments().at(2)));
    }
    QuillaryTest::Sandbox::prepare();
    QCoreApplication app(argc, argv);
    const QString userFonts = QuillaryTest::Sandbox::userFontsDir();
    const QString over = QuillaryTest::Sandbox::path(QStringLiteral("over"));
    const QString fresh = QuillaryTest::Sandbox::path(QStringLiteral("new"));
    const QStringList sources = Bench::collectionSources();
    const QStringList overFiles = Bench::writeRenamedCopies(sources, over, overFonts, 1, 0);
    if (sources.contains(QString()) || overFiles.size() != overFonts
        || Bench::writeRenamedCopies(sources, fresh, newFonts, 1, overFonts).size() != newFonts
        || Bench::copyByHand(overFiles, userFonts, false, false) < 0 || !Bench::storeCollection(userFonts)) {
        std::fprintf(stderr, "could not build the fonts (fonts-noto-core missing?)\n");
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLARY_BENCH_REFUSE"), QStringLiteral("1"));
    // The tasks' debug lines, thousands of them, would hide the figures.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=false"));
    QProcess first;
    QProcess second;
    for (QProcess *copy : {&first, &second})
        copy->setProcessEnvironment(environment);
    first.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--copy"), over});
    QThread::msleep(500);
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--copy"), fresh});
    const Figures a = readFigures(first);
    const Figures b = readFigures(second);
    if (a.failures != 0 || b.failures != 0) {
        std::printf("FAIL: a copy failed (%d and %d failures)\n", a.failures, b.failures);
        return 1;
    }
    std::printf("store lock, flags and links refused: %d fonts over installed ones, %d new fonts at once\n", overFonts, newFonts);
    std::printf("  first copy:  %.0f ms, %d groups, longest hold %.1f ms, longest wait %.1f ms\n", a.runMs, a.holds,
                a.longestHold, a.longestWait);
    std::printf("  second copy: %.0f ms, %d groups, longest hold %.1f ms, longest wait %.1f ms\n", b.runMs, b.holds,
                b.longestHold, b.longestWait);
    std::printf("  second copy's longest wait / first copy's longest hold: %.2f\n",
                a.longestHold > 0 ? b.longestWait / a.longestHold : 0.0);
    if (std::max(a.longestWait, b.longestWait) > waitBarMs) {
        std::printf("FAIL: a copy waited more than %.0f ms for the store's lock\n", waitBarMs);
        return 1;
    }
    return 0;
}
