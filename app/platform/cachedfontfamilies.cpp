#include "app/platform/cachedfontfamilies.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fontconfig/fontconfig.h>

namespace Quillary {

namespace {

struct Snapshot
{
    // Taken before the read, so a change made while it reads counts as later.
    QDateTime takenAt = QDateTime::currentDateTimeUtc();
    QHash<QString, QString> families = CachedFontFamilies::read();
};

const Snapshot &snapshot()
{
    // Thread-safe once: load tasks of the pool ask from their own threads.
    static const Snapshot cache;
    return cache;
}

bool changedSince(const QString &path, const QDateTime &time)
{
    const QFileInfo info(path);
    return info.lastModified() >= time || info.metadataChangeTime() >= time;
}

} // namespace

QHash<QString, QString> CachedFontFamilies::read()
{
    QHash<QString, QString> families;
    // A reference keeps the configuration alive while its font set is read,
    // even if another thread brings fontconfig up to date meanwhile.
    FcConfig *config = FcConfigReference(nullptr);
    if (!config)
        return families;
    const FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern *pattern = fonts->fonts[i];
        // The file's first face, not a named instance of it (index 0 of a
        // variable font), and not the variable font's own pattern, which the
        // parse does not give.
        int index = 0;
        FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
        FcBool variable = FcFalse;
        FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable);
        FcChar8 *file = nullptr;
        FcChar8 *family = nullptr;
        if (index != 0 || variable || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch
            || FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        families.insert(QFile::decodeName(reinterpret_cast<const char *>(file)),
                        QString::fromUtf8(reinterpret_cast<const char *>(family)));
    }
    FcConfigDestroy(config);
    return families;
}

void CachedFontFamilies::keepFirstReading()
{
    snapshot();
}

QString CachedFontFamilies::familyOf(const QString &path, QHash<QString, bool> *changedFolders)
{
    const Snapshot &cache = snapshot();
    const auto found = cache.families.constFind(path);
    if (found == cache.families.constEnd())
        return QString();
    // A file put in a fonts folder since the cache was read (by another copy
    // of the program, say) may hold another font than the one the cache
    // describes. Putting a file in a folder changes the folder, so only the
    // files of a changed folder are looked at, each folder once per caller.
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    QHash<QString, bool> asked;
    QHash<QString, bool> &folders = changedFolders ? *changedFolders : asked;
    auto known = folders.constFind(folder);
    if (known == folders.constEnd())
        known = folders.insert(folder, changedSince(folder, cache.takenAt));
    const bool folderChanged = known.value();
    if (folderChanged && changedSince(path, cache.takenAt))
        return QString();
    return found.value();
}

} // namespace Quillary
