/*
 * Builds the test folders and measurements that the collection benchmarks share. It finds font
 * files under /usr/share/fonts, copies or hard-links them into test folders, and writes copies
 * whose name tables are patched in place, so that each copy has its own names with no change to
 * the file's layout. The writers share one numbering: tagFor turns a copy's number into four
 * letters. Calls with numbers that do not overlap therefore write distinct names, and
 * writeCopiesInFamilies can rebuild the family that writeRenamedCopies gave a given number. The
 * timing helpers return milliseconds, or -1 on failure. runMeasured forks and traces a child, and
 * takeTwoCoresWhenAsked and useOwnDataFolder change the process's CPU affinity and environment.
 */
#include "benchfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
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
    // Sorting makes the order independent of the directory walk, so round-robin users get the same
    // file at the same index on each run.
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
        // A name already in the store is not copied again, so rerunning over an existing store is
        // cheap. Two sources that share a file name both list that one copy.
        if (!QFileInfo::exists(copy) && !QFile::copy(file, copy))
            return {};
        copies << copy;
    }
    return copies;
}

bool fillFolder(const QString &folder, int count, const QStringList &files, const QString &prefix)
{
    // An empty list would make the modulo below divide by zero, so it is rejected first.
    if (files.isEmpty() || !QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString &source = files.at(i % files.size());
        // For example, prefix "a", i = 7 and source "x.ttf" give "a00007-x.ttf". The zero padding
        // keeps name order equal to number order.
        const QString target = folder + QStringLiteral("/%1%2-").arg(prefix).arg(i, 5, 10, QLatin1Char('0'))
                               + QFileInfo(source).fileName();
        // The hard link fails when the target folder is on another file system, which makes
        // QFile::copy the fallback. Both fail if the target name already exists.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(source, target))
            return false;
    }
    return true;
}

namespace {

quint32 readU16(const QByteArray &bytes, qsizetype at)
{
    // Big-endian, as font tables store numbers: bytes 0x01 0x02 give 258. The caller must keep at
    // + 1 inside the array.
    return (quint32(uchar(bytes.at(at))) << 8) | uchar(bytes.at(at + 1));
}

quint32 readU32(const QByteArray &bytes, qsizetype at)
{
    return (readU16(bytes, at) << 16) | readU16(bytes, at + 2);
}

// Gives a font a family and a full name of its own: the last letters of its
// family and typographic family names, in every Unicode or Mac Roman record
// of its name table, become the family tag, those of its full name the full
// name tag (the lengths stay, so no offset moves). False when the font has no
// family name to change.
bool renameFamily(QByteArray &font, const QByteArray &familyTag, const QByteArray &fullNameTag)
{
    if (font.size() < 12)
        return false;
    // The table count sits at offset 4 of the 12-byte header. Each table record that follows is 16
    // bytes: a four-letter tag, then the table's offset at +8 and its length at +12.
    const int tables = int(readU16(font, 4));
    for (int t = 0; t < tables; ++t) {
        const qsizetype record = 12 + 16 * t;
        if (record + 16 > font.size())
            return false;
        if (font.mid(record, 4) != "name")
            continue;
        const qsizetype table = readU32(font, record + 8);
        const qsizetype end = table + readU32(font, record + 12);
        // The name table must lie inside the file and hold at least its 6-byte header: a count at
        // +2 and the string area's offset at +4.
        if (end > font.size() || table + 6 > end)
            return false;
        const int count = int(readU16(font, table + 2));
        const qsizetype strings = table + readU16(font, table + 4);
        bool renamed = false;
        for (int n = 0; n < count; ++n) {
            // Name records are 12 bytes each, starting 6 bytes into the table.
            const qsizetype r = table + 6 + 12 * n;
            if (r + 12 > end)
                return false;
            const quint32 platform = readU16(font, r);
            const quint32 encoding = readU16(font, r + 2);
            const quint32 nameId = readU16(font, r + 6);
            const qsizetype length = readU16(font, r + 8);
            const qsizetype at = strings + readU16(font, r + 10);
            if (nameId != 1 && nameId != 4 && nameId != 16 && nameId != 21)
                continue;
            const QByteArray &tag = nameId == 4 ? fullNameTag : familyTag;
            // Width is the bytes per character: 2 for platforms 0 and 3, 1 for platform 1 with
            // encoding 0. Any other record gets 0 and is skipped.
            const int width = (platform == 0 || platform == 3) ? 2 : (platform == 1 && encoding == 0 ? 1 : 0);
            if (width == 0 || length < width * tag.size() || at + length > font.size())
                continue;
            for (int c = 0; c < tag.size(); ++c) {
                // The tag covers the string's last characters. For example, with tag "aabb", width
                // 2 and length 20, the letters go to bytes 13, 15, 17 and 19 past the start. The
                // even bytes before each letter are zeroed.
                const qsizetype pos = at + length - width * (tag.size() - c);
                if (width == 2)
                    font[pos] = '\0';
                font[pos + width - 1] = tag.at(c);
            }
            // Only records with ids 1 and 16 count as a rename, so a font whose only patched
            // record is the full name still returns false.
            renamed = renamed || nameId == 1 || nameId == 16;
        }
        // Only the first table tagged "name" is processed, whatever its records held.
        return renamed;
    }
    return false;
}

// The bytes of each source that can be read.
QList<QByteArray> contentsOf(const QStringList &sources)
{
    QList<QByteArray> fonts;
    for (const QString &source : sources) {
        QFile file(source);
        // Unreadable sources are dropped, so later indexes into the result count readable fonts
        // only.
        if (file.open(QIODevice::ReadOnly))
            fonts << file.readAll();
    }
    return fonts;
}

QByteArray tagFor(int number)
{
    QByteArray tag(4, 'a');
    for (int i = 3; i >= 0; --i, number /= 26)
        tag[i] = char('a' + number % 26);
    return tag;
}

} // namespace

