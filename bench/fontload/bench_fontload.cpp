// Loading a folder of font files into the family model, from setFolder to
// loadingFontsComplete, against fc-scan over the same folder, at 3,000 and at
// 15,000 files (hard links to the Debian fonts under a temporary folder);
// rounds interleaved, medians compared. fc-scan's own process start (a scan of
// an empty folder) is printed apart. Then the peak memory of a process that
// only loads the folder against fc-scan's peak on it, each less the peak of
// the same program on an empty folder: a process that shows anything with Qt
// holds some 20 MB before it reads one font file, fc-scan 4 MB. Then the
// memory held after many collection switches against the memory after the first.
// Last, a folder that holds a crafted collection whose reading takes
// fontconfig minutes (4,096 fonts over one table directory whose name table
// holds 5,400 family records) beside a real font: how long its load takes,
// and the event loop's longest gap when the installed fonts are chosen while
// it loads (at once, and 1.5 s after the folder).
#include "app/collection/applicationfonts.h"
#include "app/collection/fonts.h"
#include "benchfolders.h"
#include "benchwindow.h"
#include "core/taskpool.h"
#include "tests/app/collection/sfntbuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

const double timeBar = 1.1;
const double memoryBar = 1.5;
const int switches = 20;
const double allowedGrowth = 0.10;
const double craftedLoadBarMs = 10000;
const double leavingGapBarMs = 150;

int roundsFor(int files)
{
    const int fromEnvironment = qEnvironmentVariableIntValue("BENCH_ROUNDS");
    if (fromEnvironment > 0)
        return fromEnvironment;
    return files > 5000 ? 3 : 5;
}

