#include "app/collection/sfntfamilynames.h"
#include "sfntbuilder.h"
#include "testsandbox.h"

#include <QFile>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>

using Quillary::SfntFamilyNames;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What fontconfig reads from each font of the file, one line per font:
// its families, then its style, weight, slant and width.
QStringList scanned(const QByteArray &data, QStringList *families)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("font"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    file.close();
    QProcess scan;
    scan.start(QStringLiteral("fc-scan"),
               {QStringLiteral("--format"), QStringLiteral("%{family}\t%{style}|%{weight}|%{slant}|%{width}\n"), path});
    if (!scan.waitForFinished(60000))
        return {};
    QStringList faces;
    const QStringList lines = QString::fromUtf8(scan.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        for (const QString &family : line.section(QLatin1Char('\t'), 0, 0).split(QLatin1Char(','))) {
            if (!families->contains(family))
                *families << family;
        }
        faces << line.section(QLatin1Char('\t'), 1);
    }
    return faces;
}

} // namespace

class TestSfntFamilyNames : public QObject
{
    Q_OBJECT

private slots:
    void readsAndRenamesWhatFontconfigReads_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("TrueType") << "DejaVuSans.ttf";
        QTest::newRow("two families, two styles") << "DejaVuSansCondensed-Bold.ttf";
        QTest::newRow("CFF outlines") << "Cantarell-Bold.otf";
        QTest::newRow("a collection with localized families") << "wqy-microhei.ttc";
        QTest::newRow("Noto") << "NotoSans-Bold.ttf";
    }

    void readsAndRenamesWhatFontconfigReads()
    {
        QFETCH(QString, file);
        const QString path = QuillaryTest::debianFont(file);
        QVERIFY2(!path.isEmpty(), qPrintable(file));
        const QByteArray original = fileBytes(path);
        QStringList families;
        const QStringList styles = scanned(original, &families);
        QVERIFY(!styles.isEmpty());
        QStringList read = SfntFamilyNames::of(original);
        read.sort();
        families.sort();
        QCOMPARE(read, families);

        const QString renamed = QStringLiteral("Quillary Test Fämily");
        const QByteArray copy = SfntFamilyNames::renamed(original, renamed, QStringLiteral("Quillary Test Family"));
        QVERIFY(!copy.isEmpty());
        QStringList renamedFamilies;
        // Every font keeps its style, weight, slant and width.
        QCOMPARE(scanned(copy, &renamedFamilies), styles);
        QCOMPARE(renamedFamilies, QStringList{renamed});
        QCOMPARE(SfntFamilyNames::of(copy), QStringList{renamed});
        // The outlines are the original's.
        const QRawFont before(original, 40);
        const QRawFont after(copy, 40);
        QVERIFY(before.isValid() && after.isValid());
        const QString text = QStringLiteral("Rag");
        const QList<quint32> glyphs = before.glyphIndexesForString(text);
        QCOMPARE(after.glyphIndexesForString(text), glyphs);
        QCOMPARE(after.advancesForGlyphIndexes(glyphs), before.advancesForGlyphIndexes(glyphs));
        QCOMPARE(after.pathForGlyph(glyphs.value(0)), before.pathForGlyph(glyphs.value(0)));
    }

    void namesEachRecordAsItsEncodingCan_data()
    {
        using namespace QuillaryTest;
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Mac Roman has "ë", not "ŵ".
        const QString wide = QStringLiteral("Nëŵ");
        const QString ascii = QStringLiteral("New Q1");
        QTest::newRow("Macintosh Roman and Windows records")
            << fontWithNames({macName("Caf\x8E", 0, 1), windowsName(QStringLiteral("Café"), 0x0409, 16),
                              windowsName(QStringLiteral("Café Text"), 0x0409, 4)})
            << QStringList{"Café"} << QStringList{ascii, wide};
        QTest::newRow("a family of every kind, and a full name that stays")
            << fontWithNames({windowsName(QStringLiteral("One"), 0x0409, 1), windowsName(QStringLiteral("Two"), 0x0409, 16),
                              windowsName(QStringLiteral("Three"), 0x0409, 21), windowsName(QStringLiteral("Four"), 0x0409, 4)})
            << QStringList{"One", "Two", "Three"} << QStringList{wide};
        QTest::newRow("a collection") << collectionFile({fontWithNames({windowsName(QStringLiteral("A"), 0x0409, 1)}),
                                                         fontWithNames({windowsName(QStringLiteral("B"), 0x0409, 1)})})
                                      << QStringList{"A", "B"} << QStringList{wide};
        QTest::newRow("a name past its table")
            << fontWithNames({NameEntry{3, 1, 0x0409, 1, utf16be(QStringLiteral("Far")), -1, 60000}})
            << QStringList{} << QStringList{wide};
        QByteArray truncated = fontWithNames({windowsName(QStringLiteral("Cut"), 0x0409, 1)});
        truncated.chop(8);
        QTest::newRow("a file cut short") << truncated << QStringList{} << QStringList{};
        QTest::newRow("no sfnt") << QByteArray("wOFF\0\1\0\0 and more", 17) << QStringList{} << QStringList{};
        QTest::newRow("nothing") << QByteArray() << QStringList{} << QStringList{};
    }

    void namesEachRecordAsItsEncodingCan()
    {
        QFETCH(QByteArray, font);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QCOMPARE(SfntFamilyNames::of(font), before);
        const QByteArray copy = SfntFamilyNames::renamed(font, QStringLiteral("Nëŵ"), QStringLiteral("New Q1"));
        QCOMPARE(copy.isEmpty(), after.isEmpty());
        QCOMPARE(SfntFamilyNames::of(copy), after);
    }

    // Crafted files whose names the old reader read again for each font
    // that shares them, looking each family up in a list: read once each.
    void readsCraftedCollectionsOnce_data()
    {
        using namespace QuillaryTest;
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<QStringList>("families");
        QStringList crafted;
        for (int i = 0; i < 1500; ++i)
            crafted << QStringLiteral("Crafted Family %1").arg(i);
        const QByteArray names = fontWithNames(familyRecords(5400, 1500));
        QTest::newRow("many fonts over one directory, many family records")
            << sharedDirectoryCollection(names, 4096) << crafted;
        QTest::newRow("many family records") << names << crafted;
        QByteArray self = sharedDirectoryCollection(names, 4096);
        for (int i = 0; i < 4096; ++i)
            putU32(self, 12 + 4 * i, 0);
        QTest::newRow("a directory that points at itself") << self << QStringList();
        QByteArray past = sharedDirectoryCollection(names, 4096);
        for (int t = 0; t < 2; ++t)
            putU32(past, 12 + 4 * 4096 + 12 + 16 * t + 8, quint32(past.size() - 2));
        QTest::newRow("tables past the end of the file") << past << QStringList();
    }

    void readsCraftedCollectionsOnce()
    {
        QFETCH(QByteArray, font);
        QFETCH(QStringList, families);
        QCOMPARE(SfntFamilyNames::of(font), families);
    }
};

QUILLARY_TEST_MAIN(TestSfntFamilyNames)
#include "tst_sfntfamilynames.moc"
