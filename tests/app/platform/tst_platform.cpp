#include "app/platform/fontregistrations.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "filesizelimit.h"
#include "privatemount.h"
#include "storeentries.h"
#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QXmlStreamReader>

#include <fontconfig/fontconfig.h>

#include <ctime>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QuillaryTest;
using Quillary::FontRegistrations;
using Quillary::Platform;

namespace {

using Entries = QList<QPair<QString, QString>>;

QStringList strList(FcStrList *list)
{
    QStringList result;
    while (FcChar8 *s = FcStrListNext(list))
        result << QFile::decodeName(reinterpret_cast<const char *>(s));
    FcStrListDone(list);
    return result;
}

// The files that fontconfig's cache file for a folder holds, read from the
// cache files themselves (whether or not fontconfig would still trust them).
QStringList cachedFilesOf(const QString &folder)
{
    QStringList files;
    const QStringList cacheDirs = strList(FcConfigGetCacheDirs(FcConfigGetCurrent()));
    for (const QString &cacheDir : cacheDirs) {
        QDirIterator it(cacheDir, {QStringLiteral("*cache-*")}, QDir::Files);
        while (it.hasNext()) {
            FcCache *cache = FcDirCacheLoadFile(reinterpret_cast<const FcChar8 *>(QFile::encodeName(it.next()).constData()), nullptr);
            if (!cache)
                continue;
            if (QFile::decodeName(reinterpret_cast<const char *>(FcCacheDir(cache))) == folder) {
                FcFontSet *set = FcCacheCopySet(cache);
                for (int i = 0; set && i < set->nfont; ++i) {
                    FcChar8 *file = nullptr;
                    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                        files << QFile::decodeName(reinterpret_cast<const char *>(file));
                }
                if (set)
                    FcFontSetDestroy(set);
            }
            FcDirCacheUnload(cache);
        }
    }
    files.removeDuplicates();
    files.sort();
    return files;
}

void emptyFolder(const QString &folder)
{
    QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString path = dir.filePath(entry);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the bytes over the file, as a damage would.
bool overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// The damaged stores kept aside in the folder, by name.
QStringList damagedCopies(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("profile.damaged-*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

void removeDamagedCopies(const QString &folder)
{
    for (const QString &copy : damagedCopies(folder))
        QFile::remove(folder + QLatin1Char('/') + copy);
}

// Writes one entry as the program writes the entries of its installs.
bool writeEntry(const QString &section, const QString &key, const QString &value)
{
    return Quillary::ProfileStore::writeFileChanges(section, {{key, value}}).ok();
}

// Makes an empty file of the name in the user's fonts folder, for an entry
// to name (the store never reads it): the name, "" when it could not be made.
QString fontFileNamed(const QString &name)
{
    QFile file(Sandbox::userFontsDir() + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) ? name : QString();
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(Platform::profileStorePath().startsWith(Sandbox::root()));
        QFile::remove(Platform::profileStorePath());
        emptyFolder(Sandbox::userFontsDir());
        qunsetenv("windir");
    }

    void cleanup()
    {
        qunsetenv("windir");
    }

    // The user fonts folder that installs write to is one that fontconfig reads,
    // as the test's own fonts.conf lists it.
    void userFontsFolderIsInFontsConf()
    {
        const QString user = Platform::userFontsFolder();
        QCOMPARE(user, Sandbox::userFontsDir());

        QFile conf(QFile::decodeName(qgetenv("FONTCONFIG_FILE")));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QStringList dirs;
        QXmlStreamReader xml(&conf);
        while (xml.readNextStartElement() || !xml.atEnd()) {
            if (xml.isStartElement() && xml.name() == QLatin1String("dir"))
                dirs << xml.readElementText();
            else if (!xml.isStartElement())
                xml.readNext();
        }
        QVERIFY2(dirs.contains(user), qPrintable(dirs.join(u',')));
        QVERIFY(strList(FcConfigGetFontDirs(FcConfigGetCurrent())).contains(user));
    }

    // Qt 6.4 hands a relative XDG_DATA_HOME through as it is.
    void foldersAreNeverRelative()
    {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", "relative/data");
        const QString folder = Platform::userFontsFolder();
        const QString store = Platform::profileStorePath();
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(folder, QDir::homePath() + QStringLiteral("/.local/share/fonts"));
        QCOMPARE(store, QDir::homePath() + QStringLiteral("/.local/share/quillary/profile.json"));
        QCOMPARE(Platform::userFontsFolder(), Sandbox::userFontsDir());
        QCOMPARE(Platform::profileStorePath(), Sandbox::path(QStringLiteral("data/quillary/profile.json")));
    }

    void systemFontFolders_data()
    {
        QTest::addColumn<QByteArray>("windir");
        QTest::addColumn<QString>("second");
        const QString user = Sandbox::userFontsDir();
        QTest::newRow("windir unset") << QByteArray() << user;
        QTest::newRow("windir relative") << QByteArray("Windows") << user;
        QTest::newRow("windir absolute") << QByteArray("/srv/windows") << "/srv/windows/Fonts";
        QTest::newRow("windir with a trailing separator") << QByteArray("/srv/win/") << "/srv/win/Fonts";
    }

    void systemFontFolders()
    {
        QFETCH(QByteArray, windir);
        QFETCH(QString, second);
        if (!windir.isNull())
            qputenv("windir", windir);
        QCOMPARE(Platform::systemFontFolders(), QStringList({Sandbox::userFontsDir(), second}));
    }

    void addFontResource_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("fontFaces");
        QTest::newRow("TrueType") << debianFont(QStringLiteral("DejaVuSans.ttf")) << 1;
        QTest::newRow("OpenType CFF") << debianFont(QStringLiteral("Cantarell-Regular.otf")) << 1;
        QTest::newRow("Noto") << debianFont(QStringLiteral("NotoSans-Regular.ttf")) << 1;
        QTest::newRow("collection of two faces") << debianFont(QStringLiteral("wqy-microhei.ttc")) << 2;
        QTest::newRow("text file named like a font") << Sandbox::path(QStringLiteral("work/fake.ttf")) << 0;
        QTest::newRow("font cut short") << Sandbox::path(QStringLiteral("work/cut.ttf")) << 0;
        QTest::newRow("named pipe") << Sandbox::path(QStringLiteral("work/pipe.ttf")) << 0;
        QTest::newRow("missing file") << Sandbox::path(QStringLiteral("work/missing.ttf")) << 0;
        QTest::newRow("folder") << Sandbox::userFontsDir() << 0;
        QTest::newRow("empty path") << QString() << 0;
    }

    void addFontResource()
    {
        QFETCH(QString, file);
        QFETCH(int, fontFaces);
        const bool isFont = fontFaces > 0;
        QFile fake(Sandbox::path(QStringLiteral("work/fake.ttf")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a font at all\n");
        fake.close();
        // The first 2,000 bytes of a font: its table directory, not its tables.
        QFile whole(debianFont(QStringLiteral("DejaVuSans.ttf")));
        QFile cut(Sandbox::path(QStringLiteral("work/cut.ttf")));
        QVERIFY(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        QCOMPARE(cut.write(whole.read(2000)), 2000);
        cut.close();
        // Read without O_NONBLOCK, a pipe would wait for a writer for good.
        const QByteArray pipe = QFile::encodeName(Sandbox::path(QStringLiteral("work/pipe.ttf")));
        QVERIFY(::mkfifo(pipe.constData(), 0600) == 0 || errno == EEXIST);

        const int faces = Platform::addFontResource(file);
        QCOMPARE(Platform::fontFaceCount(file), fontFaces);
        if (isFont) {
            QCOMPARE(faces, fontFaces);
            // What was registered can be unregistered once.
            QVERIFY(Platform::removeFontResource(file));
        } else {
            QCOMPARE(faces, 0);
            QVERIFY(!Platform::removeFontResource(file));
        }
    }

    void removeFontResourceKnowsFontconfigsFonts()
    {
        // Listed by fontconfig from the sandbox's system folder.
        QVERIFY(Platform::removeFontResource(Sandbox::systemFontsDir() + QStringLiteral("/DejaVuSans.ttf")));
        // A font outside every fontconfig folder that was never registered.
        const QString copy = copyInto(debianFont(QStringLiteral("LiberationSans-Regular.ttf")), Sandbox::path(QStringLiteral("work")));
        QVERIFY(!copy.isEmpty());
        QVERIFY(!Platform::removeFontResource(copy));
    }

    // Unregistering many installed fonts reads fontconfig's list of fonts once,
    // not once per file: an uninstall run over a large collection would
    // otherwise grow with the product of the two counts.
    void unregisteringManyFontsListsFontconfigsFontsOnce()
    {
        const QString user = Sandbox::userFontsDir();
        const int count = 24;
        QVERIFY(fillWithFontNames(user, count));
        QVERIFY(Platform::refreshFontCache());
        // The configuration read again, as at a start with the fonts installed.
        QVERIFY(FcInitReinitialize());
        const QStringList files = QDir(user).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), count);

        const int before = FontRegistrations::fontconfigListings();
        for (const QString &file : files)
            QVERIFY2(Platform::removeFontResource(user + QLatin1Char('/') + file), qPrintable(file));
        QCOMPARE(FontRegistrations::fontconfigListings() - before, 1);
        // Unregistered, they stay so, though fontconfig still lists them.
        for (const QString &file : files)
            QVERIFY2(!Platform::removeFontResource(user + QLatin1Char('/') + file), qPrintable(file));
        QCOMPARE(FontRegistrations::fontconfigListings() - before, 1);

        // Another configuration is read once, and does not register again
        // what was unregistered; registering it again does.
        QVERIFY(FcInitReinitialize());
        QVERIFY(!Platform::removeFontResource(Sandbox::path(QStringLiteral("work/missing.ttf"))));
        QCOMPARE(FontRegistrations::fontconfigListings() - before, 2);
        const QString first = user + QLatin1Char('/') + files.first();
        QVERIFY(!Platform::removeFontResource(first));
        QVERIFY(Platform::addFontResource(first) > 0);
        QVERIFY(Platform::removeFontResource(first));
        QVERIFY(!Platform::removeFontResource(first));
    }

    // A font put into one of fontconfig's folders after the configuration
    // was read is registered, as fontconfig lists it as soon as it looks
    // there again, and so is another font put in the place of one
    // unregistered; a file there that is no font is not.
    void fontPutIntoAFontconfigFolderLaterIsRegistered()
    {
        const QString user = Sandbox::userFontsDir();
        // The configuration read before the files come.
        QVERIFY(FcInitReinitialize());
        QVERIFY(!Platform::removeFontResource(Sandbox::path(QStringLiteral("work/missing.ttf"))));
        const int before = FontRegistrations::fontconfigListings();
        const QString font = copyInto(debianFont(QStringLiteral("LiberationSerif-Regular.ttf")), user);
        QVERIFY(QDir().mkpath(user + QStringLiteral("/nested")));
        const QString nested = copyInto(debianFont(QStringLiteral("LiberationMono-Bold.ttf")), user + QStringLiteral("/nested"));
        QVERIFY(!font.isEmpty() && !nested.isEmpty());
        QFile fake(user + QStringLiteral("/fake.ttf"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a font at all\n");
        fake.close();

        QVERIFY(Platform::removeFontResource(font));
        QVERIFY(!Platform::removeFontResource(font));
        // Another font in its place is one of its own.
        QVERIFY(QFile::remove(font));
        QCOMPARE(copyInto(debianFont(QStringLiteral("LiberationSans-Bold.ttf")), user, QFileInfo(font).fileName()), font);
        QVERIFY(Platform::removeFontResource(font));
        QVERIFY(!Platform::removeFontResource(font));
        QVERIFY(Platform::removeFontResource(nested));
        QVERIFY(!Platform::removeFontResource(fake.fileName()));
        QCOMPARE(FontRegistrations::fontconfigListings(), before);
    }

    void profileStoreKeepsKeysExactly()
    {
        const QStringList keys = {QStringLiteral("AC/DC Bold (TrueType)"), QStringLiteral("Back\\slash (TrueType)"),
                                  QStringLiteral("Equals = sign; and \"quotes\""), QStringLiteral("[fonts]"),
                                  QStringLiteral("Ünïcødé 字体 (TrueType)"), QStringLiteral(" (TrueType)")};
        QStringList files;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            files << fontFileNamed(QStringLiteral("Font-%1.ttf").arg(i));
            QVERIFY(writeEntry(QStringLiteral("fonts"), keys[i], files[i]));
        }
        QVERIFY(writeEntry(QStringLiteral("other"), QStringLiteral("AC/DC Bold (TrueType)"), files[0]));

        Entries expected;
        for (qsizetype i = 0; i < keys.size(); ++i)
            expected.append({keys[i], files[i]});
        std::sort(expected.begin(), expected.end());
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")), expected);

        // The file itself, read independently.
        QFile file(Platform::profileStorePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject fonts = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("fonts")).toObject();
        QCOMPARE(fonts.size(), keys.size());
        QCOMPARE(fonts.value(keys[0]).toString(), QStringLiteral("Font-0.ttf"));

        // A null value removes the key; an empty one is kept.
        QVERIFY(writeEntry(QStringLiteral("fonts"), keys[0], QString()));
        QVERIFY(writeEntry(QStringLiteral("fonts"), keys[1], QLatin1String("")));
        const Entries after = Platform::profileSection(QStringLiteral("fonts"));
        QCOMPARE(after.size(), keys.size() - 1);
        QVERIFY(std::none_of(after.begin(), after.end(), [&](const auto &e) { return e.first == keys[0]; }));
        QVERIFY(after.contains(qMakePair(keys[1], QString())));
        QCOMPARE(Platform::profileSection(QStringLiteral("other")).size(), 1);
        // Removing a key that is not there changes nothing.
        QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("nothing"), QString()));
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")), after);
    }

    void profileWritersAreSerialised()
    {
        const int threads = 8;
        const int perThread = 25;
        for (int t = 0; t < threads; ++t) {
            for (int i = 0; i < perThread; ++i)
                QVERIFY(!fontFileNamed(QStringLiteral("f%1-%2.ttf").arg(t).arg(i)).isEmpty());
        }
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    writeEntry(QStringLiteral("fonts"), QStringLiteral("Font %1/%2 (TrueType)").arg(t).arg(i),
                               QStringLiteral("f%1-%2.ttf").arg(t).arg(i));
            });
        }
        for (auto &worker : workers)
            worker.join();
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).size(), threads * perThread);
        // Only the store itself is left in its folder: no half-written files.
        const QStringList left = QDir(QFileInfo(Platform::profileStorePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral("profile.json")});
    }

    // Two running copies of the program writing at once keep each other's
    // entries: the read-change-write of the store is locked across processes.
    void profileWritersInTwoProcesses()
    {
        const int perWriter = 150;
        const QString ready = Sandbox::path(QStringLiteral("work/ready"));
        QDir(ready).removeRecursively();
        QVERIFY(QDir().mkpath(ready));
        for (int i = 0; i < perWriter; ++i) {
            QVERIFY(!fontFileNamed(QStringLiteral("First-%1.ttf").arg(i)).isEmpty());
            QVERIFY(!fontFileNamed(QStringLiteral("Second-%1.ttf").arg(i)).isEmpty());
        }
        QProcess first;
        QProcess second;
        first.start(QStringLiteral(PROFILE_WRITER), {QStringLiteral("First"), QString::number(perWriter), ready, QStringLiteral("2")});
        second.start(QStringLiteral(PROFILE_WRITER), {QStringLiteral("Second"), QString::number(perWriter), ready, QStringLiteral("2")});
        QVERIFY(first.waitForFinished(-1));
        QVERIFY(second.waitForFinished(-1));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(first.exitCode() == 0, first.readAllStandardError().constData());
        QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());

        const Entries entries = Platform::profileSection(QStringLiteral("fonts"));
        QCOMPARE(entries.size(), 2 * perWriter);
        for (int i = 0; i < perWriter; ++i) {
            QVERIFY(entries.contains(qMakePair(QStringLiteral("First %1 (TrueType)").arg(i), QStringLiteral("First-%1.ttf").arg(i))));
            QVERIFY(entries.contains(qMakePair(QStringLiteral("Second %1 (TrueType)").arg(i), QStringLiteral("Second-%1.ttf").arg(i))));
        }
        // The lock file goes with its writer.
        QCOMPARE(QDir(QFileInfo(Platform::profileStorePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("profile.json")});
    }

    // A step that throws lets both locks go, and the thread's later steps
    // take them again: the lock file, naming this process, stands while they
    // run, and is gone after.
    void lockedStepThatThrowsLeavesTheLocks()
    {
        const QString lockFile = Platform::profileStorePath() + QStringLiteral(".lock");
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
        // What the lock file says while a step runs: its first line, the holder's process id.
        const auto holder = [&] {
            QFile file(lockFile);
            return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
        };
        QByteArray during;
        QVERIFY(Quillary::ProfileStore::locked([&] { during = holder(); }));
        QCOMPARE(during, pid);
        QVERIFY(!QFileInfo::exists(lockFile));

        bool threw = false;
        try {
            Quillary::ProfileStore::locked([] { throw std::runtime_error("the step failed"); });
        } catch (const std::runtime_error &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(!QFileInfo::exists(lockFile));

        during.clear();
        QVERIFY(Quillary::ProfileStore::locked([&] { during = holder(); }));
        QCOMPARE(during, pid);
        QVERIFY(!QFileInfo::exists(lockFile));
    }

    // A write that fails (a full disk, a file size limit) is reported and
    // leaves the old store exactly as it was.
    void failedWriteKeepsTheStore_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("full file system") << "full";
        QTest::newRow("file size limit") << "limit";
    }

    void failedWriteKeepsTheStore()
    {
        QFETCH(QString, how);
        const QString folder = QFileInfo(Platform::profileStorePath()).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        if (how == QLatin1String("full")) {
            if (!QuillaryTest::mountTmpfs(folder, 256))
                QSKIP("this process may not mount a tmpfs");
        }
        auto unmount = qScopeGuard([&] {
            if (how == QLatin1String("full"))
                QuillaryTest::unmountTmpfs(folder);
        });
        for (int i = 0; i < 100; ++i)
            QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("Font %1 (TrueType)").arg(i),
                               fontFileNamed(QStringLiteral("Font-%1.ttf").arg(i))));
        QVERIFY(!fontFileNamed(QStringLiteral("New.ttf")).isEmpty());
        const QByteArray before = contents(Platform::profileStorePath());
        QVERIFY(before.size() > 2048);

        bool written = true;
        bool removed = true;
        if (how == QLatin1String("full")) {
            // The last free page is left for the store's lock file.
            QVERIFY(QuillaryTest::fillFileSystem(folder, 1));
            written = writeEntry(QStringLiteral("fonts"), QStringLiteral("New (TrueType)"), QStringLiteral("New.ttf"));
            removed = writeEntry(QStringLiteral("fonts"), QStringLiteral("Font 0 (TrueType)"), QString());
        } else {
            // The lock file fits; the new store does not.
            const FileSizeLimit limit(before.size() / 2);
            QVERIFY(limit.isActive());
            written = writeEntry(QStringLiteral("fonts"), QStringLiteral("New (TrueType)"), QStringLiteral("New.ttf"));
            removed = writeEntry(QStringLiteral("fonts"), QStringLiteral("Font 0 (TrueType)"), QString());
        }

        QVERIFY(!written);
        QVERIFY(!removed);
        QCOMPARE(contents(Platform::profileStorePath()), before);
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).size(), 100);
        // No half-written store is left beside it.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("filler"));
        QCOMPARE(left, QStringList{QStringLiteral("profile.json")});
    }

    // A font file's new entry replaces every older entry naming that file, by
    // its bare name or by a path to it; entries of other files stay.
    void fileEntryReplacesOlderEntriesOfTheFile()
    {
        const QString fonts = Sandbox::userFontsDir();
        const QString file = copyInto(debianFont(QStringLiteral("DejaVuSans.ttf")), fonts, QStringLiteral("Shared.ttf"));
        QVERIFY(!file.isEmpty());
        QVERIFY(QDir().mkpath(Sandbox::path(QStringLiteral("work"))));
        const QString link = Sandbox::path(QStringLiteral("work/shared-link.ttf"));
        QFile::remove(link);
        QVERIFY(QFile::link(file, link));
        const QString section = QStringLiteral("fonts");
        QVERIFY(!copyInto(debianFont(QStringLiteral("DejaVuSans.ttf")), fonts, QStringLiteral("Other.ttf")).isEmpty());
        const QString elsewhere = Sandbox::path(QStringLiteral("work/Elsewhere.ttf"));
        // A store as earlier versions left it: three entries of one file, by
        // its bare name, its path and a link. Entries whose files are gone
        // from the fonts folder go with the next write; files elsewhere are
        // not the fonts folder's to judge.
        QVERIFY(writeStoreEntries(section, {{QStringLiteral("Old Name (TrueType)"), QStringLiteral("Shared.ttf")},
                                            {QStringLiteral("By Path (TrueType)"), file},
                                            {QStringLiteral("By Link (TrueType)"), link},
                                            {QStringLiteral("Other (TrueType)"), QStringLiteral("Other.ttf")},
                                            {QStringLiteral("Missing (TrueType)"), fonts + QStringLiteral("/Missing.ttf")},
                                            {QStringLiteral("Gone (TrueType)"), QStringLiteral("Gone.ttf")},
                                            {QStringLiteral("Elsewhere (TrueType)"), elsewhere}}));
        QCOMPARE(Platform::profileSection(section).size(), 7);

        QVERIFY(writeEntry(section, QStringLiteral("New Name (TrueType)"), QStringLiteral("Shared.ttf")));
        QCOMPARE(Platform::profileSection(section),
                 Entries({{QStringLiteral("Elsewhere (TrueType)"), elsewhere},
                          {QStringLiteral("New Name (TrueType)"), QStringLiteral("Shared.ttf")},
                          {QStringLiteral("Other (TrueType)"), QStringLiteral("Other.ttf")}}));
    }

    // A store that cannot be read as one is never written over: the next
    // write keeps its bytes aside, byte for byte, under a name that says so,
    // and begins a new store; an earlier damaged copy is never replaced.
    void damagedStoreIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QByteArray>("again");
        QRandomGenerator random(20261215);
        QByteArray noise(4096, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QByteArray more(777, Qt::Uninitialized);
        for (char &c : more)
            c = char(random.bounded(256));
        QTest::newRow("random bytes") << noise << more;
        QTest::newRow("cut short") << QByteArray("{ \"fonts\": { \"half") << QByteArray("{");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        QTest::newRow("zeros") << QByteArray(4096, '\0') << QByteArray(1, '\0');
        QTest::newRow("not an object") << QByteArray("[\"a.ttf\"]") << QByteArray("\"fonts\"");
        QTest::newRow("a section that is no list") << QByteArray("{ \"fonts\": [\"a.ttf\", \"b.ttf\"] }")
                                                   << QByteArray("{ \"fonts\": 3 }");
    }

    void damagedStoreIsKeptAside()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QByteArray, again);
        const QString folder = QFileInfo(Platform::profileStorePath()).absolutePath();
        removeDamagedCopies(folder);
        for (int i = 0; i < 19; ++i)
            QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("Font %1 (TrueType)").arg(i),
                               fontFileNamed(QStringLiteral("Font-%1.ttf").arg(i))));
        QVERIFY(overwrite(Platform::profileStorePath(), damage));
        // The readers see no entries; nothing is written or moved by them.
        QVERIFY(Platform::profileSection(QStringLiteral("fonts")).isEmpty());
        QCOMPARE(damagedCopies(folder), QStringList());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged .*: kept as .*a new store begins")));
        QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("New (TrueType)"), fontFileNamed(QStringLiteral("New.ttf"))));
        QStringList copies = damagedCopies(folder);
        QCOMPARE(copies.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^profile\\.damaged-\\d{8}-\\d{6}\\.json$")).match(copies[0]).hasMatch(),
                 qPrintable(copies[0]));
        QCOMPARE(contents(folder + QLatin1Char('/') + copies[0]), damage);
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")),
                 Entries({{QStringLiteral("New (TrueType)"), QStringLiteral("New.ttf")}}));

        // Damaged again, within the same second as like as not: the first
        // copy stays as it was, the second gets a name of its own.
        QVERIFY(overwrite(Platform::profileStorePath(), again));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged .*: kept as")));
        QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("Newer (TrueType)"), fontFileNamed(QStringLiteral("Newer.ttf"))));
        const QStringList second = damagedCopies(folder);
        QCOMPARE(second.size(), 2);
        QVERIFY(second.contains(copies[0]));
        QCOMPARE(contents(folder + QLatin1Char('/') + copies[0]), damage);
        const QString newer = second[0] == copies[0] ? second[1] : second[0];
        QVERIFY2(QRegularExpression(QStringLiteral("^profile\\.damaged-\\d{8}-\\d{6}(-2)?\\.json$")).match(newer).hasMatch(),
                 qPrintable(newer));
        QCOMPARE(contents(folder + QLatin1Char('/') + newer), again);
        QCOMPARE(Platform::profileSection(QStringLiteral("fonts")),
                 Entries({{QStringLiteral("Newer (TrueType)"), QStringLiteral("Newer.ttf")}}));
        // No lock file or half-written file is left.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString &copy : second)
            left.removeAll(copy);
        QCOMPARE(left, QStringList{QStringLiteral("profile.json")});
        removeDamagedCopies(folder);
    }

    // The check at start sets a damaged store aside and tells where; a store
    // that is missing or whole is left alone and no file is made.
    void checkAtStart()
    {
        const QString folder = QFileInfo(Platform::profileStorePath()).absolutePath();
        removeDamagedCopies(folder);
        QCOMPARE(Platform::checkProfileStore().outcome, Platform::ProfileCheck::Fine);
        QVERIFY(!QFileInfo::exists(Platform::profileStorePath()));

        QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("A (TrueType)"), fontFileNamed(QStringLiteral("a.ttf"))));
        const QByteArray whole = contents(Platform::profileStorePath());
        QCOMPARE(Platform::checkProfileStore().outcome, Platform::ProfileCheck::Fine);
        QCOMPARE(contents(Platform::profileStorePath()), whole);

        QVERIFY(overwrite(Platform::profileStorePath(), QByteArray("\x89PNG not a store")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is damaged")));
        const Platform::ProfileCheck check = Platform::checkProfileStore();
        QCOMPARE(check.outcome, Platform::ProfileCheck::SetAside);
        QVERIFY(!check.reason.isEmpty());
        QCOMPARE(QFileInfo(check.keptAs).absolutePath(), folder);
        QCOMPARE(contents(check.keptAs), QByteArray("\x89PNG not a store"));
        QVERIFY(!QFileInfo::exists(Platform::profileStorePath()));
        QCOMPARE(Platform::checkProfileStore().outcome, Platform::ProfileCheck::Fine);
        removeDamagedCopies(folder);
    }

    // A store that exists but cannot be read is neither replaced nor moved:
    // every write fails and it stays as it was.
    void storeThatCannotBeReadIsNotReplaced_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("no read permission") << "permission";
        QTest::newRow("a folder in its place") << "folder";
    }

    void storeThatCannotBeReadIsNotReplaced()
    {
        QFETCH(QString, how);
        const QString path = Platform::profileStorePath();
        const QString folder = QFileInfo(path).absolutePath();
        removeDamagedCopies(folder);
        QByteArray before;
        if (how == QLatin1String("permission")) {
            // Root reads a file whatever its permission bits say.
            if (::geteuid() == 0)
                QSKIP("root reads files without read permission");
            QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("A (TrueType)"), fontFileNamed(QStringLiteral("a.ttf"))));
            before = contents(path);
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        } else {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        }
        auto restore = qScopeGuard([&] {
            if (how == QLatin1String("permission"))
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            else
                QDir(path).removeRecursively();
        });

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read .*it is not written")));
        QVERIFY(!writeEntry(QStringLiteral("fonts"), QStringLiteral("B (TrueType)"), fontFileNamed(QStringLiteral("b.ttf"))));
        // A group of changes, a removal among them, as a run writes them.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read .*it is not written")));
        QVERIFY(!Quillary::ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("B (TrueType)"), QStringLiteral("b.ttf")},
                                                                                     {QStringLiteral("A (TrueType)"), QString()}})
                     .ok());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read")));
        const Platform::ProfileCheck check = Platform::checkProfileStore();
        QCOMPARE(check.outcome, Platform::ProfileCheck::Unreadable);
        QVERIFY(!check.reason.isEmpty());
        QVERIFY(Platform::profileSection(QStringLiteral("fonts")).isEmpty());
        QCOMPARE(damagedCopies(folder), QStringList());
        restore.dismiss();
        if (how == QLatin1String("permission")) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(contents(path), before);
        } else {
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
            QVERIFY(QDir(path).removeRecursively());
        }
    }

    // The store's entries first, then one entry per font file fontconfig lists;
    // a file the store already names is not listed twice, and two files of one
    // full name both stay.
    void installedFontEntries()
    {
        const QString user = Sandbox::userFontsDir();
        QVERIFY(!copyInto(debianFont(QStringLiteral("LiberationSans-Regular.ttf")), user).isEmpty());
        QVERIFY(!copyInto(debianFont(QStringLiteral("DejaVuSans.ttf")), user, QStringLiteral("SecondDejaVu.ttf")).isEmpty());
        QVERIFY(!copyInto(debianFont(QStringLiteral("Cantarell-Regular.otf")), user).isEmpty());
        QVERIFY(Platform::refreshFontCache());
        QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("Stored Liberation (TrueType)"),
                           QStringLiteral("LiberationSans-Regular.ttf")));
        // An entry of a file gone, as an earlier version may have left it.
        QVERIFY(writeStoreEntries(QStringLiteral("fonts"), {{QStringLiteral("Gone (TrueType)"), QStringLiteral("gone.ttf")}}));

        const Entries expected = {
            {QStringLiteral("Gone (TrueType)"), QStringLiteral("gone.ttf")},
            {QStringLiteral("Stored Liberation (TrueType)"), QStringLiteral("LiberationSans-Regular.ttf")},
            {QStringLiteral("Cantarell Regular (TrueType)"), user + QStringLiteral("/Cantarell-Regular.otf")},
            {QStringLiteral("DejaVu Sans (TrueType)"), user + QStringLiteral("/SecondDejaVu.ttf")},
            {QStringLiteral("DejaVu Sans (TrueType) #2"), Sandbox::systemFontsDir() + QStringLiteral("/DejaVuSans.ttf")},
        };
        QCOMPARE(Platform::installedFontEntries(), expected);
    }

    // A file that a store entry names is not listed again by fontconfig's
    // path for it, whichever way either reaches it: a bare name or a path, a
    // link or a folder reached through a link. A hard link is a file of its
    // own, as is a copy.
    void installedFontEntriesKnowLinks_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("listed");
        const QString user = Sandbox::userFontsDir();
        const QString elsewhere = Sandbox::path(QStringLiteral("elsewhere"));
        const QString linkedFolder = Sandbox::path(QStringLiteral("linked-fonts"));
        const QStringList all{"Copy.ttf", "Hard.ttf", "Link.ttf", "Real.ttf", "ToOutside.ttf"};
        const QStringList notReal{"Copy.ttf", "Hard.ttf", "ToOutside.ttf"};
        const QStringList notOutside{"Copy.ttf", "Hard.ttf", "Link.ttf", "Real.ttf"};
        QTest::newRow("bare name of the file") << QStringLiteral("Real.ttf") << notReal;
        QTest::newRow("bare name of a link to it") << QStringLiteral("Link.ttf") << notReal;
        QTest::newRow("its path") << user + QStringLiteral("/Real.ttf") << notReal;
        QTest::newRow("its path through a linked folder") << linkedFolder + QStringLiteral("/Real.ttf") << notReal;
        QTest::newRow("a link elsewhere to it") << elsewhere + QStringLiteral("/ToReal.ttf") << notReal;
        QTest::newRow("path of a link to it") << user + QStringLiteral("/Link.ttf") << notReal;
        QTest::newRow("bare name of a link that leads out") << QStringLiteral("ToOutside.ttf") << notOutside;
        QTest::newRow("path of the file it leads to") << elsewhere + QStringLiteral("/Outside.ttf") << notOutside;
        QTest::newRow("a hard link") << QStringLiteral("Hard.ttf")
                                     << QStringList{"Copy.ttf", "Link.ttf", "Real.ttf", "ToOutside.ttf"};
        QTest::newRow("a copy") << QStringLiteral("Copy.ttf")
                                << QStringList{"Hard.ttf", "Link.ttf", "Real.ttf", "ToOutside.ttf"};
        QTest::newRow("a broken link") << QStringLiteral("Broken.ttf") << all;
        QTest::newRow("a file that is not there") << QStringLiteral("gone.ttf") << all;
        QTest::newRow("a path that is not there") << elsewhere + QStringLiteral("/gone.ttf") << all;
    }

    void installedFontEntriesKnowLinks()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, listed);
        const QString user = Sandbox::userFontsDir();
        const QString elsewhere = Sandbox::path(QStringLiteral("elsewhere"));
        const QString linkedFolder = Sandbox::path(QStringLiteral("linked-fonts"));
        QDir(elsewhere).removeRecursively();
        QVERIFY(QDir().mkpath(elsewhere));
        QFile::remove(linkedFolder);
        QVERIFY(QFile::link(user, linkedFolder));
        const QString real = copyInto(debianFont(QStringLiteral("LiberationSans-Regular.ttf")), user, QStringLiteral("Real.ttf"));
        const QString outside = copyInto(debianFont(QStringLiteral("DejaVuSerif.ttf")), elsewhere, QStringLiteral("Outside.ttf"));
        QVERIFY(!real.isEmpty() && !outside.isEmpty());
        QVERIFY(!copyInto(real, user, QStringLiteral("Copy.ttf")).isEmpty());
        QCOMPARE(::link(QFile::encodeName(real).constData(), QFile::encodeName(user + QStringLiteral("/Hard.ttf")).constData()), 0);
        QVERIFY(QFile::link(QStringLiteral("Real.ttf"), user + QStringLiteral("/Link.ttf")));
        QVERIFY(QFile::link(outside, user + QStringLiteral("/ToOutside.ttf")));
        // A broken link is no entry of QDir's: the folder's emptying leaves it.
        ::unlink(QFile::encodeName(user + QStringLiteral("/Broken.ttf")).constData());
        QVERIFY(QFile::link(user + QStringLiteral("/gone.ttf"), user + QStringLiteral("/Broken.ttf")));
        QVERIFY(QFile::link(real, elsewhere + QStringLiteral("/ToReal.ttf")));
        QVERIFY(Platform::refreshFontCache());
        // Written as an earlier version may have: the program's writes drop
        // the entries of files gone.
        QVERIFY(writeStoreEntries(QStringLiteral("fonts"), {{QStringLiteral("Stored (TrueType)"), value}}));

        int fromStore = -1;
        const Entries entries = Platform::installedFontEntries(&fromStore);
        QCOMPARE(fromStore, 1);
        QCOMPARE(entries.value(0), qMakePair(QStringLiteral("Stored (TrueType)"), value));
        QStringList names;
        for (qsizetype i = fromStore; i < entries.size(); ++i) {
            if (QFileInfo(entries.at(i).second).absolutePath() == user)
                names << QFileInfo(entries.at(i).second).fileName();
        }
        names.sort();
        QCOMPARE(names, listed);
        // The font of the system folder is listed whatever the store names.
        QCOMPARE(entries.count(qMakePair(QStringLiteral("DejaVu Sans (TrueType)"),
                                         Sandbox::systemFontsDir() + QStringLiteral("/DejaVuSans.ttf"))),
                 1);
    }

    // The per-file notice only marks the cache stale; the refresh rescans the
    // system font folders and writes fontconfig's cache.
    void refreshFontCache()
    {
        const QString user = Sandbox::userFontsDir();
        QVERIFY(Platform::refreshFontCache());
        QCOMPARE(cachedFilesOf(user), QStringList());

        const QString font = copyInto(debianFont(QStringLiteral("LiberationSerif-Bold.ttf")), user);
        QVERIFY(!font.isEmpty());
        Platform::markFontsChanged();
        QVERIFY(Platform::fontsChangedPending());
        QCOMPARE(cachedFilesOf(user), QStringList());

        QVERIFY(Platform::refreshFontCache());
        QVERIFY(!Platform::fontsChangedPending());
        QCOMPARE(cachedFilesOf(user), QStringList{font});

        QVERIFY(QFile::remove(font));
        QVERIFY(Platform::refreshFontCache());
        QCOMPARE(cachedFilesOf(user), QStringList());
    }

    void refreshSeesSubfolders()
    {
        const QString sub = Sandbox::userFontsDir() + QStringLiteral("/nested");
        QVERIFY(QDir().mkpath(sub));
        QVERIFY(Platform::refreshFontCache());
        const QString font = copyInto(debianFont(QStringLiteral("LiberationMono-Regular.ttf")), sub);
        // The folder's time stamp tells fontconfig that its cache is out of date.
        struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(sub).constData(), times, 0), 0);
        QVERIFY(Platform::refreshFontCache());
        QCOMPARE(cachedFilesOf(sub), QStringList{font});
    }

    // Another program rewrites the store twice within one tick of the
    // clock, at the same size; the second file may take the first one's
    // inode back. This program still reads what the other wrote last.
    void storeRewrittenElsewhereIsReadAgain()
    {
        const QByteArray store = QFile::encodeName(Platform::profileStorePath());
        const auto rewrite = [&store](const QByteArray &value) {
            const QByteArray text = "{\n    \"fonts\": {\n        \"Key (TrueType)\": \"" + value + "\"\n    }\n}\n";
            const QByteArray fresh = store + ".other";
            const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            return ::close(fd) == 0 && written && ::rename(fresh.constData(), store.constData()) == 0;
        };
        int sameInode = 0;
        QVERIFY(writeEntry(QStringLiteral("fonts"), QStringLiteral("Key (TrueType)"), fontFileNamed(QStringLiteral("100000"))));
        for (int round = 0; round < 100; ++round) {
            const QByteArray first = QByteArray::number(200000 + round);
            QVERIFY(rewrite(first));
            QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).value(0).second, QString::fromLatin1(first));
            struct stat before;
            QCOMPARE(::stat(store.constData(), &before), 0);
            const QByteArray last = QByteArray::number(400000 + round);
            QVERIFY(rewrite(QByteArray::number(300000 + round)));
            QVERIFY(rewrite(last));
            struct stat after;
            QCOMPARE(::stat(store.constData(), &after), 0);
            sameInode += after.st_ino == before.st_ino ? 1 : 0;
            QCOMPARE(Platform::profileSection(QStringLiteral("fonts")).value(0).second, QString::fromLatin1(last));
        }
        qDebug() << "rounds where the store came back on its inode:" << sameInode;
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
