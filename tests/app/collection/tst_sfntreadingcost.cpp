/*
 * Checks SfntReadingCost. It estimates the work of reading a font file's fonts, name records and
 * characters, and it refuses a file whose estimated work passes a limit. Installed fonts must all
 * be accepted with work under an eighth of the limit, and a WOFF wrapper must cost exactly what
 * its font costs. Crafted collections, name tables and character maps must be refused or accepted
 * as each data row says. For every row, a non-empty refusal() and of().work above limit must
 * agree, so both entry points give one verdict.
 */
#include "app/collection/sfntreadingcost.h"
#include "sfntbuilder.h"
#include "testsandbox.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using Quillary::SfntReadingCost;

namespace {

// Returns an empty array when the file cannot be opened, which callers catch with isEmpty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A character map of one format 13 subtable (Windows, UCS-4) that maps
// every code point from 0x20 on, `count` of them, to glyph 1.
QByteArray manyCharacters(quint32 count)
{
    using namespace QuillaryTest;
    QByteArray map;
    // A cmap header with version 0 and one subtable, then one encoding record for platform 3,
    // encoding 10, whose subtable offset is set below to 12, just past these 12 bytes.
    appendU16(map, 0);
    appendU16(map, 1);
    appendU16(map, 3);
    appendU16(map, 10);
    map.append(4, '\0');
    putU32(map, 8, 12);
    // Format 13 and a reserved field, then 24 zero bytes for length, language, group count and one
    // 12-byte group, which the putU32 calls fill in.
    appendU16(map, 13);
    appendU16(map, 0);
    map.append(12 + 12, '\0');
    // The subtable runs 28 bytes, from offset 12 to the end at 40, and its single group sits at
    // 28.
    putU32(map, 16, 28);
    putU32(map, 24, 1);
    putU32(map, 28, 0x20);
    // For count 0x110000 - 0x20 = 1114080 the group ends at 0x10FFFF, the last code point.
    putU32(map, 32, 0x20 + count - 1);
    putU32(map, 36, 1);
    return map;
}

} // namespace

class TestSfntReadingCost : public QObject
{
    Q_OBJECT

private slots:
    // Every real font is read, the largest collections too.
    void realFontsAreRead()
    {
        const QStringList fonts = QuillaryTest::debianFonts();
        // Over 100 files keeps a machine without the font packages from passing with nothing read.
        QVERIFY(fonts.size() > 100);
        for (const QString &path : fonts) {
            const QByteArray data = fileBytes(path);
            QVERIFY2(!data.isEmpty(), qPrintable(path));
            QVERIFY2(SfntReadingCost::refusal(data).isEmpty(), qPrintable(path));
            // An eighth of the limit leaves wide headroom between ordinary fonts and refusal.
            QVERIFY2(SfntReadingCost::of(data).work < SfntReadingCost::limit / 8, qPrintable(path));
        }
        const QByteArray microHei = fileBytes(QuillaryTest::debianFont(QStringLiteral("wqy-microhei.ttc")));
        // The estimate counts both fonts of this collection.
        QCOMPARE(SfntReadingCost::of(microHei).fonts, 2);
    }

