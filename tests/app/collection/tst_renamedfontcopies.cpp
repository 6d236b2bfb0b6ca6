#include "app/collection/renamedfontcopies.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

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
