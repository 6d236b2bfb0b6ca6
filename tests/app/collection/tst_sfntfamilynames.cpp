/*
 * Checks SfntFamilyNames, which reads the family names of sfnt fonts and collections and builds
 * renamed copies, against what fontconfig's fc-scan reads from the same bytes. Real font files
 * show that the families read match fc-scan's, and that a renamed copy keeps each face's style,
 * weight, slant and width, its glyph indexes, advances and outlines. Collections are renamed face
 * by face. Fonts built by sfntbuilder's helpers cover name tables over 64 KB, records in different
 * encodings, damaged or non-sfnt input, and crafted collections whose faces all share one table
 * directory.
 */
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
    // Returns an empty array when the file cannot be read.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What fontconfig reads from each font of the file, one line per font:
// its families, then its style, weight, slant and width.
QStringList scanned(const QByteArray &data, QStringList *families)
{
    // The data is written to a temporary folder because fc-scan takes a path. The folder and the
    // file are removed when this function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("font"));
    QFile file(path);
    // A failed write or a scan that takes longer than 60 seconds returns an empty list, which the
    // callers' non-empty and equality checks then reject.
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
        // Each line is "families<TAB>style|weight|slant|width", and fontconfig separates several
        // families with commas. Families are gathered over all faces without duplicates, in the
        // order they are first seen.
        for (const QString &family : line.section(QLatin1Char('\t'), 0, 0).split(QLatin1Char(','))) {
            if (!families->contains(family))
                *families << family;
        }
        faces << line.section(QLatin1Char('\t'), 1);
    }
    return faces;
}