QStringList smallestDebianFonts(int count)
{
    QList<QPair<qint64, QString>> sized;
    QDirIterator it(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        sized.append({QFileInfo(file).size(), file});
    }
    // Pairs sort by size first and then by path, so files of equal size come in a stable order.
    std::sort(sized.begin(), sized.end());
    QStringList files;
    for (int i = 0; i < sized.size() && i < count; ++i)
        files << sized.at(i).second;
    return files;
}

QStringList collectionSources()
{
    QStringList sources;
    for (const char *name : {"NotoSansArmenian-Regular.ttf", "NotoSansHebrew-Regular.ttf", "NotoSansThai-Regular.ttf",
                             "NotoSansGeorgian-Regular.ttf", "NotoSansLao-Regular.ttf", "NotoSerifArmenian-Regular.ttf"}) {
        QString found;
        // Only the first match of each name is kept. A missing font leaves an empty string at its
        // slot, so the list always has six entries in this order.
        QDirIterator it(QStringLiteral("/usr/share/fonts"), {QLatin1String(name)}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            found = it.next();
        sources << found;
    }
    return sources;
}

QStringList writeRenamedCopies(const QStringList &sources, const QString &folder, int count, int perFamily, int first)
{
    if (!QDir().mkpath(folder))
        return {};
    const QList<QByteArray> fonts = contentsOf(sources);
    QStringList written;
    // The search stops after 20 times count numbers. That bounds the loop when most sources have
    // no name that can be changed, and it is why fewer than count paths can come back.
    for (int number = first; !fonts.isEmpty() && written.size() < count && number < first + 20 * count; ++number) {
        const int source = number % int(fonts.size());
        QByteArray font = fonts.at(source);
        const QByteArray tag = tagFor(number);
        // The copies of one source that share a family are perFamily rounds apart.
        const int family = number / int(fonts.size()) / perFamily * int(fonts.size()) + source;
        if (!renameFamily(font, tagFor(family), tag))
            continue;
        const QString path = QStringLiteral("%1/family-%2.ttf").arg(folder, QString::fromLatin1(tag));
        QFile file(path);
        // A single write failure discards the whole list, although the files already written
        // remain in the folder.
        if (!file.open(QIODevice::WriteOnly) || file.write(font) != font.size())
            return {};
        written << path;
    }
    return written;
}

QStringList writeCopiesInFamilies(const QStringList &sources, const QString &folder, const QString &prefix, int count,
                                  int first, int familiesOf)
{
    if (!QDir().mkpath(folder))
        return {};
    const QList<QByteArray> fonts = contentsOf(sources);
    QStringList written;
    for (int i = 0; !fonts.isEmpty() && written.size() < count && i < 20 * count; ++i) {
        const int number = first + i;
        // writeRenamedCopies' copy of one copy per family: its source and
        // family tag follow its number.
        const int family = familiesOf + i;
        // With perFamily 1, writeRenamedCopies gives number k the family tagFor(k) and the source
        // k % size. Taking family = familiesOf + i repeats both, so copy i lands in that copy's
        // family.
        const QByteArray &source = fonts.at((familiesOf >= 0 ? family : i) % int(fonts.size()));
        QByteArray font = source;
        const QByteArray tag = tagFor(number);
        // An empty family tag writes no family letters but still counts as renamed. Comparing with
        // the source then skips copies whose full name was too short to take the tag, which would
        // otherwise be byte-identical to their source.
        if (!renameFamily(font, familiesOf >= 0 ? tagFor(family) : QByteArray(), tag) || font == source)
            continue;
        const QString path = QStringLiteral("%1/%2-%3.ttf").arg(folder, prefix, QString::fromLatin1(tag));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(font) != font.size())
            return {};
        written << path;
    }
    return written;
}

