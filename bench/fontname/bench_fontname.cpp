// The full-name reader over every font file on the machine, against FreeType
// reading the same name record (FT_New_Face + FT_Get_Sfnt_Name) in the same
// run. Prints the number of files, both times and the ratio; fails when the
// reader is not at least 5 times faster.
#include "app/collection/truetypefullname.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <algorithm>
#include <cstdio>

namespace {

const double requiredRatio = 5.0;
// Timed rounds; the loop runs one extra untimed round first, so with 5 the loop makes 6 passes and
// the best of rounds 1 to 5 is kept.
const int rounds = 5;

// Walks each root and its subfolders, following symlinks, for the four font suffixes; a root that
// does not exist adds nothing.
QStringList fontFilesOnTheMachine()
{
    QStringList files;
    const QStringList roots = {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
                               QDir::homePath() + QStringLiteral("/.local/share/fonts"), QDir::homePath() + QStringLiteral("/.fonts")};
    for (const QString &root : roots) {
        QDirIterator it(root, {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc"), QStringLiteral("*.otc")},
                        QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            files << it.next();
    }
    // Sorted so that both readers meet the files in the same order in every round.
    files.sort();
    return files;
}

// The last Macintosh full name of the file's first face, as raw bytes.
QByteArray freeTypeFullName(FT_Library library, const QByteArray &path)
{
    FT_Face face = nullptr;
    // Face index 0 is the first face of a .ttc or .otc; a file FreeType cannot open gives an empty
    // name and counts as not found.
    if (FT_New_Face(library, path.constData(), 0, &face) != 0)
        return QByteArray();
    QByteArray name;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName record;
        // Every record with platform 1 and name ID 4 overwrites the one before, so the last such
        // record in the table wins.
        if (FT_Get_Sfnt_Name(face, i, &record) == 0 && record.platform_id == 1 && record.name_id == 4)
            name = QByteArray(reinterpret_cast<const char *>(record.string), std::min<int>(record.string_len, 255));
    }
    FT_Done_Face(face);
    return name;
}

} // namespace

int main()
{
    const QStringList files = fontFilesOnTheMachine();
    if (files.isEmpty()) {
        std::fprintf(stderr, "no font files found\n");
        return 1;
    }
    // Paths are encoded once before timing, so the conversion is not charged to FreeType's time.
    QList<QByteArray> encoded;
    for (const QString &file : files)
        encoded << QFile::encodeName(file);

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return 1;

    qint64 readerBest = -1;
    qint64 freeTypeBest = -1;
    int readerNames = 0;
    int freeTypeNames = 0;
    // The first round also brings every file into the page cache for both.
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        int names = 0;
        timer.start();
        for (const QString &file : files)
            names += Quillary::readTrueTypeFullName(file).isEmpty() ? 0 : 1;
        const qint64 reader = timer.nsecsElapsed();
        readerNames = names;

        names = 0;
        timer.restart();
        for (const QByteArray &file : encoded)
            names += freeTypeFullName(library, file).isEmpty() ? 0 : 1;
        const qint64 freeType = timer.nsecsElapsed();
        freeTypeNames = names;

        // The warm-up round fills the cache but is not counted.
        if (round == 0)
            continue;
        // A value below zero means no round is recorded yet, so the first counted round is taken
        // as is; after that the smaller time wins.
        readerBest = readerBest < 0 ? reader : std::min(readerBest, reader);
        freeTypeBest = freeTypeBest < 0 ? freeType : std::min(freeTypeBest, freeType);
    }
    FT_Done_FreeType(library);

    // The reader's time is floored at 1 ns so the division cannot be by zero; with FreeType at 50
    // ms and the reader at 8 ms the ratio is 6.25, which passes.
    const double ratio = double(freeTypeBest) / double(std::max<qint64>(readerBest, 1));
    std::printf("font files:           %lld\n", static_cast<long long>(files.size()));
    std::printf("names found:          reader %d, FreeType %d\n", readerNames, freeTypeNames);
    std::printf("full-name reader:     %.2f ms (best of %d)\n", double(readerBest) / 1e6, rounds);
    std::printf("FreeType:             %.2f ms (best of %d)\n", double(freeTypeBest) / 1e6, rounds);
    std::printf("ratio FreeType/reader: %.1f (required: at least %.0f)\n", ratio, requiredRatio);
    // Equal name counts are required as well, so a faster reader that finds fewer names still
    // fails.
    if (readerNames != freeTypeNames) {
        std::printf("FAIL: the two read different numbers of names\n");
        return 1;
    }
    if (ratio < requiredRatio) {
        std::printf("FAIL: the reader is less than %.0f times faster than FreeType\n", requiredRatio);
        return 1;
    }
    return 0;
}
