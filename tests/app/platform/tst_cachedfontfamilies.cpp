#include "app/collection/applicationfonts.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/fonts.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/cachedfontfamilies.h"

#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fontconfig/fontconfig.h>

using Quillary::CachedFontFamilies;
using Quillary::Fonts;
using Quillary::WindowsFontRegistry;

// Every Debian font file is installed (copied into the sandbox's user fonts
// folder) and in fontconfig's cache before the program reads it. Copies, not
// links: the cache takes a file whose status changed since it was read for a
// new font, and another program linking the system's files (a backup) changes
// theirs at any time.
class TestCachedFontFamilies : public QObject
{
    Q_OBJECT

private:
    QStringList installed;

    // The family the font database gives when it parses the file itself.
    static QString parsedFamily(const QString &file)
    {
        const int id = QFontDatabase::addApplicationFont(file);
        const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
        QFontDatabase::removeApplicationFont(id);
        return family;
    }

    // The first family of every application font, by id (ids count up from 0
    // while none is removed).
    // Takes out the fonts that earlier loads left in the font database.
    static void dropKeptFonts()
    {
        Quillary::ApplicationFonts::startAfresh();
    }

    static QStringList applicationFonts()
    {
        QStringList families;
        for (int id = 0;; ++id) {
            const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
            if (family.isEmpty())
                return families;
            families << family;
        }
    }

    // The files the family's row lists (its tooltip); none without a row.
    static QStringList filesOf(const Fonts &fonts, const QString &family)
    {
        const int row = fonts.families().indexOf(family);
        return row < 0 ? QStringList() : fonts.index(row, 0).data(Qt::ToolTipRole).toString().split(QLatin1Char('\n'));
    }

    static bool loadInstalled(Fonts &fonts)
    {
        QSignalSpy done(&fonts, &Fonts::loadingFontsComplete);
        fonts.loadInstalled(1);
        return done.count() == 1 || done.wait(120000);
    }

private slots:
    void initTestCase()
    {
        const QString userFonts = QuillaryTest::Sandbox::userFontsDir();
        QDirIterator it(QStringLiteral("/usr/share/fonts"),
                        {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList debian;
        while (it.hasNext())
            debian << it.next();
        debian.sort();
        QVERIFY(debian.size() > 100);
        for (const QString &file : std::as_const(debian)) {
            const QString name = QFileInfo(file).fileName();
            QVERIFY2(!QFileInfo::exists(userFonts + QLatin1Char('/') + name), qPrintable(name));
            const QString copy = QuillaryTest::copyInto(file, userFonts);
            QVERIFY2(!copy.isEmpty(), qPrintable(file));
            installed << copy;
        }
        // fontconfig's own tool writes the cache, as it does on the user's machine.
        QProcess cache;
        cache.start(QStringLiteral("fc-cache"), {userFonts});
        QVERIFY(cache.waitForFinished(300000));
        QCOMPARE(cache.exitCode(), 0);
        // This process read its configuration before the fonts were there.
        QVERIFY(FcInitReinitialize());
    }

    void installedCollectionAddsNoFontTheDatabaseHas()
    {
        Fonts fonts;
        QVERIFY(loadInstalled(fonts));
        QVERIFY(fonts.families().size() > 50);
        // Not one application font for a file the cache holds (the sandbox's
        // copy of DejaVu Sans included: it was there when the font database
        // filled, though written after the program started).
        QCOMPARE(applicationFonts(), QStringList());
    }

    void familiesFromTheCacheAreTheParsedOnes()
    {
        QStringList differing;
        for (const QString &file : std::as_const(installed)) {
            const QString cached = CachedFontFamilies::familyOf(file);
            const QString parsed = parsedFamily(file);
            if (cached.isEmpty() || cached != parsed)
                differing << QStringLiteral("%1: cache \"%2\", parse \"%3\"").arg(file, cached, parsed);
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1Char('\n'))));
    }

