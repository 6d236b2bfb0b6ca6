#include "app/collection/renamedfontcopies.h"
#include "testsandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using Quillary::RenamedFontCopies;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint64 inodeOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

// True where the path names anything, a link to nothing too.
bool entryExists(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Seconds since the entry (a link's own) was last modified; -1 where it is not.
qint64 secondsSinceModified(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return qint64(::time(nullptr)) - qint64(info.st_mtime);
}

// Sets the entry's modification time (a link's own) that many seconds back.
bool age(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// An empty cache folder of the data row's own under the sandbox's folder of
// that name, until the returned guard goes: a process looks through each
// cache folder once.
auto ownCacheFolder(const QString &name)
{
    const QByteArray home = qgetenv("XDG_CACHE_HOME");
    const QString cache = QuillaryTest::Sandbox::path(name + QLatin1Char('/') + QLatin1String(QTest::currentDataTag()));
    QDir(cache).removeRecursively();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    return qScopeGuard([home] { qputenv("XDG_CACHE_HOME", home); });
}

} // namespace

class TestRenamedFontCopies : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        QDir(RenamedFontCopies::folder()).removeRecursively();
    }

    void copiesLieInTheCacheFolder()
    {
        QCOMPARE(RenamedFontCopies::folder(), QuillaryTest::Sandbox::path(QStringLiteral("cache/quillary/renamed-fonts")));
    }

    // A copy is written once and used again only while it holds exactly the
    // bytes wanted: one cut short or changed (a kill, a full disk, another
    // program) is written anew, never used.
    void keepsOnlyWholeCopies_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("whole") << "";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("empty") << "empty";
        QTest::newRow("one byte changed") << "changed";
        QTest::newRow("longer") << "longer";
    }

    void keepsOnlyWholeCopies()
    {
        QFETCH(QString, damage);
        const QByteArray font = fileBytes(QuillaryTest::debianFont(QStringLiteral("DejaVuSans.ttf")));
        QVERIFY(!font.isEmpty());
        QString error;
        const QString path = RenamedFontCopies::keep(font, QStringLiteral("ttf"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QCOMPARE(QFileInfo(path).absolutePath(), RenamedFontCopies::folder());
        QCOMPARE(fileBytes(path), font);
        const quint64 first = inodeOf(path);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (damage == QLatin1String("cut"))
                QVERIFY(file.resize(font.size() / 2));
            else if (damage == QLatin1String("empty"))
                QVERIFY(file.resize(0));
            else if (damage == QLatin1String("changed"))
                QVERIFY(file.seek(font.size() / 3) && file.write("\x7F", 1) == 1);
            else if (damage == QLatin1String("longer"))
                QVERIFY(file.seek(font.size()) && file.write("\0", 1) == 1);
        }
        QCOMPARE(RenamedFontCopies::keep(font, QStringLiteral("ttf"), &error), path);
        QCOMPARE(fileBytes(path), font);
        // Reused as it was, or put in place anew.
        QCOMPARE(inodeOf(path) == first, damage.isEmpty());
        // Nothing else is left in the folder.
        QCOMPARE(QDir(RenamedFontCopies::folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
    }

    // A run killed while it wrote a copy leaves its temporary file behind:
    // the first copy a later run keeps clears it away, once it is clearly
    // stale, and so are whole copies that no run used for a month. Another
    // running copy may be writing its own temporary meanwhile, and whole
    // copies are shared: those stay, and so does anything that is no regular
    // file. The rows: the entry's name, what it is, its age in seconds, and
    // whether it stays.
    void staleFilesGoWhenACopyIsKept_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("stays");
        const QString hash = QString::fromLatin1(QCryptographicHash::hash("another font", QCryptographicHash::Sha256).toHex());
        const QString temporary = QLatin1Char('.') + hash + QStringLiteral(".ttf.a1B2c3.part");
        const QString earlierTemporary = hash + QStringLiteral(".ttf.a1B2c3");
        const int twoHours = 2 * 60 * 60;
        QTest::newRow("a killed run's temporary") << temporary << "file" << twoHours << false;
        QTest::newRow("a temporary of a killed earlier version") << earlierTemporary << "file" << twoHours << false;
        QTest::newRow("another copy writing its temporary") << temporary << "file" << 0 << true;
        QTest::newRow("another copy of an earlier version writing") << earlierTemporary << "file" << 0 << true;
        const int days = 24 * 60 * 60;
        QTest::newRow("a whole copy") << hash + QStringLiteral(".ttf") << "file" << twoHours << true;
        QTest::newRow("a copy used four weeks ago") << hash + QStringLiteral(".ttf") << "file" << 28 * days << true;
        QTest::newRow("a copy unused for a month") << hash + QStringLiteral(".otf") << "file" << 31 * days << false;
        QTest::newRow("a link named like a copy") << hash + QStringLiteral(".ttf") << "link" << 31 * days << true;
        QTest::newRow("a link named like a temporary") << temporary << "link" << twoHours << true;
        QTest::newRow("a folder named like a temporary") << temporary << "folder" << twoHours << true;
    }

    void staleFilesGoWhenACopyIsKept()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, ageSeconds);
        QFETCH(bool, stays);
        const auto restore = ownCacheFolder(QStringLiteral("sweep"));
        QVERIFY(QDir().mkpath(RenamedFontCopies::folder()));
        const QString entry = RenamedFontCopies::folder() + QLatin1Char('/') + name;
        // What a link leads to, outside the cache folder.
        const QString target = QuillaryTest::Sandbox::path(QStringLiteral("sweep/target.ttf"));
        if (kind == QLatin1String("file")) {
            QFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("part of a font") > 0);
        } else if (kind == QLatin1String("link")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("a font elsewhere") > 0);
            file.close();
            QVERIFY(age(target, ageSeconds));
            QVERIFY(QFile::link(target, entry));
        } else {
            QVERIFY(QDir().mkpath(entry));
        }
        QVERIFY(age(entry, ageSeconds));

        const QByteArray font = fileBytes(QuillaryTest::debianFont(QStringLiteral("DejaVuSans.ttf")));
        QVERIFY(!font.isEmpty());
        QString error;
        const QString path = RenamedFontCopies::keep(font, QStringLiteral("ttf"), &error);
        QVERIFY2(!path.isEmpty(), qPrintable(error));
        QCOMPARE(fileBytes(path), font);
        QCOMPARE(entryExists(entry), stays);
        if (kind == QLatin1String("link"))
            QCOMPARE(fileBytes(target), QByteArray("a font elsewhere"));
        // Nothing else is in the folder: the copy's own temporary is gone.
        QStringList expected{QFileInfo(path).fileName()};
        if (stays)
            expected << name;
        expected.sort();
        QStringList left = QDir(RenamedFontCopies::folder())
                               .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, expected);
    }

    // A copy that a run uses is marked used, so that another run's sweep a
    // month on leaves it; a link at a copy's name is never followed, neither
    // to read nor to mark what it leads to.
    void usingACopyMarksOnlyItUsed_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("the copy") << false;
        QTest::newRow("a link at the copy's name") << true;
    }

    void usingACopyMarksOnlyItUsed()
    {
        QFETCH(bool, link);
        const auto restore = ownCacheFolder(QStringLiteral("used"));
        const QByteArray font = fileBytes(QuillaryTest::debianFont(QStringLiteral("DejaVuSans.ttf")));
        QVERIFY(!font.isEmpty());
        QVERIFY(QDir().mkpath(RenamedFontCopies::folder()));
        const QString copy = RenamedFontCopies::folder() + QLatin1Char('/')
                             + QString::fromLatin1(QCryptographicHash::hash(font, QCryptographicHash::Sha256).toHex())
                             + QStringLiteral(".ttf");
        // Twenty days unused: the sweep leaves it, the use marks it.
        const int twentyDays = 20 * 24 * 60 * 60;
        const QString target = QuillaryTest::Sandbox::path(QStringLiteral("used/elsewhere.ttf"));
        {
            QFile file(link ? target : copy);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(font) == font.size());
        }
        if (link) {
            QVERIFY(age(target, twentyDays));
            QVERIFY(QFile::link(target, copy));
        }
        QVERIFY(age(copy, twentyDays));

        QString error;
        const QString path = RenamedFontCopies::keep(font, QStringLiteral("ttf"), &error);
        QCOMPARE(path, copy);
        QCOMPARE(fileBytes(path), font);
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QVERIFY2(secondsSinceModified(path) < 60, qPrintable(QString::number(secondsSinceModified(path))));
        if (link) {
            // What the link led to is as it was.
            QVERIFY(secondsSinceModified(target) >= twentyDays);
            QCOMPARE(fileBytes(target), font);
        }
    }

    void aCacheFolderThatCannotBeMadeGivesNoCopy()
    {
        const QByteArray home = qgetenv("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([home] { qputenv("XDG_CACHE_HOME", home); });
        // A file where the cache folder should be.
        const QString blocked = QuillaryTest::Sandbox::path(QStringLiteral("blocked-cache"));
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(blocked));
        QString error;
        QCOMPARE(RenamedFontCopies::keep(QByteArray("font"), QStringLiteral("ttf"), &error), QString());
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(blocked).isFile());
    }

    void namesTellCopiesApart()
    {
        const QByteArray dejaVu = fileBytes(QuillaryTest::debianFont(QStringLiteral("DejaVuSans.ttf")));
        const QByteArray other = dejaVu + QByteArray(4, '\0');
        const QString family = RenamedFontCopies::familyFor(QStringLiteral("DejaVu Sans"), dejaVu);
        QVERIFY2(QRegularExpression(QStringLiteral("^DejaVu Sans Q[0-9A-F]{10}$")).match(family).hasMatch(), qPrintable(family));
        QCOMPARE(RenamedFontCopies::familyFor(QStringLiteral("DejaVu Sans"), dejaVu), family);
        QVERIFY(RenamedFontCopies::familyFor(QStringLiteral("DejaVu Sans"), other) != family);
        QCOMPARE(RenamedFontCopies::asciiFamilyFor(QStringLiteral("DejaVu Sans"), dejaVu), family);
        QCOMPARE(RenamedFontCopies::asciiFamilyFor(QStringLiteral("文泉驿 Micro"), dejaVu), QStringLiteral("Micro ") + family.right(11));
        QCOMPARE(RenamedFontCopies::asciiFamilyFor(QStringLiteral("文泉驿"), dejaVu), QStringLiteral("Font ") + family.right(11));
    }

    void firstFamilyIsTheOneQtLists_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("one family") << "Cantarell-Bold.otf";
        QTest::newRow("two families") << "DejaVuSansCondensed-Bold.ttf";
        QTest::newRow("a collection") << "wqy-microhei.ttc";
    }

    void firstFamilyIsTheOneQtLists()
    {
        QFETCH(QString, file);
        const QString path = QuillaryTest::debianFont(file);
        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY(id >= 0);
        const QString listed = QFontDatabase::applicationFontFamilies(id).value(0);
        QFontDatabase::removeApplicationFont(id);
        QCOMPARE(RenamedFontCopies::firstFamilyOf(fileBytes(path)), listed);
    }
};

QUILLARY_TEST_MAIN(TestRenamedFontCopies)
#include "tst_renamedfontcopies.moc"
