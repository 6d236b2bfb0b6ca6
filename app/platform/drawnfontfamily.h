#pragma once

#include <QString>

namespace Quillary {

// The installed family whose font fontconfig draws for a family name: the
// name itself for an installed family, another for a generic name such as
// "Sans Serif" or for a family that is not installed.
class DrawnFontFamily
{
public:
    DrawnFontFamily() = delete;

    // The first family name of the font that fontconfig's current
    // configuration matches to the family, or "" when it matches none.
    static QString of(const QString &family);
};

} // namespace Quillary
