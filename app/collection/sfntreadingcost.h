#pragma once

#include <QByteArray>
#include <QString>

namespace Quillary {

// The work that reading every font of an sfnt file or collection takes
// FreeType and fontconfig, estimated from its tables in time linear in the
// data. Qt reads a font that a program adds under its font database's lock,
// which all text the window lays out takes too: a file whose reading would
// take long (a crafted collection of thousands of fonts that share one table
// directory, a name table of thousands of family records) is not handed to
// it. Fontconfig reads each font of a collection on its own, also where
// fonts share their tables; per font, it looks through the characters of its
// Unicode character map and compares each family, style and full name with
// those it found before (quadratic in those name records).
class SfntReadingCost
{
public:
    SfntReadingCost() = delete;

    struct Estimate
    {
        // In units of about a tenth of a microsecond of fontconfig's reading
        // (measured on crafted fonts; real ones cost less).
        qint64 work = 0;
        qint64 fonts = 0;
        qint64 nameRecords = 0; // the largest name table's
        qint64 characters = 0; // the largest character map's
    };

    // The estimate for the data (an sfnt font or collection, also as WOFF or
    // WOFF2 holds it); work 0 for what is none.
    static Estimate of(const QByteArray &data);
    // Beyond this much work a file is not read: about twice what the largest
    // real collections need (a Noto CJK collection of ten fonts, estimated at
    // about 1,200,000), and about a tenth of a second of fontconfig's reading
    // at most (measured just below it: 180 fonts over one table directory, a
    // million characters, or 1,400 family records).
    static const qint64 limit = qint64(1) << 21;
    // Why the font database would take too long to read the data, or "".
    static QString refusal(const QByteArray &data);
};

} // namespace Quillary