// Memory the process holds: resident pages, after returning freed heap to the system.
long residentKiB()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// From setFolder to loadingFontsComplete, in milliseconds; the replaced
// collection's tasks are done before the clock starts. Fresh: the fonts that
// earlier loads left in the font database go first, so that every file is
// read, as at the folder's first showing (the links of one Debian font hold
// the same bytes: they share the font of the first one read).
double loadFolder(Quillary::Fonts &fonts, const QString &folder, int *families, bool fresh = false)
{
    Zeta::TaskPool::instance()->waitForDone();
    if (fresh) {
        fonts.clear(true);
        Quillary::ApplicationFonts::startAfresh();
    }
    QEventLoop loop;
    const auto connection = QObject::connect(&fonts, &Quillary::Fonts::loadingFontsComplete, &loop, [&](int count) {
        *families = count;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    fonts.setFolder(folder);
    if (fonts.loading())
        loop.exec();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return elapsed;
}

QStringList fcScanArguments(const QString &folder)
{
    return {QStringLiteral("--format"), QStringLiteral("%{file}\n"), folder};
}

// Waits until the model no longer loads, at most `deadline` ms: false when
// it still does. The load of a folder that the installed fonts replace once
// their list is read may end first.
bool waitForLoad(Quillary::Fonts &fonts, int deadline)
{
    QElapsedTimer waited;
    waited.start();
    while (fonts.loading()) {
        const qint64 left = deadline - waited.elapsed();
        if (left <= 0)
            return false;
        QEventLoop loop;
        const auto connection = QObject::connect(&fonts, &Quillary::Fonts::loadingFontsComplete, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
    }
    return true;
}

// A folder of a crafted collection whose reading takes fontconfig minutes
// beside a real font (a copy of the Debian font of that name).
bool craftedFolder(const QString &folder, const QStringList &fonts)
{
    using namespace QuillaryTest;
    QDir().mkpath(folder);
    const auto pick = [&](const QString &name) {
        const auto found = std::find_if(fonts.cbegin(), fonts.cend(), [&](const QString &path) { return path.endsWith(name); });
        return found == fonts.cend() ? QString() : *found;
    };
    QFile mono(pick(QStringLiteral("/DejaVuSansMono.ttf")));
    const QString real = pick(QStringLiteral("/LiberationMono-Regular.ttf"));
    if (real.isEmpty() || !mono.open(QIODevice::ReadOnly) || !QFile::copy(real, folder + QStringLiteral("/b.ttf")))
        return false;
    const QByteArray crafted =
        sharedDirectoryCollection(withTable(mono.readAll(), "name", nameTable(familyRecords(5400, 1500))), 4096);
    QFile file(folder + QStringLiteral("/a.ttc"));
    return file.open(QIODevice::WriteOnly) && file.write(crafted) == crafted.size();
}

// The child process of the memory comparison: loads one folder and ends.
int loadOnly(const QString &folder)
{
    Quillary::Fonts fonts;
    int families = 0;
    loadFolder(fonts, folder, &families);
    std::printf("%d\n", families);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--load-only") == 0)
        return loadOnly(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QStringList fonts = Bench::copyDebianFonts(work.filePath(QStringLiteral("debian")));
    if (fonts.isEmpty()) {
        std::fprintf(stderr, "no Debian font files under /usr/share/fonts\n");
        return 1;
    }
    const QString empty = work.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);

    Quillary::Fonts model;
    bool passed = true;
    QString smallFolder;
    for (const int count : {3000, 15000}) {
        const QString folder = work.filePath(QStringLiteral("files-%1").arg(count));
        if (!Bench::fillFolder(folder, count, fonts)) {
            std::fprintf(stderr, "cannot build %s\n", qPrintable(folder));
            return 1;
        }
        if (smallFolder.isEmpty())
            smallFolder = folder;
        QList<double> loads, scans, starts, loadPeaks, scanPeaks, loadBases, scanBases;
        int families = 0;
        const int rounds = roundsFor(count);
        // Round 0 brings the files into the page cache for both.
        for (int round = 0; round <= rounds; ++round) {
            const double load = loadFolder(model, folder, &families, true);
            long scanPeak = 0;
            const double scan = Bench::runMeasured(QStringLiteral("fc-scan"), fcScanArguments(folder), &scanPeak);
            // fc-scan finds nothing there and says so with status 1.
            int startStatus = 0;
            long scanBase = 0;
            const double start = Bench::runMeasured(QStringLiteral("fc-scan"), fcScanArguments(empty), &scanBase,
                                                    &startStatus);
            long loadPeak = 0;
            const double child = Bench::runMeasured(QCoreApplication::applicationFilePath(),
                                                    {QStringLiteral("--load-only"), folder}, &loadPeak);
            long loadBase = 0;
            const double base = Bench::runMeasured(QCoreApplication::applicationFilePath(),
                                                   {QStringLiteral("--load-only"), empty}, &loadBase);
            if (scan < 0 || start < 0 || child < 0 || base < 0) {
                std::fprintf(stderr, "fc-scan or the loading process failed\n");
                return 1;
            }
            if (round == 0)
                continue;
            loads << load;
            scans << scan;
            starts << start;
            loadPeaks << double(loadPeak);
            scanPeaks << double(scanPeak);
            loadBases << double(loadBase);
            scanBases << double(scanBase);
        }
        const double load = Bench::median(loads);
        const double scan = Bench::median(scans);
        const double ratio = load / scan;
        const double loadAdded = Bench::median(loadPeaks) - Bench::median(loadBases);
        const double scanAdded = Bench::median(scanPeaks) - Bench::median(scanBases);
        const double memory = loadAdded / scanAdded;
        std::printf("%d files, %d families (median of %d interleaved rounds)\n", count, families, rounds);
        std::printf("  load (setFolder to loadingFontsComplete): %9.1f ms\n", load);
        std::printf("  fc-scan over the same folder:             %9.1f ms (of which its process start: %.1f ms)\n", scan,
                    Bench::median(starts));
        std::printf("  ratio load/fc-scan: %.2f (bar: at most %.2f)\n", ratio, timeBar);
        std::printf("  peak memory, a process loading the folder: %8.0f KiB (on an empty folder: %.0f KiB)\n",
                    Bench::median(loadPeaks), Bench::median(loadBases));
        std::printf("  peak memory, fc-scan on the same folder:   %8.0f KiB (on an empty folder: %.0f KiB)\n",
                    Bench::median(scanPeaks), Bench::median(scanBases));
        std::printf("  ratio of the whole peaks: %.2f\n", Bench::median(loadPeaks) / Bench::median(scanPeaks));
        std::printf("  memory the folder adds: load %.0f KiB, fc-scan %.0f KiB, ratio %.2f (bar: at most %.2f)\n",
                    loadAdded, scanAdded, memory, memoryBar);
        if (ratio > timeBar) {
            std::printf("FAIL: loading %d files is slower than fc-scan allows\n", count);
            passed = false;
        }
        if (memory > memoryBar) {
            std::printf("FAIL: loading %d files takes more memory than fc-scan allows\n", count);
            passed = false;
        }
    }

    // Switching between two collections gives back what the replaced one held.
    const QString renamed = work.filePath(QStringLiteral("renamed"));
    if (!Bench::fillFolder(renamed, 3000, fonts, QStringLiteral("renamed-")))
        return 1;
    int families = 0;
    loadFolder(model, smallFolder, &families);
    Zeta::TaskPool::instance()->waitForDone();
    const long afterFirst = residentKiB();
    for (int i = 0; i < switches; ++i)
        loadFolder(model, i % 2 == 0 ? renamed : smallFolder, &families);
    Zeta::TaskPool::instance()->waitForDone();
    const long afterSwitches = residentKiB();
    const double growth = double(afterSwitches - afterFirst) / double(std::max(afterFirst, 1L));
    std::printf("memory after the first collection:  %ld KiB\n", afterFirst);
    std::printf("memory after %d switches:           %ld KiB (%+.1f%%, bar: at most %+.0f%%)\n", switches,
                afterSwitches, growth * 100.0, allowedGrowth * 100.0);
    if (growth > allowedGrowth) {
        std::printf("FAIL: memory grows with collection switches\n");
        passed = false;
    }

    const QString crafted = work.filePath(QStringLiteral("crafted"));
    if (!craftedFolder(crafted, fonts)) {
        std::fprintf(stderr, "cannot build %s\n", qPrintable(crafted));
        return 1;
    }
    // Left alone: a load that does not end within a minute is not waited for
    // further (its task goes on in the pool until the program ends).
    Zeta::TaskPool::instance()->waitForDone();
    model.clear(true);
    Quillary::ApplicationFonts::startAfresh();
    QElapsedTimer craftedTimer;
    craftedTimer.start();
    model.setFolder(crafted);
    const bool craftedEnded = waitForLoad(model, 60000);
    const double craftedLoad = double(craftedTimer.nsecsElapsed()) / 1e6;
    const bool realListed = model.families().contains(QStringLiteral("Liberation Mono"));
    std::printf("a folder of a crafted collection (4096 fonts, 5400 family records) and a real font:\n");
    if (craftedEnded)
        std::printf("  its load: %.1f ms (bar: at most %.0f ms), the real font %s\n", craftedLoad, craftedLoadBarMs,
                    realListed ? "listed" : "NOT listed");
    else
        std::printf("  its load did not end within 60 s\n");
    if (!craftedEnded || craftedLoad > craftedLoadBarMs || !realListed) {
        std::printf("FAIL: the crafted collection's folder does not load in time with its real font\n");
        passed = false;
    }
    Bench::GapMeter meter;
    for (const int after : {0, 1500}) {
        if (!craftedEnded)
            break;
        model.clear(true);
        Quillary::ApplicationFonts::startAfresh();
        model.setFolder(crafted);
        QEventLoop wait;
        QTimer::singleShot(after, &wait, &QEventLoop::quit);
        wait.exec();
        meter.start();
        model.loadInstalled(1);
        const bool shown = waitForLoad(model, 60000);
        const double gap = meter.stop();
        std::printf("  the installed fonts chosen %4d ms after it: longest event loop gap %.1f ms (bar: at most %.0f ms)%s\n",
                    after, gap, leavingGapBarMs, shown ? "" : ", their load did not end within 60 s");
        if (!shown || gap > leavingGapBarMs) {
            std::printf("FAIL: leaving the crafted collection's folder holds the window\n");
            passed = false;
        }
    }
    return passed ? 0 : 1;
}