    void installedRowsAreThoseOfTheParse()
    {
        Fonts fonts;
        QSignalSpy processed(&fonts, &Fonts::fontProcessed);
        QVERIFY(loadInstalled(fonts));
        // What parsing every installed file, in the collection's file order, gives.
        const QStringList paths = WindowsFontRegistry::installedFontPaths();
        QStringList families;
        QMap<QString, QStringList> files;
        for (const QString &path : paths) {
            const QString family = parsedFamily(path);
            if (family.isEmpty())
                continue;
            if (!files.contains(family))
                families << family;
            files[family] << path;
        }
        QCOMPARE(processed.count(), paths.size());
        QCOMPARE(fonts.families(), families);
        for (int row = 0; row < fonts.rowCount(); ++row)
            QCOMPARE(fonts.index(row, 0).data(Qt::ToolTipRole).toString(), files.value(families.at(row)).join(QLatin1Char('\n')));
    }

    void fontInstalledDuringTheSessionIsAdded()
    {
        // A file that the font database has not seen: a copy written now.
        const QString late = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("Cantarell-Bold.otf")),
                                                    QuillaryTest::Sandbox::userFontsDir(), QStringLiteral("late-cantarell.otf"));
        QVERIFY(!late.isEmpty());
        QVERIFY(CachedFontFamilies::familyOf(late).isEmpty());
        dropKeptFonts();
        Fonts fonts;
        QVERIFY(loadInstalled(fonts));
        QVERIFY(filesOf(fonts, QStringLiteral("Cantarell")).contains(late));
        // It is an application font, so previews can show it.
        QCOMPARE(applicationFonts(), QStringList({"Cantarell"}));
    }

    // An install over an installed file of the same name: the cache's family
    // is the replaced font's, so the file the program wrote is parsed.
    void fontInstalledOverACachedFileIsParsed()
    {
        const QString target = QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationSans-Regular.ttf");
        QCOMPARE(CachedFontFamilies::familyOf(target), QStringLiteral("Liberation Sans"));
        QTemporaryDir source;
        QVERIFY(source.isValid());
        const QString replacement = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("Cantarell-Bold.otf")),
                                                           source.path(), QStringLiteral("LiberationSans-Regular.ttf"));
        QVERIFY(!replacement.isEmpty());
        QCOMPARE(Quillary::installFontFile(replacement), replacement);
        QVERIFY(CachedFontFamilies::familyOf(target).isEmpty());

        dropKeptFonts();
        Fonts fonts;
        QVERIFY(loadInstalled(fonts));
        QVERIFY(filesOf(fonts, QStringLiteral("Cantarell")).contains(target));
        QVERIFY(!filesOf(fonts, QStringLiteral("Liberation Sans")).contains(target));
        // Parsed as an application font; the late copy of another test, when
        // that ran first, holds the same bytes and shares it.
        QCOMPARE(applicationFonts(), QStringList({"Cantarell"}));
    }

    // Another program (another copy of this one) puts a new font in place of
    // an installed file, as an install does: written aside, then renamed over
    // it. The cache still describes the old font, so the file is parsed.
    void fontPutInPlaceByAnotherProgramIsParsed()
    {
        const QString target = QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationSerif-Regular.ttf");
        QCOMPARE(CachedFontFamilies::familyOf(target), QStringLiteral("Liberation Serif"));
        const QString aside = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("Cantarell-Bold.otf")),
                                                     QuillaryTest::Sandbox::userFontsDir(), QStringLiteral(".incoming.part"));
        QVERIFY(!aside.isEmpty());
        QVERIFY(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(target).constData()) == 0);
        QVERIFY(CachedFontFamilies::familyOf(target).isEmpty());
        // Files of the folder that did not change keep the cache's family.
        QCOMPARE(CachedFontFamilies::familyOf(QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationMono-Regular.ttf")),
                 QStringLiteral("Liberation Mono"));

        dropKeptFonts();
        Fonts fonts;
        QVERIFY(loadInstalled(fonts));
        QVERIFY(filesOf(fonts, QStringLiteral("Cantarell")).contains(target));
    }
};

QUILLARY_TEST_MAIN(TestCachedFontFamilies)
#include "tst_cachedfontfamilies.moc"