QStringList smallPackageFonts(int count)
{
    struct Sized
    {
        qint64 size;
        QString file;
        int package;
        // Ties on size fall back to the path, so the pick is the same from run to run.
        bool operator<(const Sized &other) const { return size != other.size ? size < other.size : file < other.file; }
    };
    const char *folders[] = {"truetype/dejavu", "truetype/liberation2", "opentype/cantarell", "truetype/noto"};
    QList<Sized> sized;
    for (int package = 0; package < 4; ++package) {
        QDirIterator it(QStringLiteral("/usr/share/fonts/") + QLatin1String(folders[package]),
                        {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            sized.append({QFileInfo(file).size(), file, package});
        }
    }
    std::sort(sized.begin(), sized.end());
    QStringList files;
    bool taken[4] = {};
    // The smallest of each package first, then the smallest of all.
    for (const Sized &font : std::as_const(sized)) {
        // The list is sorted, so the first entry seen for each package is that package's smallest
        // font.
        if (!taken[font.package]) {
            taken[font.package] = true;
            files << font.file;
        }
    }
    // Fewer than four means some folder yielded no file.
    if (files.size() != 4)
        return {};
    // The contains check keeps the four files picked above from being added twice.
    for (int i = 0; i < sized.size() && files.size() < count; ++i) {
        if (!files.contains(sized.at(i).file))
            files << sized.at(i).file;
    }
    // Sorting puts the result in path order, so the per-package picks are no longer first.
    files.sort();
    return files;
}

QStringList writeNumberedCopies(const QStringList &sources, const QString &folder, int count, int first,
                                int sharedFamilyEvery)
{
    if (!QDir().mkpath(folder) || sharedFamilyEvery < 1)
        return {};
    QList<QByteArray> fonts;
    QStringList names;
    for (const QString &source : sources) {
        QFile file(source);
        if (file.open(QIODevice::ReadOnly)) {
            fonts << file.readAll();
            names << QFileInfo(source).fileName();
        }
    }
    QStringList written;
    for (int number = first; !fonts.isEmpty() && written.size() < count && number < first + 20 * count; ++number) {
        const int source = number % int(fonts.size());
        QByteArray font = fonts.at(source);
        const QByteArray tag = tagFor(number);
        // The family's own letters stand where a copy keeps its source's family.
        const QByteArray familyTag = (number / int(fonts.size())) % sharedFamilyEvery == 0 ? QByteArray() : tag;
        if (!renameFamily(font, familyTag, tag))
            continue;
        // For example, number 42 of "x.ttf" becomes "00042-x.ttf". The number in the name keeps
        // copies of one source apart.
        const QString path = QStringLiteral("%1/%2-%3").arg(folder).arg(number, 5, 10, QLatin1Char('0')).arg(names.at(source));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(font) != font.size())
            return {};
        written << path;
    }
    return written;
}

// The list is taken by value so that sorting leaves the caller's list alone. For example, {4, 1,
// 3, 2} gives (2 + 3) / 2 = 2.5, and an empty list gives -1.
double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const int middle = int(values.size() / 2);
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

int fileCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

QStringList filesIn(const QString &folder)
{
    QStringList files;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        files << folder + QLatin1Char('/') + name;
    return files;
}

