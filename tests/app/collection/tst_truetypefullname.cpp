/*
 * Tests the readers of a TrueType or OpenType file's full name, one result from Macintosh records
 * and one from Windows records, reading from memory and from a path. Crafted files built with the
 * sfnt builder cover string and table bounds, collections, Mac Roman decoding and Windows language
 * preference. Each row is read both from its byte array and from a file written into the sandbox.
 * The readers are then compared, font by font, with what FreeType returns for the installed fonts,
 * with iconv decoding Mac Roman apart from the reader's own table.
 */
#include "app/collection/truetypefullname.h"
#include "fifoguard.h"
#include "sfntbuilder.h"
#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <iconv.h>

using namespace QuillaryTest;

namespace {

// Offset of the "name" table as the file's table record gives it.
int nameTableOffset(const QByteArray &font, int record)
{
    // Skips the 12-byte sfnt header to the 16-byte table record numbered `record` and reads the
    // big-endian 32-bit offset at +8 in it.
    const auto *p = reinterpret_cast<const unsigned char *>(font.constData()) + 12 + 16 * record + 8;
    return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

QString writeFont(const QString &name, const QByteArray &bytes)
{
    const QString path = Sandbox::path(QStringLiteral("work/") + name + QStringLiteral(".ttf"));
    QFile file(path);
    // An empty path means the open failed or the write came up short, and the caller verifies the
    // path is non-empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Mac Roman through the C library's converter, independent of the reader's table.
QString macRomanByIconv(const QByteArray &bytes)
{
    // A failed open or conversion returns a marker text, so the comparison fails visibly instead
    // of matching an empty name.
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QStringLiteral("<no iconv>");
    QByteArray in = bytes;
    // Mac Roman maps into the Basic Multilingual Plane, where UTF-8 needs at most three bytes a
    // character, so four per byte plus four always suffices for one iconv call.
    QByteArray out(in.size() * 4 + 4, '\0');
    char *inp = in.data();
    char *outp = out.data();
    size_t inLeft = size_t(in.size());
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return QStringLiteral("<iconv failed>");
    // The converted length is the buffer size minus the space iconv left unused.
    return QString::fromUtf8(out.constData(), qsizetype(out.size() - qsizetype(outLeft)));
}

// Every TrueType collection under /usr/share/fonts, sorted.
QStringList debianCollections()
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttc")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorted so collections are visited in a stable order.
    files.sort();
    return files;
}

struct FreeTypeNames
{
    // The defaults stay when FreeType cannot open the file, and a false isSfnt makes the caller
    // skip it.
    bool isSfnt = false;
    bool hasMac = false;
    QString mac;
    QString windows;
};

// The two names as FreeType reads the same records: the last Macintosh full
// name (up to a zero byte, at most 255 bytes), and the Windows full name
// preferring US English, then another English, then the first.
FreeTypeNames freeTypeNames(FT_Library library, const QString &path)
{
    FreeTypeNames names;
    FT_Face face = nullptr;
    if (FT_New_Face(library, QFile::encodeName(path).constData(), 0, &face) != 0)
        return names;
    names.isSfnt = FT_IS_SFNT(face);
    // Ranks are 0 for US English, 1 for another English and 2 for any other language, so starting
    // at 3 lets the first usable Windows name of any rank be taken.
    int bestRank = 3;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        // Only full names (name id 4) count, and a record FreeType cannot fetch is skipped.
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != 4)
            continue;
        if (name.platform_id == 1) {
            // At most 255 bytes, then cut at the first zero byte.
            QByteArray bytes(reinterpret_cast<const char *>(name.string), qMin<int>(name.string_len, 255));
            const int zero = int(bytes.indexOf('\0'));
            if (zero >= 0)
                bytes.truncate(zero);
            names.hasMac = true;
            // Each Macintosh record overwrites the one before, so the last in the table wins.
            names.mac = macRomanByIconv(bytes);
        } else if (name.platform_id == 3 && (name.encoding_id == 0 || name.encoding_id == 1 || name.encoding_id == 10)) {
            // The low ten bits of a Windows language id give the primary language, 0x09 being
            // English: 0x0409 ranks 0, 0x0809 ranks 1 and 0x0407 ranks 2.
            const int rank = name.language_id == 0x0409 ? 0 : (name.language_id & 0x3FF) == 0x09 ? 1 : 2;
            // An equal rank does not replace the name already held, so of two US English names the
            // earlier stays, as the "Later" entry checks.
            if (rank >= bestRank)
                continue;
            QString text;
            // Big-endian UTF-16 units from at most 510 bytes (255 units). The test b + 1 < length
            // drops a trailing odd byte, so a 5-byte string yields two units.
            for (FT_UInt b = 0; b + 1 < qMin<FT_UInt>(name.string_len, 510); b += 2) {
                const char16_t unit = char16_t((name.string[b] << 8) | name.string[b + 1]);
                if (unit == 0)
                    break;
                text.append(QChar(unit));
            }
            // An empty string leaves bestRank alone, so a later non-empty name of the same rank
            // can still be taken.
            if (!text.isEmpty()) {
                names.windows = text;
                bestRank = rank;
            }
        }
    }
    FT_Done_Face(face);
    return names;
}

} // namespace

