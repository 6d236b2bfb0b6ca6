#include "app/collection/filesteps.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/keptfontjournal.h"
#include "app/collection/runentries.h"
#include "app/collection/settings.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "bindmount.h"
#include "testsandbox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <utility>
#include <vector>

// Install and uninstall runs of real programs killed at many moments, and two
// programs running at once over the same fonts: every font stays whole, in the
// fonts folder or as its backup, and no installed-font entry names a file that
// is gone. The programs are this test program started again with
// "--run install|uninstall <file>...", which runs the tasks over the files as
// the window does (several threads, the entries written in groups) and tells
// each file done on a line of its own.
using namespace QuillaryTest;
using namespace Quillary;

namespace {

const int fontCount = 120;

// Test stand-ins for system calls, off unless a test turns them on: a folder
// whose flush fails, a file system that refuses rename flags (EINVAL, as NFS,
// 9p, ecryptfs and most FUSE file systems answer) and one that takes no hard
// links (EPERM). QUILLARY_TEST_REFUSE ("flags", "flags,links") turns the last
// two on for the test program and the programs it starts.
QByteArray failingFlushOf;
std::atomic<bool> refuseFlags{qgetenv("QUILLARY_TEST_REFUSE").contains("flags")};
std::atomic<bool> refuseLinks{qgetenv("QUILLARY_TEST_REFUSE").contains("links")};

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    if (flags != 0 && refuseFlags) {
        errno = EINVAL;
        return -1;
    }
    using Call = int (*)(int, const char *, int, const char *, unsigned int);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int fsync(int fd)
{
    if (!failingFlushOf.isEmpty()) {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = ::readlink(link, target, sizeof target);
        if (length > 0 && QByteArray(target, int(length)) == failingFlushOf) {
            errno = EIO;
            return -1;
        }
    }
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

// The error that links to a kept name (".kept") fail with, 0 while they
// are made: a stand-in for an installed font that another program takes
// from its name whenever the install keeps it aside.
std::atomic<int> keptLinkError{0};

extern "C" int link(const char *from, const char *to)
{
    if (refuseLinks) {
        errno = EPERM;
        return -1;
    }
    if (const int error = keptLinkError; error != 0 && QByteArray(to).endsWith(".kept")) {
        errno = error;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "link"));
    return real(from, to);
}


// The point where the child stops once, told by the parent through the
// environment (the first time it passes there, or the given time): it makes
// the file "reached" in the folder named there, holding the path the point
// was passed with, and goes on once the parent made "go" beside it.
void pauseAtSeam()
{
    const QString point = qEnvironmentVariable("QUILLARY_TEST_PAUSE_AT");
    const QString folder = qEnvironmentVariable("QUILLARY_TEST_PAUSE_FOLDER");
    const int pass = std::max(1, qEnvironmentVariableIntValue("QUILLARY_TEST_PAUSE_PASS"));
    if (point.isEmpty() || folder.isEmpty())
        return;
    FileSteps::setSeam([point, folder, pass, passed = std::make_shared<std::atomic<int>>(0)](const char *at, const QString &path) {
        if (point != QLatin1String(at) || ++*passed != pass)
            return;
        // Whole before it has its name.
        QFile reached(folder + QStringLiteral("/reached.part"));
        reached.open(QIODevice::WriteOnly);
        reached.write(QFile::encodeName(path));
        reached.close();
        QFile::rename(reached.fileName(), folder + QStringLiteral("/reached"));
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(folder + QStringLiteral("/go")) && waited.elapsed() < 60000)
            QThread::msleep(2);
    });
}

int runChild(const QString &what, const QStringList &files)
{
    pauseAtSeam();
    if (what == QLatin1String("start")) {
        // What a start does before the window lists the installed fonts.
        restoreKeptFonts();
        removeLeftoverTemporaryFiles();
        std::fprintf(stdout, "done\n");
        return 0;
    }
    if (what == QLatin1String("leave-placed") || what == QLatin1String("leave-aside")) {
        // What a run killed before its entries were written leaves of fonts
        // standing in the fonts folder without entries: an install's note
        // naming the copy at the name, or an uninstall's font taken from its
        // name beside its note.
        for (const QString &file : files) {
            int error = 0;
            const bool placed = what == QLatin1String("leave-placed");
            const KeptFontJournal::Kept kept = KeptFontJournal::begin(
                file, placed ? KeptFontJournal::Kind::Install : KeptFontJournal::Kind::Aside, FileSteps::identify(file), &error);
            if (kept.isEmpty() || (!placed && KeptFontJournal::moveAside(kept) != 0))
                return 1;
        }
        return 0;
    }
    QMutex output;
    const auto say = [&output](const QString &line) {
        QMutexLocker locker(&output);
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    WindowsFontRegistry::reload();
    RunEntries run([&say](const QString &file, const QString &reason) { say(QStringLiteral("failed %1: %2").arg(file, reason)); });
    const bool install = what == QLatin1String("install");
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    say(QStringLiteral("started"));
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                const QString &file = files.at(i);
                const bool done = install ? !installFontFile(file, run).isEmpty() : uninstallFontFile(file, run);
                say(done ? QStringLiteral("did %1").arg(file) : QStringLiteral("failed %1: %2").arg(file, lastTaskFailure()));
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    run.finish();
    say(QStringLiteral("done"));
    return 0;
}

// Why an uninstall leaves a font that another file replaced, or that
// changed, after the task looked at it.
const QString changedMeanwhile = QStringLiteral("another file took its name, or it was changed, meanwhile: it stays installed");

QString backupDir()
{
    return Sandbox::path(QStringLiteral("backups"));
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A string as strace prints it, quotes taken off: its C escapes and octal or
// hexadecimal bytes turned back into the bytes.
QByteArray unescaped(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char c = text[++i];
        // Up to most digits of base from i on, i left on the last one.
        const auto number = [&](int base, int most) {
            int value = 0;
            for (int n = 0; n < most && i < text.size(); ++n, ++i) {
                const char d = text[i];
                const int digit = d >= '0' && d <= '9' ? d - '0'
                    : d >= 'a' && d <= 'f'             ? d - 'a' + 10
                    : d >= 'A' && d <= 'F'             ? d - 'A' + 10
                                                       : base;
                if (digit >= base)
                    break;
                value = value * base + digit;
            }
            --i;
            return char(value);
        };
        switch (c) {
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case 'r': bytes += '\r'; break;
        case 'v': bytes += '\v'; break;
        case 'f': bytes += '\f'; break;
        case 'x': ++i; bytes += number(16, 2); break;
        default:
            if (c >= '0' && c <= '7')
                bytes += number(8, 3);
            else
                bytes += c;
        }
    }
    return bytes;
}

// One system call of a trace taken with strace -f -y: its name, its arguments
// and its result as printed, and the lines where it began and where it was
// done. A call that other threads' calls overlapped is printed in two pieces;
// it is done only at the second.
struct TracedCall
{
    QByteArray name;
    QByteArray arguments;
    QByteArray result;
    int began = 0;
    int done = 0;

    bool succeeded() const { return !result.isEmpty() && !result.startsWith('-') && !result.startsWith('?'); }
    // The call as a failure names it.
    QString text() const { return QString::fromLatin1(name + '(' + arguments.left(400) + ") = " + result); }

    // The arguments one by one, split at the commas outside strings and
    // brackets.
    QList<QByteArray> argumentList() const
    {
        QList<QByteArray> list;
        QByteArray current;
        int depth = 0;
        bool quoted = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const char c = arguments[i];
            if (quoted) {
                current += c;
                if (c == '\\' && i + 1 < arguments.size())
                    current += arguments[++i];
                else if (c == '"')
                    quoted = false;
                continue;
            }
            if (c == ',' && depth == 0) {
                list << current.trimmed();
                current.clear();
                continue;
            }
            current += c;
            if (c == '"')
                quoted = true;
            else if (c == '<' || c == '{' || c == '[' || c == '(')
                ++depth;
            else if (c == '>' || c == '}' || c == ']' || c == ')')
                --depth;
        }
        if (!current.trimmed().isEmpty())
            list << current.trimmed();
        return list;
    }

    // A quoted string argument; cut is set when the trace left out its end.
    static QByteArray stringOf(const QByteArray &argument, bool *cut = nullptr)
    {
        const bool isCut = argument.endsWith("\"...");
        if (cut)
            *cut = isCut;
        const QByteArray quoted = isCut ? argument.chopped(3) : argument;
        if (quoted.size() < 2 || !quoted.startsWith('"') || !quoted.endsWith('"'))
            return QByteArray();
        return unescaped(QByteArrayView(quoted).sliced(1, quoted.size() - 2));
    }

    // The path of a file descriptor argument ("5</a/file>"), or "".
    static QString descriptorPath(const QByteArray &argument)
    {
        const qsizetype open = argument.indexOf('<');
        if (open < 0 || !argument.endsWith('>'))
            return QString();
        return QFile::decodeName(unescaped(QByteArrayView(argument).sliced(open + 1, argument.size() - open - 2)));
    }

    // The path the arguments from index name: a string, relative to the
    // folder of the argument before it for the *at calls.
    QString path(int index) const
    {
        const QList<QByteArray> list = argumentList();
        if (index >= list.size())
            return QString();
        const QString named = QFile::decodeName(stringOf(list.at(index)));
        if (!name.endsWith("at") && !name.endsWith("at2"))
            return named;
        if (QDir::isAbsolutePath(named) || index == 0 || list.at(index - 1) == "AT_FDCWD")
            return named;
        return descriptorPath(list.at(index - 1)) + QLatin1Char('/') + named;
    }
};

// The calls of a trace, in the order they began.
QList<TracedCall> readTrace(const QByteArray &trace)
{
    static const QRegularExpression whole(QStringLiteral("^(\\d+) +(\\w+)\\((.*)\\) += (.*)$"));
    static const QRegularExpression begun(QStringLiteral("^(\\d+) +(\\w+)\\((.*) <unfinished \\.\\.\\.>$"));
    static const QRegularExpression resumed(QStringLiteral("^(\\d+) +<\\.\\.\\. (\\w+) resumed>(.*)\\) += (.*)$"));
    QList<TracedCall> calls;
    QHash<QString, qsizetype> unfinished;
    const QList<QByteArray> lines = trace.split('\n');
    for (int line = 0; line < lines.size(); ++line) {
        // Latin-1 keeps every byte of the line as one character.
        const QString text = QString::fromLatin1(lines.at(line));
        if (const auto match = whole.match(text); match.hasMatch()) {
            calls.append({match.captured(2).toLatin1(), match.captured(3).toLatin1(), match.captured(4).toLatin1(), line, line});
        } else if (const auto match = begun.match(text); match.hasMatch()) {
            unfinished.insert(match.captured(1), calls.size());
            calls.append({match.captured(2).toLatin1(), match.captured(3).toLatin1(), QByteArray(), line, -1});
        } else if (const auto match = resumed.match(text); match.hasMatch()) {
            const qsizetype at = unfinished.value(match.captured(1), -1);
            if (at < 0)
                continue;
            unfinished.remove(match.captured(1));
            TracedCall &call = calls[at];
            call.arguments += match.captured(3).toLatin1();
            call.result = match.captured(4).toLatin1();
            call.done = line;
        }
    }
    return calls;
}

// Checks the calls of one traced run against the order that keeps every name
// standing for a whole file across a power cut: each copy on the disk before
// it is renamed into place, the store's new text before it replaces the
// store, each file that a store entry newly names renamed into its folder
// and the folder flushed before the store names it, and an installed font
// removed only after its backup's folder was flushed and the store on the
// disk names it no more. A flush counts from when it began, once done; a
// rename counts once done.
class WriteOrder
{
public:
    // entries: the store's installed-font entries before the run.
    explicit WriteOrder(const QJsonObject &entries, const QStringList &installed)
        : m_entries(entries)
        , m_installed(installed)
    {
    }

