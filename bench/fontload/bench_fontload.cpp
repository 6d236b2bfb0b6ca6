// Loading a folder of font files into the family model, from setFolder to
// loadingFontsComplete, against fc-scan over the same folder in the same run:
// the Debian fonts of the machine (N files), then the same files ten times
// under other names. Then the memory held after twenty collection switches
// against the memory after the first. Fails when loading is slower than
// fc-scan or the memory grows by more than 10%.
#include "app/collection/fonts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

const int rounds = 5;
const int switches = 20;
const double allowedGrowth = 0.10;

QStringList debianFontFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Another name for the same file: a hard link where possible, else a copy.
bool addName(const QString &source, const QString &target)
{
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return QFile::copy(source, target);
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

long peakKiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// From setFolder to loadingFontsComplete; the replaced collection's tasks are
// done before the clock starts.
qint64 loadFolder(Quillary::Fonts &fonts, const QString &folder, int *families)
{
    QThreadPool::globalInstance()->waitForDone();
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
    const qint64 elapsed = timer.nsecsElapsed();
    QObject::disconnect(connection);
    return elapsed;
}

qint64 fcScan(const QString &folder, bool *ok)
{
    QProcess scan;
    scan.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    scan.start(QStringLiteral("fc-scan"), {QStringLiteral("--format"), QStringLiteral("%{file}\n"), folder});
    *ok = scan.waitForFinished(-1) && scan.exitStatus() == QProcess::NormalExit;
    return timer.nsecsElapsed();
}

struct Result
{
    qint64 load = -1;
    qint64 scan = -1;
    int families = 0;
};

Result measure(Quillary::Fonts &fonts, const QString &folder, bool *ok)
{
    Result result;
    // Round 0 brings the files into the page cache for both.
    for (int round = 0; round <= rounds; ++round) {
        const qint64 load = loadFolder(fonts, folder, &result.families);
        const qint64 scan = fcScan(folder, ok);
        if (!*ok)
            return result;
        if (round == 0)
            continue;
        result.load = result.load < 0 ? load : std::min(result.load, load);
        result.scan = result.scan < 0 ? scan : std::min(result.scan, scan);
    }
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList files = debianFontFiles();
    if (files.isEmpty()) {
        std::fprintf(stderr, "no font files under /usr/share/fonts\n");
        return 1;
    }

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QString once = work.filePath(QStringLiteral("once"));
    const QString renamed = work.filePath(QStringLiteral("renamed"));
    const QString tenfold = work.filePath(QStringLiteral("tenfold"));
    for (const QString &folder : {once, renamed, tenfold})
        QDir().mkpath(folder);
    for (const QString &file : files) {
        const QString name = QFileInfo(file).fileName();
        const QString copy = once + QLatin1Char('/') + name;
        if (!QFile::copy(file, copy) || !addName(copy, renamed + QStringLiteral("/renamed-") + name))
            return 1;
        for (int i = 0; i < 10; ++i) {
            if (!addName(copy, tenfold + QStringLiteral("/copy%1-").arg(i) + name))
                return 1;
        }
    }

    Quillary::Fonts fonts;
    bool ok = true;
    const Result single = measure(fonts, once, &ok);
    const Result tenTimes = ok ? measure(fonts, tenfold, &ok) : Result();
    if (!ok) {
        std::fprintf(stderr, "fc-scan did not run\n");
        return 1;
    }

    int families = 0;
    loadFolder(fonts, once, &families);
    QThreadPool::globalInstance()->waitForDone();
    const long afterFirst = residentKiB();
    for (int i = 0; i < switches; ++i)
        loadFolder(fonts, i % 2 == 0 ? renamed : once, &families);
    QThreadPool::globalInstance()->waitForDone();
    const long afterSwitches = residentKiB();
    const double growth = double(afterSwitches - afterFirst) / double(std::max(afterFirst, 1L));

    bool passed = true;
    auto report = [&](const char *label, qint64 count, const Result &r) {
        const double ratio = double(r.scan) / double(std::max<qint64>(r.load, 1));
        std::printf("%s: N = %lld files, %d families\n", label, static_cast<long long>(count), r.families);
        std::printf("  load (setFolder to loadingFontsComplete): %8.1f ms (best of %d)\n", double(r.load) / 1e6, rounds);
        std::printf("  fc-scan over the same folder:             %8.1f ms (best of %d)\n", double(r.scan) / 1e6, rounds);
        std::printf("  ratio fc-scan/load: %.2f (required: at least 1)\n", ratio);
        passed = passed && ratio >= 1.0;
    };
    report("Debian fonts", files.size(), single);
    report("ten times under other names", files.size() * 10, tenTimes);
    std::printf("memory after the first collection:  %ld KiB\n", afterFirst);
    std::printf("memory after %d switches:           %ld KiB (%+.1f%%, allowed %+.0f%%)\n", switches, afterSwitches,
                growth * 100.0, allowedGrowth * 100.0);
    std::printf("peak memory: %ld KiB\n", peakKiB());
    if (growth > allowedGrowth) {
        std::printf("FAIL: memory grows with collection switches\n");
        passed = false;
    }
    if (!passed)
        std::printf("FAIL: loading is slower than fc-scan\n");
    return passed ? 0 : 1;
}
