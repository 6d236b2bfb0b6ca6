#include "app/platform/cachedfontfamilies.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <fontconfig/fontconfig.h>

namespace Quillary {

namespace {

// The names of the font files the program wrote into a fonts folder during
// the session: what the cache says of a file of that name may be another font.
QMutex writtenMutex;
QSet<QString> writtenNames;

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

const QHash<QString, QString> &snapshot()
{
    // Thread-safe once: load tasks of the pool ask from their own threads.
    static const QHash<QString, QString> families = CachedFontFamilies::read();
    return families;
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

QString CachedFontFamilies::familyOf(const QString &path)
{
    const QHash<QString, QString> &families = snapshot();
    const auto found = families.constFind(path);
    if (found == families.constEnd())
        return QString();
    // A file the program wrote during the session (an install over an
    // installed file) may hold another font than the one the cache describes.
    // Known from the installs themselves: no file is looked at here.
    {
        QMutexLocker locker(&writtenMutex);
        if (!writtenNames.isEmpty() && writtenNames.contains(fileNameOf(path)))
            return QString();
    }
    return found.value();
}

void CachedFontFamilies::forget(const QString &path)
{
    QMutexLocker locker(&writtenMutex);
    writtenNames.insert(fileNameOf(path));
}

} // namespace Quillary