// The name id and text of each record of the font's "name" table that names
// no family, in the records' order.
QList<QPair<quint32, QByteArray>> otherRecords(const QByteArray &font)
{
    // sfnt stores its integers big-endian. u16 and u32 read them at a byte offset.
    const auto u16 = [&font](qsizetype at) { return quint32(quint8(font[at])) << 8 | quint8(font[at + 1]); };
    const auto u32 = [&](qsizetype at) { return u16(at) << 16 | u16(at + 2); };
    QList<QPair<quint32, QByteArray>> records;
    // The offset table holds its table count at byte 4 and 16-byte directory entries from byte 12,
    // each with its tag first and its table offset at +8. Only a lone font, not a collection, is
    // read this way.
    for (quint32 table = 0; table < u16(4); ++table) {
        const qsizetype entry = 12 + 16 * qsizetype(table);
        if (font.mid(entry, 4) != "name")
            continue;
        const qsizetype start = u32(entry + 8);
        // The name table holds its record count at +2, its string storage offset at +4, and
        // 12-byte records from +6, each with its name id at +6, its length at +8 and its offset at
        // +10.
        const qsizetype storage = start + u16(start + 4);
        for (quint32 i = 0; i < u16(start + 2); ++i) {
            const qsizetype record = start + 6 + 12 * qsizetype(i);
            const quint32 nameId = u16(record + 6);
            // Name ids 1, 16 and 21 are the family, typographic family and WWS family records, so
            // every other record is kept for comparison.
            if (nameId != 1 && nameId != 16 && nameId != 21)
                records.append({nameId, font.mid(storage + u16(record + 10), u16(record + 8))});
        }
    }
    return records;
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
        // A missing system font fails the row, naming the file.
        const QString path = QuillaryTest::debianFont(file);
        QVERIFY2(!path.isEmpty(), qPrintable(file));
        const QByteArray original = fileBytes(path);
        QStringList families;
        const QStringList styles = scanned(original, &families);
        QVERIFY(!styles.isEmpty());
        QStringList read = SfntFamilyNames::of(original);
        // Both lists are sorted because the reader and fc-scan need not list families in the same
        // order.
        read.sort();
        families.sort();
        QCOMPARE(read, families);

        const QString renamed = QStringLiteral("Quillary Test Fämily");
        // The second name is ASCII. namesEachRecordAsItsEncodingCan shows it is written into
        // records whose encoding cannot hold the first.
        const QByteArray copy = SfntFamilyNames::renamed(original, renamed, QStringLiteral("Quillary Test Family"));
        QVERIFY(!copy.isEmpty());
        QStringList renamedFamilies;
        // Every font keeps its style, weight, slant and width.
        QCOMPARE(scanned(copy, &renamedFamilies), styles);
        QCOMPARE(renamedFamilies, QStringList{renamed});
        // Every face of the copy, collections included, now reads as the one new family.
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

    // A collection's faces each take the family given for them, as
    // fontconfig reads them, face by face; the outlines stay each face's.
    void namesEachFaceOfACollectionApart()
    {
        const QByteArray original = fileBytes(QuillaryTest::debianFont(QStringLiteral("wqy-microhei.ttc")));
        QStringList families;
        const QStringList styles = scanned(original, &families);
        QCOMPARE(styles.size(), 2);
        // The reader returns one family list per face, in the collection's face order.
        QCOMPARE(SfntFamilyNames::ofFaces(original).size(), 2);
        QVERIFY(SfntFamilyNames::ofFaces(original).at(1).contains(QStringLiteral("WenQuanYi Micro Hei Mono")));
        // One pair per face. As the single-name rows above show, the first name of each pair is
        // the one that gets read back.
        const QByteArray copy = SfntFamilyNames::renamed(
            original, {{QStringLiteral("Fäce One"), QStringLiteral("Face One")}, {QStringLiteral("Face Two"), QStringLiteral("Face Two")}});
        QVERIFY(!copy.isEmpty());
        QCOMPARE(SfntFamilyNames::ofFaces(copy),
                 QList<QStringList>({{QStringLiteral("Fäce One")}, {QStringLiteral("Face Two")}}));
        QStringList renamedFamilies;
        QCOMPARE(scanned(copy, &renamedFamilies), styles);
        QCOMPARE(renamedFamilies, QStringList({QStringLiteral("Fäce One"), QStringLiteral("Face Two")}));
        // A face given no family keeps its own.
        const QByteArray firstOnly = SfntFamilyNames::renamed(original, {{QStringLiteral("Face One"), QStringLiteral("Face One")}, {}});
        QCOMPARE(SfntFamilyNames::ofFaces(firstOnly).value(0), QStringList{QStringLiteral("Face One")});
        QCOMPARE(SfntFamilyNames::ofFaces(firstOnly).value(1), SfntFamilyNames::ofFaces(original).value(1));
        // One name for each face, or none.
        QVERIFY(SfntFamilyNames::renamed(original, {{QStringLiteral("Face One"), QStringLiteral("Face One")}}).isEmpty());
    }

    // Only each string's offset must fit in 16 bits: a table whose strings
    // pass 64 KB in all is written anew as long as each string can start
    // within reach, the family records renamed and the other records' text
    // kept.
    void renamesTablesWhoseStringsPass64KB_data()
    {
        using namespace QuillaryTest;
        QTest::addColumn<QByteArray>("font");
        // The family record plus 30 records of 2001 or 2002 bytes and one of 10000 bytes give 6 +
        // 60050 + 10000 = 70056 bytes of strings, which is past 65535, while the last string
        // starts at 60056.
        QList<NameEntry> inOrder{windowsName(QStringLiteral("Big"), 0x0409, 1)};
        for (int i = 0; i < 30; ++i)
            inOrder << NameEntry{3, 1, 0x0409, quint16(300 + i), QByteArray(2000, char('a' + i % 26)) + QByteArray::number(i), -1, -1};
        inOrder << NameEntry{3, 1, 0x0409, 400, QByteArray(10000, 'z'), -1, -1};
        QTest::newRow("in the records' order") << fontWithNames(inOrder);
        // The longest string named first, though it lies last.
        QList<NameEntry> longestFirst;
        // Offsets are set explicitly to the running total, so the strings keep their storage order
        // when the last record, the 10000-byte one, is moved to the front of the record list.
        qint64 at = 0;
        for (const NameEntry &entry : std::as_const(inOrder)) {
            longestFirst << entry;
            longestFirst.last().offset = at;
            at += entry.text.size();
        }
        longestFirst.prepend(longestFirst.takeLast());
        QTest::newRow("the longest string first") << fontWithNames(longestFirst);
    }

    void renamesTablesWhoseStringsPass64KB()
    {
        QFETCH(QByteArray, font);
        QCOMPARE(SfntFamilyNames::of(font), QStringList{QStringLiteral("Big")});
        const QByteArray copy = SfntFamilyNames::renamed(font, QStringLiteral("Bigger Name"), QStringLiteral("Bigger Name"));
        QVERIFY(!copy.isEmpty());
        QCOMPARE(SfntFamilyNames::of(copy), QStringList{QStringLiteral("Bigger Name")});
        QList<QPair<quint32, QByteArray>> before = otherRecords(font);
        // There are 30 filler records and the 10000-byte one, besides the family record.
        QCOMPARE(before.size(), 31);
        // The non-family records must keep their ids, texts and order in the rewritten table.
        QCOMPARE(otherRecords(copy), before);
    }

    void namesEachRecordAsItsEncodingCan_data()
    {
        using namespace QuillaryTest;
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Mac Roman has "ë", not "ŵ".
        const QString wide = QStringLiteral("Nëŵ");
        // The ASCII name is the one a record whose encoding cannot hold the first name receives.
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
        // A string offset of 60000 points past the table's end, so nothing is read, yet renaming
        // still writes a copy that reads as the new name.
        QTest::newRow("a name past its table")
            << fontWithNames({NameEntry{3, 1, 0x0409, 1, utf16be(QStringLiteral("Far")), -1, 60000}})
            << QStringList{} << QStringList{wide};
        QByteArray truncated = fontWithNames({windowsName(QStringLiteral("Cut"), 0x0409, 1)});
        // Dropping the last 8 bytes cuts the file inside its data, so both reading and renaming
        // give nothing.
        truncated.chop(8);
        QTest::newRow("a file cut short") << truncated << QStringList{} << QStringList{};
        // Data with a different signature is not sfnt, and no copy is produced from it.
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
        // An empty copy is expected exactly when the renamed font should read as no family.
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