    // FreeType unpacks a WOFF file into the font it holds, which fontconfig
    // then reads as it reads that font.
    void wrappedFontsCostWhatTheyHold()
    {
        QFile file(QuillaryTest::debianFont(QStringLiteral("DejaVuSansMono.ttf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray font = file.readAll();
        const SfntReadingCost::Estimate plain = SfntReadingCost::of(font);
        QVERIFY(plain.work > 0);
        const SfntReadingCost::Estimate wrapped = SfntReadingCost::of(QuillaryTest::woffFile(font));
        QCOMPARE(wrapped.work, plain.work);
        QCOMPARE(wrapped.nameRecords, plain.nameRecords);
        QCOMPARE(wrapped.characters, plain.characters);
    }

    void craftedFiles_data()
    {
        using namespace QuillaryTest;
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("reason");
        const QByteArray mono = fileBytes(debianFont(QStringLiteral("DejaVuSansMono.ttf")));
        QVERIFY(!mono.isEmpty());
        // The mono font with a name table of 5400 family records, reused alone, in a collection
        // and as WOFF.
        const QByteArray names = withTable(mono, "name", nameTable(familyRecords(5400, 1500)));
        QTest::newRow("many fonts over one directory, many family records")
            << sharedDirectoryCollection(names, 4096) << true << "(4096 fonts)";
        QTest::newRow("many fonts over one directory") << sharedDirectoryCollection(mono, 4096) << true << "(4096 fonts)";
        // 300 fonts over one directory are refused and 16 are not, which brackets where the limit
        // falls for this font.
        QTest::newRow("a few hundred fonts over one directory")
            << sharedDirectoryCollection(mono, 300) << true << "(300 fonts, ";
        QTest::newRow("sixteen fonts over one directory") << sharedDirectoryCollection(mono, 16) << false << "";
        QTest::newRow("many family records") << names << true << "(1 font, 5400 name records";
        QTest::newRow("a thousand family records")
            << withTable(mono, "name", nameTable(familyRecords(1000, 1000))) << false << "";
        QTest::newRow("a character map of every code point")
            << withTable(mono, "cmap", manyCharacters(0x110000 - 0x20)) << true << "1114080 characters";
        QTest::newRow("a character map of every code point, twice over")
            << sharedDirectoryCollection(withTable(mono, "cmap", manyCharacters(0x110000 - 0x20)), 2) << true
            << "(2 fonts";
        QTest::newRow("a CJK font's characters") << withTable(mono, "cmap", manyCharacters(50000)) << false << "";
        // Tables past the end of the file are no work: FreeType takes none.
        QByteArray past = sharedDirectoryCollection(names, 200);
        // The shared directory follows the 12-byte collection header and 200 four-byte offsets;
        // its table count is the big-endian 16-bit field at its offset 4.
        const int directory = 12 + 4 * 200;
        const int tables = (quint8(past[directory + 4]) << 8) | quint8(past[directory + 5]);
        // Each 16-byte table record's offset field, at +8, is pointed two bytes before the end of
        // the file.
        for (int t = 0; t < tables; ++t)
            putU32(past, directory + 12 + 16 * t + 8, quint32(past.size() - 2));
        QTest::newRow("tables past the end of the file") << past << false << "";
        // A collection tag, a version and a font count of 0xFFFFFFFF, reported as 4294967295
        // fonts, in 12 bytes with no room for any offset.
        QTest::newRow("too many fonts for their offsets") << QByteArray("ttcf\0\1\0\0\xff\xff\xff\xff", 12) << true
                                                           << "(4294967295 fonts)";
        QByteArray self = sharedDirectoryCollection(mono, 4096);
        // Every font offset is zeroed, so each font's directory would be read at the collection
        // header itself.
        for (int i = 0; i < 4096; ++i)
            putU32(self, 12 + 4 * i, 0);
        QTest::newRow("a directory that points at itself") << self << true << "(4096 fonts)";
        QTest::newRow("many family records, as WOFF") << QuillaryTest::woffFile(names) << true << "(1 font, 5400 name records";
        QTest::newRow("a real font as WOFF") << QuillaryTest::woffFile(mono) << false << "";
        QTest::newRow("no sfnt") << QByteArray("wOFF\0\1\0\0 and more", 17) << false << "";
        QTest::newRow("nothing") << QByteArray() << false << "";
    }

    void craftedFiles()
    {
        QFETCH(QByteArray, font);
        QFETCH(bool, refused);
        QFETCH(QString, reason);
        const QString refusal = SfntReadingCost::refusal(font);
        QCOMPARE(!refusal.isEmpty(), refused);
        QCOMPARE(SfntReadingCost::of(font).work > SfntReadingCost::limit, refused);
        // An accepted row has an empty reason, which any string contains, so only refused rows
        // really test the text.
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));
        if (refused)
            QVERIFY2(refusal.startsWith(QStringLiteral("reading it would hold the font database too long")),
                     qPrintable(refusal));
    }
};

QUILLARY_TEST_MAIN(TestSfntReadingCost)
#include "tst_sfntreadingcost.moc"
