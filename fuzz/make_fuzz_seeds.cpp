// Writes small crafted sfnt files into the folder given as the argument:
// the fuzzers' first corpus.
#include "tests/app/collection/sfntbuilder.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace QuillaryTest;

int main(int argc, char *argv[])
{
    // Exit code 2 is for wrong usage, 1 for a file that could not be written, and 0 for success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent folders. Its result is not checked; a folder that cannot
    // be made shows up below as a failed open.
    QDir().mkpath(folder);

    // A string offset and a length far past the end of these small files, so readers must bound
    // their reads.
    NameEntry far = macName("Far Name");
    far.offset = 40000;
    NameEntry longLength = macName(QByteArray(300, 'L'));
    longLength.length = 40000;
    QByteArray truncatedDirectory = sfntFile({{"head", QByteArray(8, '\0')}, {"name", nameTable({macName("X")})}}, 5);
    // Cuts the file five bytes before the end of a two-entry table directory (a 12-byte header and
    // 16 bytes per entry).
    truncatedDirectory.truncate(12 + 16 * 2 - 5);
    QByteArray truncatedRecords = fontWithNames({macName("First"), macName("Second"), macName("Third")});
    // Drops the last 30 bytes, so the file ends before all the data it describes.
    truncatedRecords.truncate(truncatedRecords.size() - 30);

    const QList<QPair<const char *, QByteArray>> seeds = {
        {"plain", fontWithNames({macName("Plain Regular")})},
        {"two-mac-names", fontWithNames({macName("First Name", 0), macName("Second Name", 11)})},
        {"long-name", fontWithNames({macName(QByteArray(300, 'A'))})},
        {"zero-byte", fontWithNames({macName(QByteArray("Zero\0Byte", 9))})},
        {"mac-roman", fontWithNames({macName("Caf\x8e \xa5 \xdb")})},
        {"far-offset", fontWithNames({far})},
        {"long-length", fontWithNames({longLength})},
        {"behind-40", fontWithNames({macName("Hidden")}, 40)},
        {"at-40", fontWithNames({macName("Visible")}, 39)},
        {"windows-only", fontWithNames({windowsName(QStringLiteral("Windows Only"))})},
        {"windows-languages", fontWithNames({windowsName(QStringLiteral("Deutsch"), 0x0407),
                                             windowsName(QStringLiteral("British"), 0x0809),
                                             windowsName(QStringLiteral("American"), 0x0409)})},
        {"eleven-bytes", QByteArray(11, '\1')},
        {"truncated-directory", truncatedDirectory},
        {"truncated-records", truncatedRecords},
        {"collection", collectionFile({fontWithNames({macName("First Face")}), fontWithNames({macName("Second Face")})})},
        {"family-records", fontWithNames({macName("Family", 0, 1), windowsName(QStringLiteral("Famille"), 0x040C, 1),
                                          windowsName(QStringLiteral("Typo"), 0x0409, 16),
                                          windowsName(QStringLiteral("WWS"), 0x0409, 21)})},
        {"shared-directory", sharedDirectoryCollection(fontWithNames(familyRecords(6, 3)), 8)},
    };
    // Each seed becomes "<label>.ttf" in the folder, for example "plain.ttf".
    for (const auto &seed : seeds) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(seed.first) + QStringLiteral(".ttf"));
        // A short write counts as a failure just as a failed open does, and stops before the
        // remaining seeds.
        if (!file.open(QIODevice::WriteOnly) || file.write(seed.second) != seed.second.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