    void check(const QList<TracedCall> &calls)
    {
        for (const TracedCall &call : calls) {
            if (!call.succeeded())
                continue;
            if (call.name == "fsync" || call.name == "fdatasync") {
                m_flushes[TracedCall::descriptorPath(call.argumentList().value(0))].append({call.began, call.done});
            } else if (call.name.startsWith("rename")) {
                m_renames[call.path(call.name == "rename" ? 1 : 3)].append(call.done);
            }
        }
        const QString store = Platform::profileStorePath();
        const QString fresh = store + QStringLiteral(".new");
        QByteArray storeText;
        bool storeTextCut = false;
        QHash<QString, int> lastWrites;
        int storeRenamed = -1;
        for (const TracedCall &call : calls) {
            if (call.done < 0 || !call.succeeded())
                continue;
            if (call.name == "write" && call.arguments.startsWith("1<") && call.arguments.contains("\"done\\n\"")) {
                // The run says it is done: every removal is on the disk.
                for (const auto &[folder, removed] : std::as_const(m_removals)) {
                    if (!flushedBetween(folder, removed, call.began))
                        m_faults << QStringLiteral("the run ended before the removal of a font in %1 was flushed").arg(folder);
                }
                m_removals.clear();
            } else if (call.name == "write") {
                const QList<QByteArray> arguments = call.argumentList();
                const QString path = TracedCall::descriptorPath(arguments.value(0));
                lastWrites[path] = call.done;
                if (path == fresh) {
                    bool cut = false;
                    storeText += TracedCall::stringOf(arguments.value(1), &cut);
                    storeTextCut = storeTextCut || cut;
                }
            } else if (call.name.startsWith("unlink")) {
                const QString path = call.path(call.name == "unlink" ? 0 : 1);
                if (path == fresh) {
                    storeText.clear();
                    storeTextCut = false;
                } else if (m_installed.contains(path) || m_taken.contains(path)) {
                    ++m_removedFonts;
                    checkRemoval(m_taken.value(path, path), call, storeRenamed);
                    m_removals << std::pair{QFileInfo(path).absolutePath(), call.done};
                }
            } else if (call.name.startsWith("rename")) {
                const QString from = call.path(call.name == "rename" ? 0 : 1);
                const QString to = call.path(call.name == "rename" ? 1 : 3);
                if (m_installed.contains(from) && to.endsWith(QLatin1String(".kept"))) {
                    // An uninstall takes the font from its name; the kept name goes.
                    m_taken.insert(to, from);
                    m_takenAt.insert(from, call.done);
                    // Its note, which tells the next start where it belongs,
                    // is on the disk first.
                    const QString note = to.chopped(5) + QStringLiteral(".target");
                    if (!lastWrites.contains(note) || !flushedBetween(note, lastWrites.value(note), call.began))
                        m_faults << QStringLiteral("a font was taken from its name before its note was flushed: ") + call.text();
                } else if (from.endsWith(QLatin1String(".part"))) {
                    ++m_renamedCopies;
                    if (!flushedBetween(from, lastWrites.value(from, -1), call.began))
                        m_faults << QStringLiteral("a copy took its name before it was flushed: ") + call.text();
                } else if (from == fresh && to == store) {
                    if (!flushedBetween(fresh, lastWrites.value(fresh, -1), call.began))
                        m_faults << QStringLiteral("the store's new text replaced it before it was flushed: ") + call.text();
                    if (storeTextCut)
                        m_faults << QStringLiteral("the trace cut the store's text short (raise strace -s)");
                    QJsonParseError error;
                    const QJsonObject entries
                        = QJsonDocument::fromJson(storeText, &error).object().value(QStringLiteral("fonts")).toObject();
                    if (error.error != QJsonParseError::NoError)
                        m_faults << QStringLiteral("the store's new text as traced cannot be read (%1): %2")
                                        .arg(error.errorString(), QString::fromUtf8(storeText));
                    checkNamed(entries, call);
                    checkTaken(entries, call);
                    m_entries = entries;
                    storeRenamed = call.done;
                    storeText.clear();
                    storeTextCut = false;
                }
            }
        }
        if (!m_removals.isEmpty())
            m_faults << QStringLiteral("the trace shows no end of the run after its last removal");
    }

    const QStringList &faults() const { return m_faults; }
    int renamedCopies() const { return m_renamedCopies; }
    int removedFonts() const { return m_removedFonts; }
    // How many times a store write named a file renamed into place in the run.
    int namedCopies() const { return m_namedCopies; }

private:
    // The kept names of fonts taken from their names, and those names.
    QHash<QString, QString> m_taken;
    // The line where each font was taken from its name.
    QHash<QString, int> m_takenAt;
    // The folders and lines of fonts removed since the run last said it was done.
    QList<std::pair<QString, int>> m_removals;
    static QString fileOf(const QString &value)
    {
        return QDir::isAbsolutePath(value) ? value : Sandbox::userFontsDir() + QLatin1Char('/') + value;
    }

    // True when a flush of path began after the line after and was done
    // before the line before.
    bool flushedBetween(const QString &path, int after, int before) const
    {
        const auto &flushes = m_flushes.value(path);
        return std::any_of(flushes.cbegin(), flushes.cend(),
                           [&](const std::pair<int, int> &flush) { return flush.first > after && flush.second < before; });
    }

    // The line where the last rename into path done before the line before
    // was done, or -1.
    int renamedInto(const QString &path, int before) const
    {
        int last = -1;
        for (int done : m_renames.value(path)) {
            if (done < before)
                last = std::max(last, done);
        }
        return last;
    }

    // Every entry the store's new text adds or changes names a file that is
    // on the disk under its name: one renamed into place in the run had its
    // folder flushed after the rename. Entries the text keeps as they were
    // were checked when they were written; files that other tasks are
    // renaming meanwhile are no business of this write.
    void checkNamed(const QJsonObject &entries, const TracedCall &storeRename)
    {
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            if (m_entries.value(it.key()) == it.value())
                continue;
            const QString file = fileOf(it.value().toString());
            const int renamed = renamedInto(file, storeRename.began);
            if (renamed < 0)
                continue;
            ++m_namedCopies;
            if (!flushedBetween(QFileInfo(file).absolutePath(), renamed, storeRename.began))
                m_faults << QStringLiteral("the store named %1 before its folder was flushed after its rename: %2")
                                .arg(file, storeRename.text());
        }
    }

    // A font taken from its name is off it on the disk (its folder flushed
    // after the rename) before the store no longer names it.
    void checkTaken(const QJsonObject &entries, const TracedCall &storeRename)
    {
        QSet<QString> named;
        for (const QJsonValue &value : entries)
            named.insert(fileOf(value.toString()));
        for (auto it = m_takenAt.cbegin(); it != m_takenAt.cend(); ++it) {
            if (it.value() > storeRename.began || named.contains(it.key()))
                continue;
            bool wasNamed = false;
            for (const QJsonValue &value : m_entries)
                wasNamed = wasNamed || fileOf(value.toString()) == it.key();
            if (wasNamed && !flushedBetween(QFileInfo(it.key()).absolutePath(), it.value(), storeRename.began))
                m_faults << QStringLiteral("the store no longer named %1 before its folder was flushed after it was taken from its name: %2")
                                .arg(it.key(), storeRename.text());
        }
    }

    // An installed font goes only once its backup is on the disk (renamed
    // into the backup folder, the folder flushed) and the store as it stands
    // on the disk names it no more (its folder flushed after its last rename).
    void checkRemoval(const QString &font, const TracedCall &removal, int storeRenamed)
    {
        const QString backup = backupDir() + QLatin1Char('/') + QFileInfo(font).fileName();
        const int backedUp = renamedInto(backup, removal.began);
        if (backedUp < 0 || !flushedBetween(backupDir(), backedUp, removal.began))
            m_faults << QStringLiteral("a font was removed before its backup's folder was flushed: ") + removal.text();
        for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
            if (fileOf(it.value().toString()) == font)
                m_faults << QStringLiteral("a font was removed while the store named it (entry %1): %2").arg(it.key(), removal.text());
        }
        const QString storeFolder = QFileInfo(Platform::profileStorePath()).absolutePath();
        if (storeRenamed >= 0 && !flushedBetween(storeFolder, storeRenamed, removal.began))
            m_faults << QStringLiteral("a font was removed before the store's folder was flushed after its last write: ")
                    + removal.text();
    }

    QJsonObject m_entries;
    const QStringList m_installed;
    QHash<QString, QList<std::pair<int, int>>> m_flushes;
    QHash<QString, QList<int>> m_renames;
    QStringList m_faults;
    int m_renamedCopies = 0;
    int m_removedFonts = 0;
    int m_namedCopies = 0;
};

// A program running the tasks over the files.
class Child
{
public:
    // pauseAt, when given, is a point where the child waits for go(), the
    // pass-th time it passes there. what "start" settles what ended runs
    // left, as a start does.
    Child(const QString &what, const QStringList &files, const QString &pauseAt = QString(), int pass = 1)
    {
        if (!pauseAt.isEmpty()) {
            m_pauseFolder = Sandbox::path(QStringLiteral("pause-%1").arg(++pauses));
            QDir(m_pauseFolder).removeRecursively();
            QDir().mkpath(m_pauseFolder);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QUILLARY_TEST_PAUSE_AT"), pauseAt);
            environment.insert(QStringLiteral("QUILLARY_TEST_PAUSE_PASS"), QString::number(pass));
            environment.insert(QStringLiteral("QUILLARY_TEST_PAUSE_FOLDER"), m_pauseFolder);
            m_process.setProcessEnvironment(environment);
        }
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--run"), what} + files);
        m_process.waitForStarted(30000);
    }
    ~Child()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // Waits until the child has told count files done or failed (or ended):
    // false when it did not get that far.
    bool waitForFiles(int count)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_done < count && !m_ended && waited.elapsed() < 120000) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
                m_ended = true;
            while (m_process.canReadLine())
                take(QString::fromLocal8Bit(m_process.readLine()).trimmed());
        }
        return m_done >= count;
    }
    bool waitForEnd()
    {
        waitForFiles(INT_MAX);
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    const QStringList &failures() const { return m_failures; }
    int done() const { return m_done; }

    // Waits until the child stands at its pause point.
    bool waitForPause()
    {
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(m_pauseFolder + QStringLiteral("/reached")) && waited.elapsed() < 60000) {
            if (m_process.state() != QProcess::Running)
                return false;
            QThread::msleep(2);
            readLines();
        }
        return QFileInfo::exists(m_pauseFolder + QStringLiteral("/reached"));
    }
    // The path the child passed its pause point with.
    QString pausedAt() const
    {
        QFile reached(m_pauseFolder + QStringLiteral("/reached"));
        return reached.open(QIODevice::ReadOnly) ? QFile::decodeName(reached.readAll()) : QString();
    }
    void go()
    {
        QFile go(m_pauseFolder + QStringLiteral("/go"));
        go.open(QIODevice::WriteOnly);
    }

private:
    void readLines()
    {
        while (m_process.canReadLine() || m_process.waitForReadyRead(0)) {
            if (!m_process.canReadLine())
                break;
            take(QString::fromLocal8Bit(m_process.readLine()).trimmed());
        }
    }

    static inline int pauses = 0;
    QString m_pauseFolder;
    void take(const QString &line)
    {
        if (line.startsWith(QLatin1String("did "))) {
            ++m_done;
        } else if (line.startsWith(QLatin1String("failed "))) {
            ++m_done;
            m_failures << line;
        }
        else if (line == QLatin1String("done"))
            m_ended = true;
    }

    QProcess m_process;
    int m_done = 0;
    bool m_ended = false;
    QStringList m_failures;
};

// What the next start does before the window lists the installed fonts.
void startAgain()
{
    restoreKeptFonts();
    removeLeftoverTemporaryFiles();
}

} // namespace

class TestKilledRuns : public QObject
{
    Q_OBJECT

    QString m_source;
    // The bytes of each installed font, by file name.
    QHash<QString, QByteArray> m_original;