class TestTrueTypeFullName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void craftedFiles_data()
    {
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("windows");

        QTest::newRow("one Macintosh name") << fontWithNames({macName("Plain Regular")}) << "Plain Regular" << "";
        QTest::newRow("two Macintosh names: the last wins")
            << fontWithNames({macName("First Name", 0), macName("Family", 0, 1), macName("Second Name", 11)})
            << "Second Name" << "";
        QTest::newRow("only Windows names") << fontWithNames({windowsName(QStringLiteral("Windows Only"))}) << ""
                                             << "Windows Only";
        QTest::newRow("both platforms")
            << fontWithNames({windowsName(QStringLiteral("Win Name")), macName("Mac Name")}) << "Mac Name" << "Win Name";
        QTest::newRow("300-byte name cut to 255") << fontWithNames({macName(QByteArray(300, 'A'))}) << QString(255, u'A')
                                                  << "";
        QTest::newRow("a zero byte ends the name") << fontWithNames({macName(QByteArray("Zero\0Byte", 9))}) << "Zero" << "";
        // Each high byte must decode through Mac Roman to the characters of the expected string,
        // not to its Latin-1 value.
        QTest::newRow("Mac Roman, not Latin-1") << fontWithNames({macName("Caf\x8e \xa5 \xdb \xd0")})
                                                << QStringLiteral("Café • € –") << "";

        NameEntry far = macName("Far Name");
        far.offset = 40000;
        // Offsets of 32768 and 40000 do not fit a signed 16-bit value, and both strings must still
        // be found.
        QTest::newRow("string offset of 40000") << fontWithNames({far}) << "Far Name" << "";
        NameEntry atBoundary = macName("Boundary");
        atBoundary.offset = 32768;
        QTest::newRow("string offset of 32768") << fontWithNames({atBoundary}) << "Boundary" << "";
        NameEntry longLength = macName(QByteArray(300, 'L'));
        longLength.length = 40000;
        // A declared length of 40000 still yields only 255 characters.
        QTest::newRow("length of 40000 capped") << fontWithNames({longLength}) << QString(255, u'L') << "";
        NameEntry pastEnd = macName("Cut");
        pastEnd.length = 200;
        // The declared length of 200 runs past the end of the file, and the name read is still
        // just "Cut".
        QTest::newRow("string running past the end of the file") << fontWithNames({pastEnd}) << "Cut" << "";

        // By these two rows, table records are searched up to the 40th: a name table at index 39
        // is found and one at index 40 is not.
        QTest::newRow("name table is the 40th record") << fontWithNames({macName("Visible")}, 39) << "Visible" << "";
        QTest::newRow("name table behind the 40th record") << fontWithNames({macName("Hidden")}, 40) << "" << "";
        QTest::newRow("no name table") << sfntFile({{"head", QByteArray(54, '\0')}}) << "" << "";
        QTest::newRow("no tables") << sfntFile({}) << "" << "";
        QTest::newRow("empty file") << QByteArray() << "" << "";
        // Eleven bytes are one short of the 12-byte sfnt header.
        QTest::newRow("file of 11 bytes") << QByteArray(11, '\1') << "" << "";

        QByteArray truncatedDirectory = sfntFile({{"head", QByteArray(8, '\0')}, {"name", nameTable({macName("X")})}});
        // Cutting at 12 + 16 + 10 keeps the header, the first table record and 10 bytes of the
        // second.
        truncatedDirectory.truncate(12 + 16 + 10);
        QTest::newRow("file ends inside the table directory") << truncatedDirectory << "" << "";

        QByteArray moreDeclared = fontWithNames({macName("Declared")});
        // The table count at offset 4 is raised to 7, though fewer records follow, and the name
        // table is still found among them.
        putU16(moreDeclared, 4, 7);
        QTest::newRow("more tables declared than present") << moreDeclared << "Declared" << "";

        QByteArray countPastEnd = fontWithNames({macName("One"), macName("Two")});
        // The name table's record count, at its offset 2, becomes 60000. The two real records are
        // still read, and the last Macintosh name, "Two", is kept.
        putU16(countPastEnd, nameTableOffset(countPastEnd, 1) + 2, 60000);
        QTest::newRow("name count running past the end keeps what was found") << countPastEnd << "Two" << "";

        QByteArray tableOutside = fontWithNames({macName("Outside")});
        // 12 + 16 + 8 is the offset field of table record 1, where this file's name table is
        // recorded, now pointed far past the end of the file.
        putU32(tableOutside, 12 + 16 + 8, 0xFFFFFFF0u);
        QTest::newRow("name table offset past the end") << tableOutside << "" << "";

        const QByteArray firstFace = fontWithNames({macName("First Face"), windowsName(QStringLiteral("First Windows"))});
        const QByteArray secondFace = fontWithNames({macName("Second Face"), windowsName(QStringLiteral("Second Windows"))}, 3);
        // Only the first font of a collection is read; secondFace's names appear only in the
        // one-font collection.
        QTest::newRow("collection: the first font's names") << collectionFile({firstFace, secondFace}) << "First Face"
                                                             << "First Windows";
        QTest::newRow("collection of one font") << collectionFile({secondFace}) << "Second Face" << "Second Windows";
        QTest::newRow("collection of no fonts") << collectionFile({}) << "" << "";
        QByteArray firstOutside = collectionFile({firstFace});
        // Offset 12 holds the first font's offset, just past the collection tag, version and font
        // count.
        putU32(firstOutside, 12, 0xFFFFFFF0u);
        QTest::newRow("collection whose first font lies past the end") << firstOutside << "" << "";
        QByteArray cutCollection = collectionFile({firstFace});
        // Fourteen bytes end inside the first font's four-byte offset.
        cutCollection.truncate(14);
        QTest::newRow("collection ending inside its header") << cutCollection << "" << "";

        QTest::newRow("Windows: US English preferred")
            << fontWithNames({windowsName(QStringLiteral("Deutsch"), 0x0407), windowsName(QStringLiteral("British"), 0x0809),
                              windowsName(QStringLiteral("American"), 0x0409), windowsName(QStringLiteral("Later"), 0x0409)})
            << "" << "American";
        QTest::newRow("Windows: another English next")
            << fontWithNames({windowsName(QStringLiteral("Deutsch"), 0x0407), windowsName(QStringLiteral("British"), 0x0809)})
            << "" << "British";
        QTest::newRow("Windows: otherwise the first")
            << fontWithNames({windowsName(QStringLiteral("Deutsch"), 0x0407), windowsName(QStringLiteral("Français"), 0x040C)})
            << "" << "Deutsch";
        QTest::newRow("Windows: other name ids ignored")
            << fontWithNames({windowsName(QStringLiteral("Family"), 0x0409, 1), windowsName(QStringLiteral("Full"), 0x0409)})
            << "" << "Full";
        NameEntry oddWindows = windowsName(QStringLiteral("Odd"));
        oddWindows.length = 5;
        QTest::newRow("Windows: odd length drops the half character") << fontWithNames({oddWindows}) << "" << "Od";
    }

    void craftedFiles()
    {
        QFETCH(QByteArray, font);
        QFETCH(QString, mac);
        QFETCH(QString, windows);

        QCOMPARE(Quillary::trueTypeFullNameFromData(font.constData(), std::size_t(font.size())), mac);
        QCOMPARE(Quillary::trueTypeWindowsFullNameFromData(font.constData(), std::size_t(font.size())), windows);

        // The file name is the data tag with spaces turned into underscores and colons removed.
        const QString path = writeFont(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').remove(u':'), font);
        QVERIFY(!path.isEmpty());
        QCOMPARE(Quillary::readTrueTypeFullName(path), mac);
        QCOMPARE(Quillary::readTrueTypeWindowsFullName(path), windows);
    }

    void unreadableFiles()
    {
        // A missing file, an empty path and a folder all give an empty name.
        QCOMPARE(Quillary::readTrueTypeFullName(Sandbox::path(QStringLiteral("work/missing.ttf"))), QString());
        QCOMPARE(Quillary::readTrueTypeFullName(QString()), QString());
        QCOMPARE(Quillary::readTrueTypeFullName(Sandbox::root()), QString());
        QCOMPARE(Quillary::readTrueTypeWindowsFullName(Sandbox::path(QStringLiteral("work/missing.ttf"))), QString());
    }

    // A FIFO, or a link to one, named like a font: the reader returns at once
    // instead of waiting in open() for a writer that never comes.
    void fifosAreNeverOpened_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("FIFO") << false;
        QTest::newRow("link to a FIFO") << true;
    }

    void fifosAreNeverOpened()
    {
        QFETCH(bool, throughLink);
        QVERIFY(QDir().mkpath(Sandbox::path(QStringLiteral("work"))));
        const QString fifo = Sandbox::path(QStringLiteral("work/pipe.ttf"));
        const QString link = Sandbox::path(QStringLiteral("work/link.ttf"));
        // Both paths are removed first because QFile::link fails when the link path already
        // exists.
        QFile::remove(fifo);
        QFile::remove(link);
        QVERIFY(makeFifo(fifo));
        QVERIFY(QFile::link(fifo, link));
        const QString path = throughLink ? link : fifo;
        // Values other than empty make the final comparisons fail if the reads never happened.
        QString mac = QStringLiteral("unread");
        QString windows = QStringLiteral("unread");
        QVERIFY(returnsWithoutWaitingOn(fifo, [&] {
            mac = Quillary::readTrueTypeFullName(path);
            windows = Quillary::readTrueTypeWindowsFullName(path);
        }));
        QCOMPARE(mac, QString());
        QCOMPARE(windows, QString());
    }

    void macRomanTable()
    {
        // Every byte above 0x7F as the C library's converter reads it, except
        // where Apple's current table differs from the C library's older one.
        const QHash<int, char16_t> apple{{0xC6, 0x2206}, {0xF0, 0xF8FF}};
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            const char c = char(byte);
            const QString expected = apple.contains(byte) ? QString(QChar(apple.value(byte))) : macRomanByIconv(QByteArray(1, c));
            QVERIFY2(Quillary::fromMacRoman(&c, 1) == expected, qPrintable(QString::number(byte, 16)));
        }
        // Bytes below 0x80 pass through unchanged.
        QCOMPARE(Quillary::fromMacRoman("Plain", 5), QStringLiteral("Plain"));
    }

    // Every Debian font on the machine, read by the reader and by FreeType.
    void matchesFreeTypeOnDebianFonts()
    {
        QStringList fonts = debianFonts();
        QVERIFY2(fonts.size() > 100, "the Debian font packages are not installed");
        // TrueType collections too (fonts-wqy-microhei ships one): the reader
        // and FreeType both read the first font.
        const QStringList collections = debianCollections();
        QVERIFY2(!collections.isEmpty(), "no TrueType collection installed (fonts-wqy-microhei)");
        fonts << collections;
        FT_Library library = nullptr;
        QCOMPARE(FT_Init_FreeType(&library), 0);
        int withMac = 0;
        int windowsOnly = 0;
        for (const QString &path : fonts) {
            const FreeTypeNames expected = freeTypeNames(library, path);
            // Files that FreeType does not open as sfnt are skipped, not compared.
            if (!expected.isSfnt)
                continue;
            const QString mac = Quillary::readTrueTypeFullName(path);
            QVERIFY2(mac == expected.mac, qPrintable(path + QStringLiteral(": ") + mac + QStringLiteral(" / ") + expected.mac));
            const QString windows = Quillary::readTrueTypeWindowsFullName(path);
            QVERIFY2(windows == expected.windows,
                     qPrintable(path + QStringLiteral(": ") + windows + QStringLiteral(" / ") + expected.windows));
            // Each font counts once: as having a Macintosh name, or else as Windows-only when its
            // Windows name is non-empty.
            if (expected.hasMac)
                ++withMac;
            else if (!expected.windows.isEmpty())
                ++windowsOnly;
        }
        FT_Done_FreeType(library);
        // Both kinds are really there: DejaVu and Liberation carry Macintosh
        // names, Cantarell and most of Noto only Windows ones.
        QVERIFY2(withMac >= 20, qPrintable(QString::number(withMac)));
        QVERIFY2(windowsOnly >= 20, qPrintable(QString::number(windowsOnly)));
    }

    void knownNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("windows");
        QTest::newRow("DejaVu") << "DejaVuSans.ttf" << "DejaVu Sans" << "DejaVu Sans";
        QTest::newRow("Liberation") << "LiberationSans-Regular.ttf" << "Liberation Sans" << "Liberation Sans";
        QTest::newRow("Cantarell, CFF with Windows names only") << "Cantarell-Regular.otf" << "" << "Cantarell Regular";
        QTest::newRow("TrueType collection: its first font") << "wqy-microhei.ttc" << "WenQuanYi Micro Hei"
                                                             << "WenQuanYi Micro Hei";
    }

    void knownNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, mac);
        QFETCH(QString, windows);
        const QString path = debianFont(file);
        QVERIFY2(!path.isEmpty(), qPrintable(file));
        QCOMPARE(Quillary::readTrueTypeFullName(path), mac);
        QCOMPARE(Quillary::readTrueTypeWindowsFullName(path), windows);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestTrueTypeFullName)
#include "tst_truetypefullname.moc"