double copyByHand(const QStringList &files, const QString &folder, bool flush, bool removeSource)
{
    QElapsedTimer timer;
    timer.start();
    // One 256 KiB buffer serves every file. Each target is named after its source's file name, and
    // an existing file is truncated.
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (const QString &file : files) {
        QFile in(file);
        QFile out(folder + QLatin1Char('/') + QFileInfo(file).fileName());
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1;
        for (qint64 got; (got = in.read(block.data(), block.size())) > 0;) {
            if (out.write(block.constData(), got) != got)
                return -1;
        }
        // The flush pushes Qt's buffer to the file before fsync, so the fsync covers every byte
        // written. A failure returns -1 at once, and the files copied before it stay in place.
        if (!out.flush() || (flush && ::fsync(out.handle()) != 0))
            return -1;
        out.close();
        if (removeSource && !in.remove())
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double fcCache(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("fc-cache"), {folder});
    // The wait gives up after five minutes and counts a timeout, a crash or a nonzero exit as a
    // failure.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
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
    // The byte arrays must outlive the exec call, because argv holds pointers into them.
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
        // Only standard output is silenced; standard error still reaches the benchmark's terminal.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        // Tracing is asked for only when a peak is wanted. Without it the child never stops, and
        // the loop below ends at its exit.
        if (peakKiB)
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    long peak = -1;
    for (;;) {
        // With tracing, the child stops at each signal, at exec and, once the option is set, just
        // before it exits. Each stop is resumed below.
        if (::wait4(pid, &status, 0, &usage) != pid)
            return -1;
        if (!WIFSTOPPED(status))
            break;
        int signal = WSTOPSIG(status);
        // The event number sits in the status bits above the stop signal.
        if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            peak = highWaterKiB(pid);
            signal = 0;
        } else if (signal == SIGTRAP && peak < 0) {
            // The stop after exec(): from here on, stop again at the exit.
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT));
            // Zeroing the signal keeps the trap that tracing caused from reaching the program. Any
            // other signal is passed on when the child is resumed.
            signal = 0;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(signal)));
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (peakKiB)
        *peakKiB = peak;
    // Time runs from before fork, so it includes starting the program. The peak is written out
    // even when the result is -1.
    if (!WIFEXITED(status) || (peakKiB && peak < 0))
        return -1;
    // With exitCode given, a nonzero status is handed back rather than treated as failure.
    const int code = WEXITSTATUS(status);
    if (exitCode)
        *exitCode = code;
    else if (code != 0)
        return -1;
    return elapsed;
}

namespace {

// The idle and total time of each core so far, from /proc/stat.
std::vector<std::pair<long long, long long>> coreTimes()
{
    std::vector<std::pair<long long, long long>> times;
    FILE *stat = std::fopen("/proc/stat", "r");
    if (!stat)
        return times;
    char line[512];
    while (std::fgets(line, sizeof line, stat)) {
        int core = -1;
        long long value[8] = {};
        // The first line, the sum over all cores, has no number after "cpu", so the scan fails and
        // the line is skipped. Only lines for single cores fill the list, indexed by core number.
        if (std::sscanf(line, "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &core, &value[0], &value[1], &value[2],
                        &value[3], &value[4], &value[5], &value[6], &value[7])
            != 9)
            continue;
        if (core >= int(times.size()))
            times.resize(size_t(core) + 1, {0, 0});
        long long total = 0;
        // The first eight fields are summed as the core's total.
        for (long long part : value)
            total += part;
        // Idle and waiting for the disk.
        times[size_t(core)] = {value[3] + value[4], total};
    }
    std::fclose(stat);
    return times;
}

} // namespace

double processorMs()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        if (::getrusage(who, &usage) == 0)
            total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    }
    return total;
}

int coresInUse()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Zero as the target means the calling thread, and -1 reports a failed query.
    return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
}

bool takeTwoCoresWhenAsked(int argc, char *argv[])
{
    bool asked = false;
    for (int i = 1; i < argc; ++i)
        asked = asked || std::strcmp(argv[i], "--two-cores") == 0;
    if (!asked)
        return true;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    const auto before = coreTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto after = coreTimes();
    std::vector<std::pair<double, int>> idle;
    // Each core is scored by its fraction of idle time between the two samples. Cores outside the
    // allowed set, or missing from either sample, are left out.
    for (int core = 0; core < CPU_SETSIZE && size_t(core) < after.size() && size_t(core) < before.size(); ++core) {
        if (!CPU_ISSET(core, &allowed))
            continue;
        const long long total = after[size_t(core)].second - before[size_t(core)].second;
        const long long free = after[size_t(core)].first - before[size_t(core)].first;
        idle.push_back({total > 0 ? double(free) / double(total) : 0.0, core});
    }
    // Binding to two cores needs at least two candidates.
    if (idle.size() < 2)
        return false;
    std::sort(idle.begin(), idle.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(idle[0].second, &two);
    CPU_SET(idle[1].second, &two);
    // Zero again means the calling thread. Threads and programs started after this inherit the
    // mask, which is why it must run before any thread starts.
    if (::sched_setaffinity(0, sizeof two, &two) != 0)
        return false;
    std::printf("On two cores: %d and %d, idle %.0f%% and %.0f%% over the half second before\n", idle[0].second,
                idle[1].second, idle[0].first * 100, idle[1].first * 100);
    std::fflush(stdout);
    return true;
}

void useOwnDataFolder()
{
    // Lives until the process ends and is removed then.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillary-bench-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a data folder for the benchmark\n");
        std::exit(1);
    }
    // Set before the program first reads the variable; readers that run earlier would keep the
    // user's folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
}

} // namespace Bench
