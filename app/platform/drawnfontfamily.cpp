/*
 * Asks fontconfig which installed family it would draw for a name: a pattern holding only that
 * family goes through the configuration's substitutions and defaults, then the best match's first
 * family name is returned, or "" when nothing matches.
 */
#include "app/platform/drawnfontfamily.h"

#include <QByteArray>

#include <fontconfig/fontconfig.h>

namespace Quillary {

QString DrawnFontFamily::of(const QString &family)
{
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return QString();
    const QByteArray name = family.toUtf8();
    // An empty name adds no family, so the match rests on the configuration's defaults alone.
    if (!name.isEmpty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    // As a font is looked up for drawing: the configuration's aliases, then
    // the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return QString();
    QString drawn;
    FcChar8 *value = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
        drawn = QString::fromUtf8(reinterpret_cast<const char *>(value));
    FcPatternDestroy(match);
    return drawn;
}

} // namespace Quillary