    // Every font of the source folder installed, each with its entry.
    bool installAll()
    {
        const QStringList names = QDir(m_source).entryList(QDir::Files, QDir::Name);
        bool ok = true;
        RunEntries run([&ok](const QString &, const QString &) { ok = false; });
        for (const QString &name : names) {
            if (installFontFile(m_source + QLatin1Char('/') + name, run).isEmpty())
                return false;
            m_original.insert(name, contents(m_source + QLatin1Char('/') + name));
        }
        run.finish();
        return ok && names.size() == fontCount;
    }

    QStringList installedFiles() const
    {
        QStringList files;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it)
            files << Sandbox::userFontsDir() + QLatin1Char('/') + it.key();
        files.sort();
        return files;
    }

    // Entries of the store whose files are gone.
    static QStringList entriesWithoutFiles()
    {
        QStringList missing;
        const auto entries = Platform::profileSection(QStringLiteral("fonts"));
        for (const auto &[key, value] : entries) {
            const QString file = QDir::isAbsolutePath(value) ? value : Sandbox::userFontsDir() + QLatin1Char('/') + value;
            if (!QFileInfo(file).isFile())
                missing << key + QStringLiteral(" -> ") + value;
        }
        return missing;
    }

    // Every font is whole where it is: in the fonts folder, else as its
    // backup (when uninstalled).
    QStringList fontsNotWhole(bool backupsCount) const
    {
        QStringList broken;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it) {
            const QString installed = Sandbox::userFontsDir() + QLatin1Char('/') + it.key();
            const QString backup = backupDir() + QLatin1Char('/') + it.key();
            if (QFileInfo::exists(installed) ? contents(installed) != it.value()
                                             : !backupsCount || contents(backup) != it.value())
                broken << it.key();
        }
        return broken;
    }

    static QStringList hiddenFilesOfTheFontsFolder()
    {
        return QDir(Sandbox::userFontsDir()).entryList({QStringLiteral(".quillary-*")}, QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_source = Sandbox::path(QStringLiteral("source"));
        // The fixture's own links are no file steps of the program.
        const bool refused = refuseLinks.exchange(false);
        QVERIFY(fillWithFontNames(m_source, fontCount));
        refuseLinks = refused;
    }

    void init()
    {
        QDir(Sandbox::userFontsDir()).removeRecursively();
        QDir(backupDir()).removeRecursively();
        QDir().mkpath(Sandbox::userFontsDir());
        QFile::remove(Platform::profileStorePath());
        m_original.clear();
        Settings settings;
        settings.setFontBackupFolder(backupDir());
        settings.setSaveUninstalledFonts(true);
        settings.setOverwriteInstalledFonts(true);
    }

    // An install over installed fonts of files that turned out to be no
    // fonts, killed after some files: the installed fonts that the run kept
    // aside come back at the next start, whole, with their entries.
    void killedOverwritingInstallLosesNoFont_data()
    {
        QTest::addColumn<int>("filesDone");
        for (int done : {0, 1, 5, 20, 60})
            QTest::addRow("after %d files", done) << done;
    }

    void killedOverwritingInstallLosesNoFont()
    {
        QFETCH(int, filesDone);
        QVERIFY(installAll());
        const QString incoming = Sandbox::path(QStringLiteral("incoming"));
        QDir(incoming).removeRecursively();
        QVERIFY(QDir().mkpath(incoming));
        QStringList files;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it) {
            files << incoming + QLatin1Char('/') + it.key();
            QFile bad(files.last());
            QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write(QByteArray(2000, 'x') + it.key().toUtf8()) > 0);
        }
        {
            Child child(QStringLiteral("install"), files);
            QVERIFY(child.waitForFiles(filesDone));
            child.kill();
        }
        startAgain();
        QCOMPARE(fontsNotWhole(false), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QVERIFY2(hiddenFilesOfTheFontsFolder().isEmpty(), qPrintable(hiddenFilesOfTheFontsFolder().join(QLatin1Char(' '))));
        // Each font has its entry again (fonts of one full name share one).
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).size(), 6);
    }

    // An uninstall killed after some files: each font is installed or backed
    // up, whole, and no entry names a file that is gone.
    void killedUninstallLeavesNoEntryWithoutItsFile_data()
    {
        QTest::addColumn<int>("filesDone");
        for (int done : {1, 10, 40, 90})
            QTest::addRow("after %d files", done) << done;
    }

    void killedUninstallLeavesNoEntryWithoutItsFile()
    {
        QFETCH(int, filesDone);
        QVERIFY(installAll());
        {
            Child child(QStringLiteral("uninstall"), installedFiles());
            QVERIFY(child.waitForFiles(filesDone));
            child.kill();
        }
        startAgain();
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(fontsNotWhole(true), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
        // What stayed can still be uninstalled, whether or not it kept its entry.
        WindowsFontRegistry::reload();
        for (const QString &file : installedFiles())
            QVERIFY(uninstallFontFile(file));
        QCOMPARE(QDir(Sandbox::userFontsDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(fontsNotWhole(true), QStringList());
    }

    // As a program installs over installed fonts and uninstalls them (seen
    // through strace, the store's new text included): every copy is flushed
    // before it takes a name, the store's new text before it replaces the
    // store, each copy that the store comes to name is in its folder and the
    // folder flushed before the store names it, and an uninstalled font is
    // removed only after its backup's folder was flushed and the store on
    // the disk names it no more.
    void copiesReachTheDiskBeforeTheyStandForTheOriginal()
    {
        QVERIFY(installAll());
        const auto storedEntries = [] {
            return QJsonDocument::fromJson(contents(Platform::profileStorePath())).object().value(QStringLiteral("fonts")).toObject();
        };
        // Eight fonts of all six full names, none of them the file that its
        // entry names now: every install changes an entry.
        QStringList names = m_original.keys();
        names.sort();
        QSet<QString> named;
        for (const QJsonValue &value : storedEntries())
            named.insert(value.toString());
        QStringList sources;
        for (int i = 0; i < names.size() && sources.size() < 8; i += 15) {
            if (!named.contains(names.at(i)))
                sources << m_source + QLatin1Char('/') + names.at(i);
        }
        QCOMPARE(sources.size(), 8);
        QStringList installed;
        for (const QString &source : std::as_const(sources))
            installed << Sandbox::userFontsDir() + QLatin1Char('/') + QFileInfo(source).fileName();
        int renamedCopies = 0;
        int removedFonts = 0;
        int namedCopies = 0;
        for (const auto &[what, files] : {std::pair{QStringLiteral("install"), sources}, std::pair{QStringLiteral("uninstall"), installed}}) {
            const QString trace = Sandbox::path(QStringLiteral("trace-") + what);
            WriteOrder order(storedEntries(), installed);
            QProcess traced;
            // LeakSanitizer cannot run under a tracer.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
            traced.setProcessEnvironment(environment);
            // The strings long enough for the store's whole text, not for
            // the fonts' bytes.
            traced.start(QStringLiteral("strace"),
                         QStringList{QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-s"), QStringLiteral("16384"),
                                     QStringLiteral("-o"), trace, QStringLiteral("-e"),
                                     QStringLiteral("trace=fsync,fdatasync,write,rename,renameat,renameat2,unlink,unlinkat"),
                                     QCoreApplication::applicationFilePath(), QStringLiteral("--run"), what}
                             + files);
            QVERIFY2(traced.waitForFinished(120000) && traced.exitCode() == 0, traced.readAllStandardError().right(2000).constData());
            // A file that failed leaves the counts short: its reason says why.
            const QStringList failures = QString::fromLocal8Bit(traced.readAllStandardOutput())
                                             .split(QLatin1Char('\n'))
                                             .filter(QRegularExpression(QStringLiteral("^failed ")));
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
            order.check(readTrace(contents(trace)));
            QVERIFY2(order.faults().isEmpty(), qPrintable(order.faults().join(QLatin1Char('\n'))));
            renamedCopies += order.renamedCopies();
            removedFonts += order.removedFonts();
            namedCopies += order.namedCopies();
        }
        // Eight copies installed over the fonts and eight backups, each renamed.
        QCOMPARE(renamedCopies, 16);
        QCOMPARE(removedFonts, 8);
        // Each of the six entries came to name one of the copies.
        QVERIFY2(namedCopies >= 6, qPrintable(QString::number(namedCopies)));
    }

    // Two programs at once over the same fonts: one installing while the
    // other uninstalls, or both uninstalling. No entry is left without its
    // file, and a font that the other program already uninstalled is no
    // failure.
    void twoProgramsAtOnce_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("offsetMs");
        // The second program starts 0 to 140 ms after the first, at as many
        // offsets as QUILLARY_TEST_OFFSETS asks for (4 unless set).
        const int offsets = std::max(2, qEnvironmentVariableIntValue("QUILLARY_TEST_OFFSETS"));
        const int count = qEnvironmentVariableIsSet("QUILLARY_TEST_OFFSETS") ? offsets : 4;
        for (int i = 0; i < count; ++i) {
            const int offset = i * 140 / (count - 1);
            QTest::addRow("install and uninstall, %d ms apart", offset) << "install" << "uninstall" << offset;
        }
        QTest::newRow("uninstall twice") << "uninstall" << "uninstall" << 0;
    }

    void twoProgramsAtOnce()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, offsetMs);
        QVERIFY(installAll());
        QStringList sources;
        for (auto it = m_original.cbegin(); it != m_original.cend(); ++it)
            sources << m_source + QLatin1Char('/') + it.key();
        sources.sort();
        const auto filesFor = [&](const QString &what) { return what == QLatin1String("install") ? sources : installedFiles(); };
        Child one(first, filesFor(first));
        QThread::msleep(offsetMs);
        Child two(second, filesFor(second));
        QVERIFY(one.waitForEnd());
        QVERIFY(two.waitForEnd());
        // An install that the other program uninstalled at once says so;
        // nothing else fails, and no valid font is blamed.
        const auto unexpected = [](const QStringList &failures) {
            QStringList other;
            for (const QString &failure : failures) {
                if (!failure.endsWith(QLatin1String("another copy of Quillary replaced or uninstalled it meanwhile")))
                    other << failure;
            }
            return other;
        };
        QCOMPARE(unexpected(one.failures()), QStringList());
        QCOMPARE(unexpected(two.failures()), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(fontsNotWhole(true), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }
private:
    // A font of the file name of an installed one, with other bytes.
    static QString otherFont(const QString &folderName, const QString &name, const QString &debianName)
    {
        const QString folder = Sandbox::path(folderName);
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile::remove(path);
        return QFile::copy(debianFont(debianName), path) ? path : QString();
    }

    QString firstName() const
    {
        QStringList names = m_original.keys();
        names.sort();
        return names.first();
    }

    static QString installedPath(const QString &name) { return Sandbox::userFontsDir() + QLatin1Char('/') + name; }

    // Another program puts a copy of its file at the name, by a rename as it
    // would.
    static void putAt(const QString &file, const QString &target)
    {
        const QString part = target + QStringLiteral(".another");
        QFile::copy(file, part);
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData());
    }

    static QByteArray inodeOf(const QString &path)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? QByteArray::number(quint64(info.st_ino)) : QByteArray();
    }

    // The smallest Noto fonts, copied to folderName: fonts of full names of
    // their own, so that each installed file has an entry of its own.
    static QStringList distinctFonts(const QString &folderName, int count)
    {
        const QString folder = Sandbox::path(folderName);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QFileInfoList noto = QDir(QStringLiteral("/usr/share/fonts/truetype/noto"))
                                       .entryInfoList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Size | QDir::Reversed);
        QStringList copies;
        QSet<QString> names;
        for (const QFileInfo &font : noto) {
            if (copies.size() == count)
                break;
            const QString copy = folder + QLatin1Char('/') + font.fileName();
            const QString entry = fontEntryNameFor(font.filePath());
            if (names.contains(entry) || !QFile::copy(font.filePath(), copy))
                continue;
            names.insert(entry);
            copies << copy;
        }
        return copies;
    }

    // The font files of the fonts folder that no entry names.
    static QStringList fontsWithoutEntries()
    {
        QSet<QString> named;
        for (const auto &entry : Platform::profileSection(QStringLiteral("fonts")))
            named.insert(QFileInfo(entry.second).fileName());
        QStringList missing;
        for (const QString &file : QDir(Sandbox::userFontsDir()).entryList(QDir::Files)) {
            if (!named.contains(file))
                missing << file;
        }
        return missing;
    }

    // The font files of the fonts folder that no entry names under the
    // font's own entry name (an entry left from a font of another name that
    // stood there before does not list it).
    static QStringList fontsWithoutFittingEntries()
    {
        QSet<QString> named;
        for (const auto &[key, value] : Platform::profileSection(QStringLiteral("fonts")))
            named.insert(key + QLatin1Char('\n') + QFileInfo(value).fileName());
        QStringList missing;
        for (const QString &file : QDir(Sandbox::userFontsDir()).entryList(QDir::Files)) {
            if (!named.contains(fontEntryNameFor(installedPath(file)) + QLatin1Char('\n') + file))
                missing << file;
        }
        return missing;
    }

    // Every file of sources stands whole in the fonts folder, or is gone.
    static QStringList installedNotWhole(const QStringList &sources)
    {
        QStringList broken;
        for (const QString &source : sources) {
            const QString installed = installedPath(QFileInfo(source).fileName());
            if (QFileInfo::exists(installed) && contents(installed) != contents(source))
                broken << installed;
        }
        return broken;
    }

    // The names of the entries that name the file.
    static QStringList entryNamesOf(const QString &name)
    {
        QStringList keys;
        for (const auto &[key, value] : Platform::profileSection(QStringLiteral("fonts"))) {
            if (value == name)
                keys << key;
        }
        return keys;
    }

    // How many entries name the file.
    static int entriesOf(const QString &name)
    {
        int count = 0;
        for (const auto &entry : Platform::profileSection(QStringLiteral("fonts")))
            count += entry.second == name ? 1 : 0;
        return count;
    }

    // A store that no write can use (a folder in its place), and back.
    static bool breakStore()
    {
        return QFile::rename(Platform::profileStorePath(), Platform::profileStorePath() + QStringLiteral(".saved"))
            && QDir().mkdir(Platform::profileStorePath());
    }
    static bool mendStore()
    {
        return QDir().rmdir(Platform::profileStorePath())
            && QFile::rename(Platform::profileStorePath() + QStringLiteral(".saved"), Platform::profileStorePath());
    }

    static QStringList installInProcess(const QStringList &files)
    {
        QStringList failures;
        RunEntries run([&failures](const QString &, const QString &reason) { failures << reason; });
        for (const QString &file : files) {
            if (installFontFile(file, run).isEmpty())
                failures << lastTaskFailure();
        }
        run.finish();
        return failures;
    }

    static QStringList uninstallInProcess(const QStringList &files)
    {
        // An uninstall finds the entries as the window does.
        WindowsFontRegistry::reload();
        QStringList failures;
        RunEntries run([&failures](const QString &, const QString &reason) { failures << reason; });
        for (const QString &file : files) {
            if (!uninstallFontFile(file, run))
                failures << lastTaskFailure();
        }
        run.finish();
        return failures;
    }

    // What a run over the sources may leave: each font installed whole or,
    // once uninstalled, backed up whole (or, of a run that installed others
    // over them, that other font installed whole); each installed font with
    // its entry, no entry without its font, nothing hidden.
    static void verifyFontsAndEntries(const QStringList &sources, const QStringList &others = {})
    {
        QStringList lost;
        for (int i = 0; i < sources.size(); ++i) {
            const QString name = QFileInfo(sources.at(i)).fileName();
            const QByteArray installed = contents(installedPath(name));
            if (installed != contents(sources.at(i)) && (others.isEmpty() || installed != contents(others.at(i)))
                && contents(backupDir() + QLatin1Char('/') + name) != contents(sources.at(i)))
                lost << name;
        }
        QCOMPARE(lost, QStringList());
        QCOMPARE(fontsWithoutFittingEntries(), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

private Q_SLOTS:
    // An uninstall that took the font another program had just installed,
    // and wrote the store without its entry, while that program's entry
    // waits: the entry is never written for a file that is gone, and the
    // install says that it did not stay.
    // An install whose copy waits for its group while an uninstall of the
    // same name holds the store: nothing takes the name before the install's
    // group, so the two happen one after the other, each whole: the font
    // that stood there is backed up and gone, the new one installed.
    void uninstallMeetingAnInstallLeavesNoEntryWithoutItsFile()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        Child installing(QStringLiteral("install"), {incoming}, QStringLiteral("group:flushed"));
        QVERIFY(installing.waitForPause());
        QCOMPARE(contents(installedPath(name)), m_original.value(name));
        Child uninstalling(QStringLiteral("uninstall"), {installedPath(name)}, QStringLiteral("group:stored"));
        QVERIFY(uninstalling.waitForPause());
        installing.go();
        // Time for the installing program to take the name, if it could.
        QThread::msleep(300);
        QCOMPARE(contents(installedPath(name)), QByteArray());
        uninstalling.go();
        QVERIFY(uninstalling.waitForEnd());
        QVERIFY(installing.waitForEnd());
        QCOMPARE(uninstalling.failures(), QStringList());
        QCOMPARE(installing.failures(), QStringList());
        QCOMPARE(contents(backupDir() + QLatin1Char('/') + name), m_original.value(name));
        QCOMPARE(contents(installedPath(name)), contents(incoming));
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A font installed anew by another program after an uninstall looked at
    // the old one: the uninstall backs up only the old one, leaves the new
    // one, and says so.
    void uninstallRemovesOnlyTheFileItBackedUp()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        Child uninstalling(QStringLiteral("uninstall"), {installedPath(name)}, QStringLiteral("uninstall:identified"));
        QVERIFY(uninstalling.waitForPause());
        QCOMPARE(installInProcess({incoming}), QStringList());
        uninstalling.go();
        QVERIFY(uninstalling.waitForEnd());
        QCOMPARE(uninstalling.failures(), QStringList{QStringLiteral("failed %1: %2").arg(installedPath(name), changedMeanwhile)});
        QCOMPARE(contents(installedPath(name)), contents(incoming));
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(contents(backupDir() + QLatin1Char('/') + name), m_original.value(name));
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // Another program's font written over an installed one in place after an
    // uninstall looked at it, before its group takes it from its name (as
    // "cp -p" does: the same inode, the bytes and the modification time of
    // its source): the uninstall never removes it, as it is not the file it
    // looked at, also where only its modification time tells.
    void uninstallLeavesAFontWrittenOverInPlace_data()
    {
        QTest::addColumn<bool>("backups");
        QTest::addColumn<bool>("sameSize");
        QTest::newRow("another font") << true << false;
        QTest::newRow("another font, without backups") << false << false;
        QTest::newRow("another font of the same size") << true << true;
    }

    void uninstallLeavesAFontWrittenOverInPlace()
    {
        QFETCH(bool, backups);
        QFETCH(bool, sameSize);
        Settings().setSaveUninstalledFonts(backups);
        const QString name = QStringLiteral("DejaVuSans.ttf");
        const QString newerSource = debianFont(QStringLiteral("DejaVuSans-Bold.ttf"));
        QCOMPARE(installInProcess({otherFont(QStringLiteral("other"), name, name)}), QStringList());
        const QString target = installedPath(name);
        QByteArray newer = contents(newerSource);
        const qint64 installedSize = QFileInfo(target).size();
        QVERIFY(newer.size() < installedSize);
        // Zeros after the tables leave a font whole.
        if (sameSize)
            newer.append(QByteArray(installedSize - newer.size(), '\0'));
        struct stat source;
        QCOMPARE(::stat(QFile::encodeName(newerSource).constData(), &source), 0);
        const QByteArray inode = inodeOf(target);
        bool written = false;
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "group:flushed") != 0 || written)
                return;
            QFile file(target);
            written = file.open(QIODevice::WriteOnly) && file.write(newer) == newer.size() && file.flush();
            const struct timespec times[2] = {source.st_atim, source.st_mtim};
            written = written && ::futimens(file.handle(), times) == 0;
        });
        WindowsFontRegistry::reload();
        QStringList failures;
        {
            RunEntries run([&failures](const QString &, const QString &reason) { failures << reason; });
            QVERIFY(uninstallFontFile(target, run));
        }
        FileSteps::setSeam({});
        QVERIFY(written);
        QCOMPARE(inodeOf(target), inode);
        QCOMPARE(QFileInfo(target).size(), sameSize ? installedSize : qint64(newer.size()));
        QCOMPARE(failures, QStringList{changedMeanwhile});
        QCOMPARE(contents(target), newer);
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // An uninstall whose font another file replaced at its name, or whose
    // modification time changed, after the task looked at it: the file at
    // the name stays with its entry, and the run's failures say why, as for
    // any font left installed; where the backup holds the same bytes, the
    // font goes as asked.
    void uninstallOfAFontChangedMeanwhileSaysSo_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("backups");
        QTest::addColumn<bool>("stays");
        QTest::newRow("another font at its name") << "another font" << true << true;
        QTest::newRow("another font at its name, without backups") << "another font" << false << true;
        QTest::newRow("the same bytes at its name") << "same bytes" << true << false;
        QTest::newRow("the same bytes at its name, without backups") << "same bytes" << false << true;
        QTest::newRow("its modification time changed") << "touched" << true << false;
        QTest::newRow("its modification time changed, without backups") << "touched" << false << true;
    }

    void uninstallOfAFontChangedMeanwhileSaysSo()
    {
        QFETCH(QString, change);
        QFETCH(bool, backups);
        QFETCH(bool, stays);
        Settings().setSaveUninstalledFonts(backups);
        const QString name = QStringLiteral("DejaVuSans.ttf");
        const QString original = otherFont(QStringLiteral("other"), name, name);
        QCOMPARE(installInProcess({original}), QStringList());
        const QString target = installedPath(name);
        const QString another = change == QLatin1String("another font")
            ? otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"))
            : original;
        bool changed = false;
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "group:flushed") != 0 || std::exchange(changed, true))
                return;
            if (change == QLatin1String("touched"))
                QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), nullptr, 0) == 0);
            else
                putAt(another, target);
        });
        const QStringList failures = uninstallInProcess({target});
        FileSteps::setSeam({});
        QVERIFY(changed);
        if (stays) {
            QCOMPARE(failures, QStringList{changedMeanwhile});
            QCOMPARE(contents(target), contents(another));
            QCOMPARE(entriesOf(name), 1);
        } else {
            QCOMPARE(failures, QStringList());
            QVERIFY(!QFileInfo::exists(target));
            QCOMPARE(entriesOf(name), 0);
        }
        if (backups)
            QCOMPARE(contents(backupDir() + QLatin1Char('/') + name), contents(original));
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // An install to a free name that another program takes meanwhile:
    // without overwriting, the other font stays; with it, it is replaced as
    // an installed font is.
    void installToAFreeNameNeverReplacesUnasked_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("overwriting") << true;
        QTest::newRow("not overwriting") << false;
    }

    void installToAFreeNameNeverReplacesUnasked()
    {
        QFETCH(bool, overwrite);
        Settings().setOverwriteInstalledFonts(overwrite);
        const QString name = QDir(m_source).entryList(QDir::Files, QDir::Name).first();
        const QString source = m_source + QLatin1Char('/') + name;
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        Child installing(QStringLiteral("install"), {source}, QStringLiteral("install:copied"));
        QVERIFY(installing.waitForPause());
        QCOMPARE(installInProcess({incoming}), QStringList());
        installing.go();
        QVERIFY(installing.waitForEnd());
        QCOMPARE(installing.failures(), QStringList());
        QCOMPARE(contents(installedPath(name)), contents(overwrite ? source : incoming));
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // An install whose store write fails puts back the very font its step
    // replaced: here one that another program installed over the name, with
    // its entry, while the failing install's copy waited for its group, also
    // where that font holds the same bytes as the failing install's.
    void failedInstallLeavesAnotherProgramsFont_data()
    {
        QTest::addColumn<QString>("otherFontName");
        QTest::newRow("another font") << QStringLiteral("DejaVuSans-Bold.ttf");
        QTest::newRow("the same font") << QStringLiteral("DejaVuSerif-Bold.ttf");
    }

    void failedInstallLeavesAnotherProgramsFont()
    {
        QFETCH(QString, otherFontName);
        QVERIFY(installAll());
        const QString name = firstName();
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const QString third = otherFont(QStringLiteral("third"), name, otherFontName);
        Child installing(QStringLiteral("install"), {incoming}, QStringLiteral("group:flushed"));
        QVERIFY(installing.waitForPause());
        QCOMPARE(installInProcess({third}), QStringList());
        const QByteArray inode = inodeOf(installedPath(name));
        QVERIFY(breakStore());
        installing.go();
        QVERIFY(installing.waitForEnd());
        QVERIFY(mendStore());
        QCOMPARE(installing.failures().size(), 1);
        QCOMPARE(contents(installedPath(name)), contents(third));
        // The very file, where the folder takes hard links (elsewhere the
        // font kept aside is a copy).
        if (!refuseLinks)
            QCOMPARE(inodeOf(installedPath(name)), inode);
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // An install over a font that is a symbolic link: the link is what the
    // install keeps and replaces, also where the folder takes no hard links
    // or rename flags; the file it led to stays as it was.
    void installOverALinkedFont_data()
    {
        QTest::addColumn<bool>("flags");
        QTest::newRow("without hard links") << false;
        QTest::newRow("without hard links or rename flags") << true;
    }

    void installOverALinkedFont()
    {
        QFETCH(bool, flags);
        const QString name = QStringLiteral("Linked.ttf");
        const QString elsewhere = otherFont(QStringLiteral("elsewhere"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        const QByteArray before = contents(elsewhere);
        QVERIFY(QFile::link(elsewhere, installedPath(name)));
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const bool linksRefused = refuseLinks.exchange(true);
        const bool flagsRefused = refuseFlags.exchange(flags || refuseFlags);
        const QStringList failures = installInProcess({incoming});
        refuseLinks = linksRefused;
        refuseFlags = flagsRefused;
        QCOMPARE(failures, QStringList());
        QVERIFY(!QFileInfo(installedPath(name)).isSymLink());
        QCOMPARE(contents(installedPath(name)), contents(incoming));
        QCOMPARE(contents(elsewhere), before);
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // Without overwriting, an installed font of the same name registers in
    // place; when another copy uninstalled it after the install looked, that
    // is the reason given, not that it is no font.
    void fontUninstalledBeforeItsRegistrationIsNamedSo()
    {
        QVERIFY(installAll());
        Settings().setOverwriteInstalledFonts(false);
        const QString name = firstName();
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        FileSteps::setSeam([target = installedPath(name)](const char *point, const QString &) {
            if (qstrcmp(point, "install:registering") == 0)
                QFile::remove(target);
        });
        const QStringList failures = installInProcess({incoming});
        FileSteps::setSeam({});
        QCOMPARE(failures, QStringList{QStringLiteral("another copy of Quillary replaced or uninstalled it meanwhile")});
    }

    // An install over a font that another program replaced just after it
    // was kept: the exchange took the other program's font from the name,
    // gives it back, and the install looks again and installs over it, as
    // over any installed font.
    void installOverAFontReplacedMeanwhileLooksAgain()
    {
        if (refuseFlags)
            QSKIP("the exchange of names is refused here: the install only looks again");
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const QString another = otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        int looks = 0;
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "install:kept") == 0 && ++looks == 1)
                putAt(another, target);
        });
        const QStringList failures = installInProcess({incoming});
        FileSteps::setSeam({});
        QCOMPARE(failures, QStringList());
        QCOMPARE(looks, 2);
        QCOMPARE(contents(target), contents(incoming));
        QCOMPARE(entryNamesOf(name), QStringList{fontEntryNameFor(target)});
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // An install over a font that another program takes from its name
    // whenever the install keeps it aside, five looks in a row: the install
    // fails, never reporting done for a copy that did not take the name, and
    // the font there stays with its own entry.
    void installOverANameThatKeepsChangingFails()
    {
        const QString name = QStringLiteral("DejaVuSans.ttf");
        QCOMPARE(installInProcess({otherFont(QStringLiteral("other"), name, name)}), QStringList());
        const QString target = installedPath(name);
        const QByteArray before = contents(target);
        const QString incoming = otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        keptLinkError = ENOENT;
        const QStringList failures = installInProcess({incoming});
        keptLinkError = 0;
        QCOMPARE(failures, QStringList{QStringLiteral("another program kept changing the installed file of that name")});
        QCOMPARE(contents(target), before);
        QCOMPARE(entryNamesOf(name), QStringList{fontEntryNameFor(target)});
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // An install over a font that another program replaced after it was
    // kept, and that went right after the exchange took it from its name:
    // the other font goes back to its name, never removed, and the install,
    // whose copy is gone, fails.
    void exchangeBackNeverRemovesAnotherFont()
    {
        if (refuseFlags)
            QSKIP("the exchange of names is refused here: the install only looks again");
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const QString another = otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        int looks = 0;
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "install:kept") == 0 && ++looks == 1) {
                // Another program's font replaces the one just kept...
                putAt(another, target);
            } else if (qstrcmp(point, "install:exchanged") == 0) {
                // ... and this install's copy, which the exchange put at
                // the name, is removed at once.
                QFile::remove(target);
            }
        });
        const QStringList failures = installInProcess({incoming});
        FileSteps::setSeam({});
        QCOMPARE(failures.size(), 1);
        QCOMPARE(looks, 1);
        QCOMPARE(contents(target), contents(another));
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // Another program's file that an install took from the name by its
    // exchange and cannot give back (a third file stands there by then) keeps
    // a visible name, and the failure says which; where no visible name is
    // free it stays where the exchange put it, never removed.
    void anotherProgramsFileThatCannotGoBackIsNamed_data()
    {
        QTest::addColumn<bool>("namesFree");
        QTest::newRow("a visible name free") << true;
        QTest::newRow("no visible name free") << false;
    }

    void anotherProgramsFileThatCannotGoBackIsNamed()
    {
        QFETCH(bool, namesFree);
        if (refuseFlags)
            QSKIP("the exchange of names is refused here: the install only looks again");
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QString base = Sandbox::userFontsDir() + QLatin1Char('/') + QFileInfo(name).completeBaseName();
        for (int n = 1; !namesFree && n < 100; ++n) {
            QFile taken(base + QStringLiteral(" (kept by Quillary%1).").arg(n == 1 ? QString() : QStringLiteral(" %1").arg(n))
                        + QFileInfo(name).suffix());
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const QString replacing = otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        const QString last = otherFont(QStringLiteral("fourth"), name, QStringLiteral("DejaVuSans.ttf"));
        int looks = 0;
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "install:kept") == 0 && ++looks == 1)
                putAt(replacing, target);
            else if (qstrcmp(point, "install:exchanged") == 0)
                putAt(last, target);
        });
        if (!namesFree)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error restoring font file")));
        const QStringList failures = installInProcess({incoming});
        FileSteps::setSeam({});
        QCOMPARE(failures.size(), 1);
        QCOMPARE(contents(target), contents(replacing));
        if (namesFree) {
            const QString visible = base + QStringLiteral(" (kept by Quillary).") + QFileInfo(name).suffix();
            QVERIFY2(failures.first().contains(QDir::toNativeSeparators(visible)), qPrintable(failures.first()));
            QCOMPARE(contents(visible), contents(last));
            QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
        } else {
            QVERIFY2(failures.first().contains(QStringLiteral("could not be put back")), qPrintable(failures.first()));
            const QStringList hidden = hiddenFilesOfTheFontsFolder();
            QCOMPARE(hidden.size(), 1);
            QCOMPARE(contents(Sandbox::userFontsDir() + QLatin1Char('/') + hidden.first()), contents(last));
        }
    }

    // An install over a font that another copy uninstalls while the
    // install's copy waits for its group, whose store write then fails: the
    // font the install's task kept aside is no longer the installed one, and
    // the undo does not bring it back.
    void failedInstallNeverBringsBackAFontUninstalledMeanwhile()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        bool once = false;
        bool uninstalled = false;
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "group:flushed") != 0 || std::exchange(once, true))
                return;
            WindowsFontRegistry::reload();
            uninstalled = uninstallFontFile(target) && breakStore();
        });
        const QStringList failures = installInProcess({incoming});
        FileSteps::setSeam({});
        QVERIFY(mendStore());
        QVERIFY(uninstalled);
        QCOMPARE(failures.size(), 1);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(contents(backupDir() + QLatin1Char('/') + name), m_original.value(name));
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A run that installed two files of one name, over an installed font or
    // to a free name, and could not write the store undoes them newest first:
    // the name is as it was.
    void failedGroupIsUndoneNewestFirst_data()
    {
        QTest::addColumn<bool>("over");
        QTest::newRow("over an installed font") << true;
        QTest::newRow("to a free name") << false;
    }

    void failedGroupIsUndoneNewestFirst()
    {
        QFETCH(bool, over);
        QVERIFY(installAll());
        const QString name = firstName();
        if (!over)
            QVERIFY(QFile::remove(installedPath(name)));
        const QString first = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const QString second = otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        QVERIFY(breakStore());
        const QStringList failures = installInProcess({first, second});
        QVERIFY(mendStore());
        QCOMPARE(failures.size(), 2);
        QCOMPARE(contents(installedPath(name)), over ? m_original.value(name) : QByteArray());
        QCOMPARE(QDir(Sandbox::userFontsDir()).entryList({QStringLiteral("*(kept by Quillary)*")}, QDir::Files), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // Fonts that ended runs kept for one name are settled newest first: the
    // font kept last (taken from its name by an uninstall) is the one that
    // comes back, the older ones had been replaced by it.
    void startUpSettlesTheNewestKeptFontFirst()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QStringList fonts{target, otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf")),
                                otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"))};
        // Written in an order that the names do not tell.
        const QStringList stems{QStringLiteral("c000000000000001"), QStringLiteral("a000000000000002"),
                                QStringLiteral("b000000000000003")};
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
        for (int i = 0; i < 3; ++i) {
            const QString stem = Sandbox::userFontsDir() + QStringLiteral("/.quillary-") + stems.at(i);
            QVERIFY(QFile::copy(fonts.at(i), stem + QStringLiteral(".kept")));
            QFile note(stem + QStringLiteral(".target"));
            QVERIFY(note.open(QIODevice::WriteOnly));
            note.write(QFile::encodeName(name) + '\0' + QByteArray::number(now - (3 - i) * 1000000000LL));
        }
        const QByteArray newest = contents(fonts.last());
        QVERIFY(QFile::remove(target));
        QCOMPARE(restoreKeptFonts(0), 3);
        QCOMPARE(contents(target), newest);
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // Where the fonts folder takes no hard links, the installed font kept
    // aside is copied under a temporary name and takes its kept name only
    // whole: a kill during the copy never leaves a part under that name.
    void keptCopyTakesItsNameOnlyWhole()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        // Looked at during each copy: the new font's and the kept one's.
        QStringList keptWhileCopying;
        int copies = 0;
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "copy:writing") != 0)
                return;
            ++copies;
            keptWhileCopying += QDir(Sandbox::userFontsDir()).entryList({QStringLiteral(".quillary-*.kept")}, QDir::Files | QDir::Hidden);
        });
        const bool refused = refuseLinks.exchange(true);
        const QStringList failures = installInProcess({incoming});
        refuseLinks = refused;
        FileSteps::setSeam({});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QCOMPARE(copies, 2);
        QCOMPARE(keptWhileCopying, QStringList());
        QCOMPARE(contents(installedPath(name)), contents(incoming));
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A folder that cannot be flushed fails the file whose entry would name
    // what it holds, and leaves files and entries as they fit together.
    void unflushedFolderFailsItsFiles_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        // The store's new text stands (only its folder could not be flushed):
        // the install or uninstall is done, and reported.
        QTest::addColumn<bool>("storeStands");
        QTest::newRow("fonts folder") << "install" << "fonts" << "could not be flushed to the disk (the disk could not be read or written)" << false;
        QTest::newRow("data folder") << "install" << "data"
                                     << "the list of installed fonts could not be flushed to the disk (the disk could not be read or written)" << true;
        QTest::newRow("data folder, uninstall") << "uninstall" << "data"
                                                << "the list of installed fonts could not be flushed to the disk (the disk could not be read or written)" << true;
        QTest::newRow("backup folder") << "uninstall" << "backups" << "could not be flushed to the disk (the disk could not be read or written)" << false;
    }

    void unflushedFolderFailsItsFiles()
    {
        QFETCH(QString, what);
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QFETCH(bool, storeStands);
        QVERIFY(installAll());
        // An uninstall takes a file that an entry names, so that the store changes.
        const QString name = what == QLatin1String("install") ? firstName()
                                                               : Platform::profileSection(QStringLiteral("fonts")).first().second;
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const QString path = folder == QLatin1String("fonts") ? Sandbox::userFontsDir()
            : folder == QLatin1String("data")                 ? Platform::appDataFolder()
                                                              : backupDir();
        const auto entriesBefore = Platform::profileSection(QStringLiteral("fonts"));
        // An uninstall finds its entry as the window does.
        WindowsFontRegistry::reload();
        failingFlushOf = QFile::encodeName(path);
        QStringList failures;
        {
            RunEntries run([&failures](const QString &, const QString &failure) { failures << failure; });
            if (what == QLatin1String("install"))
                QVERIFY(!installFontFile(incoming, run).isEmpty());
            else
                QVERIFY(uninstallFontFile(installedPath(name), run));
            run.finish();
        }
        failingFlushOf.clear();
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().endsWith(reason), qPrintable(failures.first()));
        const bool installed = what == QLatin1String("install");
        QCOMPARE(contents(installedPath(name)), !storeStands ? m_original.value(name) : installed ? contents(incoming) : QByteArray());
        if (storeStands)
            QCOMPARE(entriesOf(name), installed ? 1 : 0);
        else
            QCOMPARE(Platform::profileSection(QStringLiteral("fonts")), entriesBefore);
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A kept font put back at start while the store cannot be written is
    // back, and the log says that its entry was not written.
    void startUpTellsAnEntryItCouldNotWrite()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QString stem = Sandbox::userFontsDir() + QStringLiteral("/.quillary-d000000000000001");
        QVERIFY(QFile::rename(target, stem + QStringLiteral(".kept")));
        QFile note(stem + QStringLiteral(".target"));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write(QFile::encodeName(name)) > 0);
        note.close();
        QVERIFY(breakStore());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error restoring font file \\(the list of installed "
                                                                           "fonts could not be written .*\\): \".*%1\"$")
                                                                .arg(QRegularExpression::escape(name))));
        QCOMPARE(restoreKeptFonts(0), 1);
        QVERIFY(mendStore());
        QCOMPARE(contents(target), m_original.value(name));
        // The note stays until the entry stands: the next start writes it.
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList{QStringLiteral(".quillary-d000000000000001.target")});
        QVERIFY(QFile::remove(Platform::profileStorePath()));
        QCOMPARE(restoreKeptFonts(0), 1);
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(contents(target), m_original.value(name));
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A run killed after its copies took their names, before their entries
    // were written: the next start gives every font that it put in the fonts
    // folder its entry, whether the name was free or held an installed font,
    // also where the fonts folder is a FUSE mount that was mounted again in
    // between (after a reboot, or by an automounter), which gives it another
    // device number.
    void killedInstallLeavesNoFontWithoutItsEntry_data()
    {
        QTest::addColumn<bool>("over");
        // The installed fonts are of other names than the ones installed over them.
        QTest::addColumn<bool>("otherNames");
        QTest::addColumn<bool>("remount");
        // Where the run is killed: the first time a task or the group passes it.
        QTest::addColumn<QString>("point");
        const QString settled = QStringLiteral("group:settled");
        QTest::newRow("free names") << false << false << false << settled;
        QTest::newRow("over installed fonts") << true << false << false << settled;
        QTest::newRow("free names, mounted again") << false << false << true << settled;
        QTest::newRow("over installed fonts of other names, mounted again") << true << true << true << settled;
        QTest::newRow("over installed fonts of other names, killed once a font was kept")
            << true << true << false << QStringLiteral("install:kept");
        QTest::newRow("over installed fonts of other names, killed once a copy took its name")
            << true << true << false << QStringLiteral("install:placed");
        QTest::newRow("over installed fonts of other names, killed once the store was written")
            << true << true << false << QStringLiteral("group:stored");
    }

    void killedInstallLeavesNoFontWithoutItsEntry()
    {
        QFETCH(bool, over);
        QFETCH(bool, otherNames);
        QFETCH(bool, remount);
        QFETCH(QString, point);
        const QString below = Sandbox::path(QStringLiteral("fonts-below-bindfs"));
        BindMount first;
        if (remount) {
            QDir(below).removeRecursively();
            QVERIFY(QDir().mkpath(below));
            const QString why = first.mount(below, Sandbox::userFontsDir());
            if (!why.isEmpty())
                QSKIP(qPrintable(QStringLiteral("the fonts folder cannot be put on a bindfs mount: ") + why));
        }
        const QStringList fonts = distinctFonts(QStringLiteral("distinct"), 80);
        QCOMPARE(fonts.size(), 80);
        QStringList sources = fonts.mid(0, 40);
        if (over)
            QCOMPARE(installInProcess(sources), QStringList());
        if (otherNames) {
            const QString incoming = Sandbox::path(QStringLiteral("incoming"));
            QDir(incoming).removeRecursively();
            QVERIFY(QDir().mkpath(incoming));
            for (int i = 0; i < sources.size(); ++i) {
                const QString path = incoming + QLatin1Char('/') + QFileInfo(sources.at(i)).fileName();
                QVERIFY(QFile::copy(fonts.at(40 + i), path));
                sources[i] = path;
            }
        }
        {
            Child installing(QStringLiteral("install"), sources, point);
            QVERIFY(installing.waitForPause());
            installing.kill();
        }
        BindMount again;
        if (remount) {
            // The run left fonts without their entries, or this tests nothing.
            QVERIFY(!fontsWithoutFittingEntries().isEmpty());
            QCOMPARE(again.mount(below, Sandbox::userFontsDir()), QString());
            QVERIFY(again.device() != first.device());
        }
        startAgain();
        QVERIFY(!QDir(Sandbox::userFontsDir()).entryList(QDir::Files).isEmpty());
        QCOMPARE(fontsWithoutFittingEntries(), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        // Each font whole: the run's, or the one it was to replace.
        QStringList notWhole;
        for (int i = 0; i < sources.size(); ++i) {
            const QString installed = installedPath(QFileInfo(sources.at(i)).fileName());
            const QByteArray now = contents(installed);
            if (QFileInfo::exists(installed) && now != contents(sources.at(i)) && now != contents(fonts.at(i)))
                notWhole << installed;
        }
        QCOMPARE(notWhole, QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
        if (over)
            QCOMPARE(QDir(Sandbox::userFontsDir()).entryList(QDir::Files).size(), sources.size());
        QVERIFY(again.unmount());
        QVERIFY(first.unmount());
    }

    // A start killed while it settles what killed runs left, after its first,
    // second or last note but one, or once it wrote the entries (the run had
    // placed copies without their entries, or taken fonts from their names):
    // the notes go only once the entries stand, so the next start gives every
    // font its entry.
    void killedStartLosesNoEntry_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("pass");
        for (const char *left : {"leave-placed", "leave-aside"}) {
            for (int settled : {1, 2, 19})
                QTest::addRow("%s, killed after %d notes", left, settled)
                    << QString::fromLatin1(left) << QStringLiteral("restore:settled") << settled;
            QTest::addRow("%s, killed once the entries were written", left)
                << QString::fromLatin1(left) << QStringLiteral("restore:written") << 1;
        }
    }

    void killedStartLosesNoEntry()
    {
        QFETCH(QString, left);
        QFETCH(QString, point);
        QFETCH(int, pass);
        QStringList fonts;
        for (const QString &source : distinctFonts(QStringLiteral("distinct"), 20))
            fonts << copyInto(source, Sandbox::userFontsDir());
        QCOMPARE(fonts.size(), 20);
        QVERIFY(!fonts.contains(QString()));
        {
            QProcess leaving;
            leaving.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--run"), left} + fonts);
            QVERIFY(leaving.waitForFinished(60000) && leaving.exitStatus() == QProcess::NormalExit && leaving.exitCode() == 0);
        }
        QCOMPARE(hiddenFilesOfTheFontsFolder().filter(QStringLiteral(".target")).size(), 20);
        {
            Child start(QStringLiteral("start"), {}, point, pass);
            QVERIFY(start.waitForPause());
            start.kill();
        }
        startAgain();
        QCOMPARE(fontsWithoutFittingEntries(), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(QDir(Sandbox::userFontsDir()).entryList(QDir::Files).size(), 20);
        QCOMPARE(installedNotWhole(fonts.replaceInStrings(Sandbox::userFontsDir(), Sandbox::path(QStringLiteral("distinct")))),
                 QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // The undo of an install whose group could not write the store, killed
    // once it wrote the note of taking the copy from its name, or once it
    // took it: the next start leaves every font with its entry, or gone.
    void killedUndoLeavesNoFontWithoutItsEntry_data()
    {
        QTest::addColumn<QString>("point");
        QTest::newRow("killed once the copy's removal was noted") << QStringLiteral("undo:noted");
        QTest::newRow("killed once the copy was taken from its name") << QStringLiteral("undo:aside");
    }

    void killedUndoLeavesNoFontWithoutItsEntry()
    {
        QFETCH(QString, point);
        const QStringList sources = distinctFonts(QStringLiteral("distinct"), 10);
        QCOMPARE(sources.size(), 10);
        // One of them installed already, so that there is a store to break.
        QCOMPARE(installInProcess(sources.mid(0, 1)), QStringList());
        QVERIFY(breakStore());
        QString undone;
        {
            Child installing(QStringLiteral("install"), sources, point);
            const bool paused = installing.waitForPause();
            undone = installing.pausedAt();
            installing.kill();
            QVERIFY(mendStore());
            QVERIFY(paused);
        }
        // The undo stood at a copy that took a free name.
        const QString name = QFileInfo(undone).fileName();
        QCOMPARE(undone, installedPath(name));
        QVERIFY(name != QFileInfo(sources.first()).fileName());
        const auto source = std::find_if(sources.cbegin(), sources.cend(),
                                         [&name](const QString &file) { return QFileInfo(file).fileName() == name; });
        QVERIFY(source != sources.cend());
        startAgain();
        // The copy the undo stood at is back, whole, with its entry.
        QCOMPARE(contents(undone), contents(*source));
        QCOMPARE(entryNamesOf(name), QStringList{fontEntryNameFor(undone)});
        QCOMPARE(fontsWithoutFittingEntries(), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(installedNotWhole(sources), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // With the fonts folder on a FUSE file system that numbers each path on
    // its own (as sshfs and other FUSE file systems without use_ino do: two
    // links of one file show two inode numbers, rename flags are refused),
    // also where it gives a path a new number whenever nothing held it in
    // between (once it forgot the file), fonts install, install over
    // themselves and uninstall without a failure, also after a run killed in
    // between, and every font keeps its entry.
    void fontsOnAFileSystemThatNumbersEachPath_data()
    {
        QTest::addColumn<bool>("anew");
        // The uninstall backs the fonts up.
        QTest::addColumn<bool>("backups");
        QTest::addColumn<QString>("killed");
        // Where the run is killed: the first time a task or the group passes it.
        QTest::addColumn<QString>("point");
        for (const bool anew : {false, true}) {
            const char *numbers = anew ? ", numbers given anew" : "";
            QTest::addRow("installed, over themselves, uninstalled%s", numbers) << anew << true << QString() << QString();
            QTest::addRow("installed, over themselves, uninstalled without backups%s", numbers)
                << anew << false << QString() << QString();
            for (const char *point : {"install:kept", "install:placed", "group:settled", "group:stored"})
                QTest::addRow("install over them killed at %s%s", point, numbers)
                    << anew << true << QStringLiteral("install") << QString::fromLatin1(point);
            // Fonts of other full names under their file names: the entry
            // follows the font that stays.
            for (const char *point : {"install:kept", "install:placed", "group:stored"})
                QTest::addRow("install of other fonts over them killed at %s%s", point, numbers)
                    << anew << true << QStringLiteral("install others") << QString::fromLatin1(point);
            for (const char *point : {"group:settled", "group:stored"})
                QTest::addRow("uninstall killed at %s%s", point, numbers)
                    << anew << true << QStringLiteral("uninstall") << QString::fromLatin1(point);
        }
    }

    void fontsOnAFileSystemThatNumbersEachPath()
    {
        QFETCH(bool, anew);
        QFETCH(bool, backups);
        QFETCH(QString, killed);
        QFETCH(QString, point);
        Settings().setSaveUninstalledFonts(backups);
        const QString below = Sandbox::path(QStringLiteral("fonts-below-perpathfs"));
        QDir(below).removeRecursively();
        QVERIFY(QDir().mkpath(below));
        BindMount mount;
        const QString why = mount.mount(below, Sandbox::userFontsDir(),
                                        anew ? BindMount::Numbers::EachPathAnew : BindMount::Numbers::EachPath);
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the fonts folder cannot be put on a FUSE mount: ") + why));
        // What the program meets there.
        {
            const QString probe = installedPath(QStringLiteral("probe"));
            const QString link = installedPath(QStringLiteral("probe-link"));
            QFile file(probe);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("probe") == 5);
            file.close();
            // The probe's own link is no file step of the program.
            const bool refused = refuseLinks.exchange(false);
            QCOMPARE(::link(QFile::encodeName(probe).constData(), QFile::encodeName(link).constData()), 0);
            refuseLinks = refused;
            QVERIFY2(inodeOf(probe) != inodeOf(link), "two links of one file show one inode number");
            const QByteArray moved = QFile::encodeName(installedPath(QStringLiteral("probe-moved")));
            QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(probe).constData(), AT_FDCWD, moved.constData(), RENAME_NOREPLACE), -1);
            QCOMPARE(errno, EINVAL);
            QVERIFY(QFile::remove(probe) && QFile::remove(link));
        }
        const QStringList fonts = distinctFonts(QStringLiteral("distinct"), 40);
        QCOMPARE(fonts.size(), 40);
        const QStringList sources = fonts.mid(0, 20);
        QStringList installed;
        for (const QString &source : sources)
            installed << installedPath(QFileInfo(source).fileName());
        // The fonts that the killed run installs over them.
        QStringList over = sources;
        if (killed == QLatin1String("install others")) {
            const QString incoming = Sandbox::path(QStringLiteral("incoming"));
            QDir(incoming).removeRecursively();
            QVERIFY(QDir().mkpath(incoming));
            for (int i = 0; i < over.size(); ++i) {
                over[i] = incoming + QLatin1Char('/') + QFileInfo(sources.at(i)).fileName();
                QVERIFY(QFile::copy(fonts.at(20 + i), over.at(i)));
            }
        }

        QCOMPARE(installInProcess(sources), QStringList());
        verifyFontsAndEntries(sources);
        if (killed.startsWith(QLatin1String("install"))) {
            {
                Child installing(QStringLiteral("install"), over, point);
                QVERIFY(installing.waitForPause());
                installing.kill();
            }
            startAgain();
            verifyFontsAndEntries(sources, over);
        }
        QCOMPARE(installInProcess(sources), QStringList());
        verifyFontsAndEntries(sources);
        QCOMPARE(QDir(Sandbox::userFontsDir()).entryList(QDir::Files).size(), sources.size());
        if (QTest::currentTestFailed())
            return;

        if (killed == QLatin1String("uninstall")) {
            {
                Child uninstalling(QStringLiteral("uninstall"), installed, point);
                QVERIFY(uninstalling.waitForPause());
                uninstalling.kill();
            }
            startAgain();
            verifyFontsAndEntries(sources);
        }
        QStringList standing;
        for (const QString &file : std::as_const(installed)) {
            if (QFileInfo::exists(file))
                standing << file;
        }
        QCOMPARE(uninstallInProcess(standing), QStringList());
        QCOMPARE(QDir(Sandbox::userFontsDir()).entryList(QDir::Files), QStringList());
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).size(), 0);
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
        if (backups)
            verifyFontsAndEntries(sources);
        QVERIFY(mount.unmount());
    }

    // Two programs over fonts of full names of their own, one installing over
    // them while the other uninstalls them, and a third installing them again,
    // at several offsets: whatever the order, nothing fails (a font takes or
    // leaves its name only with its entry, so no program undoes another's
    // step), no font lacks its entry, no entry its font, nothing is hidden.
    void twoProgramsLeaveNoFontWithoutItsEntry_data()
    {
        QTest::addColumn<int>("offsetMs");
        QTest::addColumn<bool>("third");
        for (int offset : {0, 30, 70, 120})
            QTest::addRow("%d ms apart", offset) << offset << false;
        for (int offset : {0, 40})
            QTest::addRow("three programs, %d ms apart", offset) << offset << true;
    }

    void twoProgramsLeaveNoFontWithoutItsEntry()
    {
        QFETCH(int, offsetMs);
        QFETCH(bool, third);
        const QStringList sources = distinctFonts(QStringLiteral("distinct"), 60);
        QCOMPARE(sources.size(), 60);
        QCOMPARE(installInProcess(sources), QStringList());
        QStringList installed;
        for (const QString &source : sources)
            installed << installedPath(QFileInfo(source).fileName());
        Child one(QStringLiteral("install"), sources);
        QThread::msleep(offsetMs);
        Child two(QStringLiteral("uninstall"), installed);
        std::unique_ptr<Child> three;
        if (third) {
            QThread::msleep(offsetMs);
            three = std::make_unique<Child>(QStringLiteral("install"), sources);
        }
        QVERIFY(one.waitForEnd());
        QVERIFY(two.waitForEnd());
        QVERIFY(!three || three->waitForEnd());
        QCOMPARE(one.failures(), QStringList());
        QCOMPARE(two.failures(), QStringList());
        if (three)
            QCOMPARE(three->failures(), QStringList());
        startAgain();
        QCOMPARE(fontsWithoutEntries(), QStringList());
        QCOMPARE(entriesWithoutFiles(), QStringList());
        QCOMPARE(installedNotWhole(sources), QStringList());
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
        // No "(kept by Quillary)" copy beside a font that stands at its name.
        QCOMPARE(QDir(Sandbox::userFontsDir()).entryList({QStringLiteral("*(kept by Quillary*")}, QDir::Files), QStringList());
    }

    // A note whose run left no lock file (a clean-up removed it once the run
    // had ended) is settled at once, not only once it is old.
    void startUpSettlesKeptFontsOfRunsWithoutLockFile()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QString stem = Sandbox::userFontsDir() + QStringLiteral("/.quillary-00000000000000ab-0000000000000001");
        QVERIFY(!QFileInfo::exists(Platform::runLockPath(QStringLiteral("00000000000000ab"))));
        QVERIFY(QFile::rename(target, stem + QStringLiteral(".kept")));
        QFile note(stem + QStringLiteral(".target"));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write(QFile::encodeName(name) + '\0' + QByteArray::number(1) + '\0' + "aside") > 0);
        note.close();
        QCOMPARE(restoreKeptFonts(), 1);
        QCOMPARE(contents(target), m_original.value(name));
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // An install note written on a file system that was mounted again since
    // (after a reboot, or by an automounter), which gave it another device
    // number, of a run killed once its copy had taken the name: the start
    // still knows the copy by its inode, size and modification time, and
    // where the note cannot tell (the inodes numbered anew at the mount, or a
    // note of the earlier kind, which gives the device and inode only) the
    // font at the name gets an entry, as it has none. Over an installed font
    // of another name, the entry follows the new font.
    void startUpSettlesInstallNotesFromAnotherMount_data()
    {
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<bool>("inodesRenumbered");
        QTest::addColumn<bool>("over");
        QTest::newRow("free name") << true << false << false;
        QTest::newRow("free name, inodes numbered anew") << true << true << false;
        QTest::newRow("free name, note of device and inode") << false << false << false;
        QTest::newRow("over a font of another name") << true << false << true;
    }

    void startUpSettlesInstallNotesFromAnotherMount()
    {
        QFETCH(bool, stamped);
        QFETCH(bool, inodesRenumbered);
        QFETCH(bool, over);
        const QStringList fonts = distinctFonts(QStringLiteral("distinct"), 2);
        QCOMPARE(fonts.size(), 2);
        const QString name = QFileInfo(fonts.first()).fileName();
        const QString target = installedPath(name);
        // A run whose lock file is gone has ended: its notes are settled at once.
        const QString stem = Sandbox::userFontsDir() + QStringLiteral("/.quillary-00000000000000ab-0000000000000001");
        QVERIFY(!QFileInfo::exists(Platform::runLockPath(QStringLiteral("00000000000000ab"))));
        if (over) {
            QCOMPARE(installInProcess({otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"))}),
                     QStringList());
            // The installed font kept beside it, as the run kept it.
            QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(stem + QStringLiteral(".kept")).constData()) == 0);
        }
        // The run's copy at the name, without its entry.
        const QString copy = Sandbox::userFontsDir() + QStringLiteral("/.quillary-00000000000000ab-0000000000000002.part");
        QVERIFY(QFile::copy(fonts.first(), copy));
        QVERIFY(std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()) == 0);
        FileSteps::FileId placed = FileSteps::identify(target);
        QVERIFY(placed.valid);
        // The device number the mount had when the note was written.
        placed.device += 1;
        if (inodesRenumbered)
            placed.inode += 1;
        if (stamped) {
            int error = 0;
            const KeptFontJournal::Kept note = KeptFontJournal::begin(target, KeptFontJournal::Kind::Install, placed, &error);
            QCOMPARE(error, 0);
            QVERIFY(QFile::rename(note.note, stem + QStringLiteral(".target")));
        } else {
            QFile note(stem + QStringLiteral(".target"));
            QVERIFY(note.open(QIODevice::WriteOnly));
            QVERIFY(note.write(QFile::encodeName(name) + '\0' + QByteArray::number(QDateTime::currentMSecsSinceEpoch() * 1000000)
                               + '\0' + "install" + '\0' + QByteArray::number(quint64(placed.device)) + ':'
                               + QByteArray::number(quint64(placed.inode)))
                    > 0);
        }
        QCOMPARE(restoreKeptFonts(), 1);
        QCOMPARE(contents(target), contents(fonts.first()));
        QCOMPARE(fontsWithoutFittingEntries(), QStringList());
        QCOMPARE(entriesOf(name), 1);
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A kept font that could not be removed keeps its note, so that the next
    // start still finds it.
    void keptFontThatStaysKeepsItsNote()
    {
        const QString target = installedPath(QStringLiteral("Some.ttf"));
        int error = 0;
        const KeptFontJournal::Kept kept = KeptFontJournal::begin(target, KeptFontJournal::Kind::Aside, FileSteps::FileId(), &error);
        QCOMPARE(error, 0);
        // A folder that is not empty cannot be unlinked.
        QVERIFY(QDir().mkpath(kept.path + QStringLiteral("/inside")));
        KeptFontJournal::discard(kept);
        QVERIFY(QFileInfo::exists(kept.note));
        QVERIFY(QDir(kept.path).removeRecursively());
        KeptFontJournal::discard(kept);
        QVERIFY(!QFileInfo::exists(kept.note));
    }

    // Renames that must not replace a file, where the file system refuses
    // rename flags and, in the last row, hard links too.
    void renameNeverReplacesWhereFlagsAreRefused_data()
    {
        QTest::addColumn<bool>("flags");
        QTest::addColumn<bool>("links");
        QTest::newRow("flags taken") << false << false;
        QTest::newRow("flags refused") << true << false;
        QTest::newRow("flags and links refused") << true << true;
    }

    void renameNeverReplacesWhereFlagsAreRefused()
    {
        QFETCH(bool, flags);
        QFETCH(bool, links);
        const bool flagsBefore = refuseFlags.exchange(flags);
        const bool linksBefore = refuseLinks.exchange(links);
        const auto restore = qScopeGuard([&] {
            refuseFlags = flagsBefore;
            refuseLinks = linksBefore;
        });
        const QString folder = Sandbox::path(QStringLiteral("renames"));
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const auto write = [&folder](const QString &name, const QByteArray &bytes) {
            QFile file(folder + QLatin1Char('/') + name);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(QStringLiteral("a"), "first") && write(QStringLiteral("b"), "second") && write(QStringLiteral("taken"), "taken"));
        // As the program renames into fonts' names: under the store's lock.
        const auto renamed = [](const QString &from, const QString &to) {
            int error = -1;
            ProfileStore::locked([&] { error = FileSteps::renameNoReplace(from, to); });
            return error;
        };
        QCOMPARE(renamed(folder + QStringLiteral("/a"), folder + QStringLiteral("/taken")), EEXIST);
        QCOMPARE(contents(folder + QStringLiteral("/taken")), QByteArray("taken"));
        QCOMPARE(contents(folder + QStringLiteral("/a")), QByteArray("first"));
        QCOMPARE(renamed(folder + QStringLiteral("/a"), folder + QStringLiteral("/free")), 0);
        QCOMPARE(contents(folder + QStringLiteral("/free")), QByteArray("first"));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/a")));
        QCOMPARE(FileSteps::exchange(folder + QStringLiteral("/b"), folder + QStringLiteral("/free")), flags ? EINVAL : 0);
    }

    // A damaged store is set aside, never written over, also where the file
    // system refuses rename flags and hard links.
    void damagedStoreIsSetAsideWhereFlagsAndLinksAreRefused()
    {
        {
            QFile store(Platform::profileStorePath());
            QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
            QVERIFY(store.open(QIODevice::WriteOnly) && store.write("{ cut short") > 0);
        }
        const bool flagsBefore = refuseFlags.exchange(true);
        const bool linksBefore = refuseLinks.exchange(true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged .*: kept as")));
        const ProfileStore::Outcome outcome = ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("A (TrueType)"), QStringLiteral("a.ttf")}});
        refuseFlags = flagsBefore;
        refuseLinks = linksBefore;
        QVERIFY2(outcome.standing(), qPrintable(outcome.reason));
        const QStringList kept = QDir(Platform::appDataFolder()).entryList({QStringLiteral("profile.damaged-*.json")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(contents(Platform::appDataFolder() + QLatin1Char('/') + kept.first()), QByteArray("{ cut short"));
        QFile::remove(Platform::appDataFolder() + QLatin1Char('/') + kept.first());
    }

    // A seam may be set while tasks stand in it or pass it.
    void seamIsSetWhileTasksPassIt()
    {
        std::atomic<bool> stop{false};
        std::atomic<int> passed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!stop)
                    FileSteps::atSeam("group:flushed", QString());
            });
        }
        // At least 2,000 swaps, and on until the tasks passed some of them
        // (a busy machine may not run them at first).
        for (int i = 0; i < 2000 || passed < 100; ++i) {
            auto counted = std::make_shared<std::vector<int>>(64, i);
            FileSteps::setSeam([counted, &passed](const char *, const QString &) { passed += (*counted)[63] >= 0 ? 1 : 0; });
        }
        stop = true;
        for (auto &thread : threads)
            thread.join();
        FileSteps::setSeam({});
        // A seam freed while a task stood in it would be read after it was
        // freed, which AddressSanitizer reports, failing the test.
        QVERIFY(passed >= 100);
    }

    // A file that is no font at the name of a font an ended run kept aside
    // belongs to another program (the run's own copies are found to be fonts
    // before they take a name): the start leaves it, and the kept font gets
    // a visible name.
    void startUpNeverPutsAKeptFontOverAnotherFile()
    {
        QVERIFY(installAll());
        const QString name = firstName();
        const QString target = installedPath(name);
        const QString stem = Sandbox::userFontsDir() + QStringLiteral("/.quillary-f000000000000001");
        QVERIFY(QFile::rename(target, stem + QStringLiteral(".kept")));
        QFile note(stem + QStringLiteral(".target"));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write(QFile::encodeName(name) + '\0' + "1" + '\0' + "aside") > 0);
        note.close();
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("another program's notes") > 0);
        other.close();
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error restoring font file")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error restoring font file \\(.*kept as")));
        QCOMPARE(restoreKeptFonts(0), 1);
        QCOMPARE(contents(target), QByteArray("another program's notes"));
        const QString visible = Sandbox::userFontsDir() + QLatin1Char('/') + QFileInfo(name).completeBaseName()
            + QStringLiteral(" (kept by Quillary).") + QFileInfo(name).suffix();
        QCOMPARE(contents(visible), m_original.value(name));
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A font that an ended run kept aside (taken from its name by an
    // uninstall, or replaced by an install) where another font stands at its
    // name by the next start: that font stays, and the kept one, the user's
    // earlier font, is never lost: it goes only where the font at the name
    // or the uninstall's backup holds its bytes, or the install's own copy
    // stands there (the install was asked to replace it); else it gets a
    // visible name.
    void startUpNeverLosesAKeptFontToAnotherFont_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("atName");
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("keptVisible");
        QTest::newRow("an uninstall's font, another font at its name") << "aside" << "another font" << false << true;
        QTest::newRow("an uninstall's font, another font at its name, backed up") << "aside" << "another font" << true << false;
        QTest::newRow("an uninstall's font, the same bytes at its name") << "aside" << "same bytes" << false << false;
        QTest::newRow("an install's kept font, another font at its name") << "install" << "another font" << false << true;
        QTest::newRow("an install's kept font, the same bytes at its name") << "install" << "same bytes" << false << false;
        QTest::newRow("an install's kept font, the install's copy at its name") << "install" << "its copy" << false << false;
    }

    void startUpNeverLosesAKeptFontToAnotherFont()
    {
        QFETCH(QString, kind);
        QFETCH(QString, atName);
        QFETCH(bool, backedUp);
        QFETCH(bool, keptVisible);
        const QString name = QStringLiteral("DejaVuSans.ttf");
        const QString original = otherFont(QStringLiteral("other"), name, name);
        QCOMPARE(installInProcess({original}), QStringList());
        const QString target = installedPath(name);
        if (backedUp) {
            QVERIFY(QDir().mkpath(backupDir()));
            QVERIFY(QFile::copy(original, backupDir() + QLatin1Char('/') + name));
        }
        // A run whose lock file is gone has ended: its notes are settled at once.
        const QString stem = Sandbox::userFontsDir() + QStringLiteral("/.quillary-00000000000000ab-00000000000000c1");
        QVERIFY(!QFileInfo::exists(Platform::runLockPath(QStringLiteral("00000000000000ab"))));
        const QByteArray kept = QFile::encodeName(stem + QStringLiteral(".kept"));
        if (kind == QLatin1String("aside"))
            QCOMPARE(::rename(QFile::encodeName(target).constData(), kept.constData()), 0);
        else
            QCOMPARE(::link(QFile::encodeName(target).constData(), kept.constData()), 0);
        const QString standing = atName == QLatin1String("same bytes")
            ? original
            : otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        putAt(standing, target);
        // The install's copy: the one at the name, or one that never took it.
        FileSteps::FileId placed = FileSteps::identify(target);
        if (atName != QLatin1String("its copy"))
            placed = FileSteps::identify(otherFont(QStringLiteral("copy"), name, QStringLiteral("DejaVuSerif-Bold.ttf")));
        QVERIFY(placed.valid);
        int error = 0;
        const KeptFontJournal::Kept note = KeptFontJournal::begin(
            target, kind == QLatin1String("aside") ? KeptFontJournal::Kind::Aside : KeptFontJournal::Kind::Install, placed, &error);
        QCOMPARE(error, 0);
        QVERIFY(QFile::rename(note.note, stem + QStringLiteral(".target")));
        if (keptVisible) {
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error restoring font file")));
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error restoring font file \\(.*kept as")));
        }
        QCOMPARE(restoreKeptFonts(0), 1);
        QCOMPARE(contents(target), contents(standing));
        const QString visible = Sandbox::userFontsDir() + QLatin1Char('/') + QFileInfo(name).completeBaseName()
            + QStringLiteral(" (kept by Quillary).") + QFileInfo(name).suffix();
        QCOMPARE(contents(visible), keptVisible ? contents(original) : QByteArray());
        QCOMPARE(QFileInfo::exists(visible), keptVisible);
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // Without overwriting, a font of the name that another program put
    // there while the install's copy waited for its group stays, and gets
    // its own entry: the install does not report a font without one.
    void fontThatCameMeanwhileGetsItsEntry()
    {
        QVERIFY(installAll());
        Settings().setOverwriteInstalledFonts(false);
        const QString name = firstName();
        const QString target = installedPath(name);
        QVERIFY(QFile::remove(target));
        QVERIFY(ProfileStore::writeFileChanges(QStringLiteral("fonts"), {}).standing());
        QCOMPARE(entriesOf(name), 0);
        const QString incoming = otherFont(QStringLiteral("other"), name, QStringLiteral("DejaVuSerif-Bold.ttf"));
        const QString another = otherFont(QStringLiteral("third"), name, QStringLiteral("DejaVuSans-Bold.ttf"));
        FileSteps::setSeam([&](const char *point, const QString &) {
            if (qstrcmp(point, "install:copied") == 0)
                putAt(another, target);
        });
        const QStringList failures = installInProcess({incoming});
        FileSteps::setSeam({});
        QCOMPARE(failures, QStringList());
        QCOMPARE(contents(target), contents(another));
        QCOMPARE(entryNamesOf(name), QStringList{fontEntryNameFor(target)});
        QCOMPARE(hiddenFilesOfTheFontsFolder(), QStringList());
    }

    // A font that an uninstall took from its name in a subfolder of the
    // fonts folder comes back there at the next start after a kill.
    void startUpSettlesKeptFontsOfSubfolders()
    {
        const QString folder = Sandbox::userFontsDir() + QStringLiteral("/family");
        QVERIFY(QDir().mkpath(folder));
        const QString name = QStringLiteral("DejaVuSans.ttf");
        const QString stem = folder + QStringLiteral("/.quillary-e000000000000001");
        QVERIFY(QFile::copy(debianFont(name), stem + QStringLiteral(".kept")));
        QFile note(stem + QStringLiteral(".target"));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write(QFile::encodeName(name)) > 0);
        note.close();
        QCOMPARE(restoreKeptFonts(0), 1);
        QCOMPARE(contents(folder + QLatin1Char('/') + name), contents(debianFont(name)));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--run") == 0) {
        // The parent's sandbox, inherited through the environment.
        QCoreApplication app(argc, argv);
        return runChild(app.arguments().at(2), app.arguments().mid(3));
    }
    Sandbox::prepare();
    QCoreApplication app(argc, argv);
    TestKilledRuns test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killedruns.moc"
