#pragma once

#include <QHash>
#include <QString>

namespace Quillary {

// The first family of each font file as fontconfig's own cache holds it: the
// family of the file's first face, exactly as the font database reads it when
// it parses the file itself. The installed collection names its rows from here
// instead of parsing every installed file again at each start.
class CachedFontFamilies
{
public:
    CachedFontFamilies() = delete;

    // The family of the file's first face as the cache holds it (read once per
    // process, at the first call, from the configuration the program's font
    // database fills from), or "" when the cache does not hold the file or
    // the file changed since the cache was read (an install over it, by this
    // or another copy of the program): the font database has not seen that
    // file. changedFolders, when given, keeps what was found of each
    // folder, so a caller asking for many files looks at each folder once.
    static QString familyOf(const QString &path, QHash<QString, bool> *changedFolders = nullptr);

    // Takes the families now where no caller did yet: before fontconfig's
    // configuration is read afresh (ApplicationFonts::endLoad), so that they
    // stay those of the reading that Qt's font database was filled from at
    // the start.
    static void keepFirstReading();

    // Reads the families from the cache of fontconfig's current configuration:
    // file -> family of face 0 (its first named family, in the cache's order).
    static QHash<QString, QString> read();
};

} // namespace Quillary
