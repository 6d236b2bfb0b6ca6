#include "app/collection/sfntreadingcost.h"

#include "app/collection/sfntreading.h"

#include <QHash>

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Quillary {

namespace {

using Sfnt::fits;
using Sfnt::u16;
using Sfnt::u32;

// What each font costs before any of its tables: FreeType opens it and
// fontconfig builds its pattern (about half a millisecond).
const qint64 fontWork = 4096;
// Unicode's code points: no character map maps more.
const qint64 codePoints = 0x110000;

const quint32 nameTag = 0x6E616D65; // name
const quint32 cmapTag = 0x636D6170; // cmap
const quint32 fvarTag = 0x66766172; // fvar
const quint32 gsubTag = 0x47535542; // GSUB
const quint32 gposTag = 0x47504F53; // GPOS

struct Table
{
    quint32 offset = 0;
    quint32 length = 0;
};

// The characters that one subtable of a character map maps at most.
qint64 subtableCharacters(const QByteArray &data, quint64 at, quint64 end)
{
    if (at + 2 > end)
        return 0;
    const quint32 format = u16(data, qsizetype(at));
    const auto range = [](quint32 first, quint32 last) -> qint64 {
        return last >= first ? std::min<qint64>(qint64(last) - qint64(first) + 1, codePoints) : 0;
    };
    qint64 characters = 0;
    switch (format) {
    case 0:
        return 256;
    case 2:
    case 8:
        return 0x10000;
    case 4: {
        if (at + 14 > end)
            return 0;
        const quint64 segments = u16(data, qsizetype(at + 6)) / 2;
        if (at + 16 + 4 * segments > end)
            return 0;
        for (quint64 i = 0; i < segments; ++i)
            characters += range(u16(data, qsizetype(at + 16 + 2 * segments + 2 * i)),
                                u16(data, qsizetype(at + 14 + 2 * i)));
        return std::min<qint64>(characters, 0x10000);
    }
    case 6:
        return at + 10 <= end ? qint64(u16(data, qsizetype(at + 8))) : 0;
    case 10:
        return at + 20 <= end ? std::min<qint64>(u32(data, qsizetype(at + 16)), codePoints) : 0;
    case 12:
    case 13: {
        if (at + 16 > end)
            return 0;
        const quint64 groups = std::min<quint64>(u32(data, qsizetype(at + 12)), (end - at - 16) / 12);
        for (quint64 i = 0; i < groups && characters < codePoints; ++i) {
            const qsizetype group = qsizetype(at + 16 + 12 * i);
            characters += range(u32(data, group), u32(data, group + 4));
        }
        return std::min(characters, codePoints);
    }
    default:
        return 0;
    }
}

// Fontconfig walks the Unicode character map that FreeType chooses, and the
// symbol one: the largest of each kind, at most.
qint64 mapCharacters(const QByteArray &data, const Table &table)
{
    const quint64 start = table.offset;
    const quint64 end = start + table.length;
    if (table.length < 4)
        return 0;
    const quint64 count = std::min<quint64>(u16(data, qsizetype(start + 2)), (table.length - 4) / 8);
    qint64 unicode = 0;
    qint64 symbol = 0;
    // Each subtable read once, however many records lead to it.
    QHash<quint32, qint64> read;
    for (quint64 i = 0; i < count; ++i) {
        const qsizetype record = qsizetype(start + 4 + 8 * i);
        const quint32 platform = u16(data, record);
        const quint32 encoding = u16(data, record + 2);
        const quint32 subtable = u32(data, record + 4);
        auto known = read.constFind(subtable);
        if (known == read.cend())
            known = read.insert(subtable, subtableCharacters(data, start + subtable, end));
        const qint64 characters = *known;
        if (platform == 3 && encoding == 0)
            symbol = std::max(symbol, characters);
        else if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
            unicode = std::max(unicode, characters);
    }
    return unicode + symbol;
}

struct Names
{
    qint64 records = 0;
    qint64 names = 0; // the family, style and full name records
};

Names nameRecords(const QByteArray &data, const Table &table)
{
    Names names;
    if (table.length < 6)
        return names;
    names.records = std::min<qint64>(u16(data, qsizetype(table.offset) + 2), (table.length - 6) / 12);
    for (qint64 i = 0; i < names.records; ++i) {
        const quint32 id = u16(data, qsizetype(table.offset) + 6 + 12 * i + 6);
        if (id == 1 || id == 2 || id == 4 || id == 16 || id == 17 || id == 21 || id == 22)
            ++names.names;
    }
    return names;
}

// The scripts of a layout table, each of which fontconfig looks at.
qint64 scripts(const QByteArray &data, const Table &table)
{
    if (table.length < 10)
        return 0;
    const quint64 list = quint64(table.offset) + u16(data, qsizetype(table.offset) + 4);
    return list + 2 <= quint64(table.offset) + table.length ? qint64(u16(data, qsizetype(list))) : 0;
}

// The named instances of a variable font times its axes: FreeType lists
// them for each font.
qint64 instances(const QByteArray &data, const Table &table)
{
    if (table.length < 16)
        return 0;
    const qint64 axes = u16(data, qsizetype(table.offset) + 8);
    const qint64 count = u16(data, qsizetype(table.offset) + 12);
    return count * (axes + 1);
}

class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}

    // One font's work, its tables' shares each worked out once.
    qint64 work(qsizetype directory, SfntReadingCost::Estimate *estimate)
    {
        const auto known = m_directories.constFind(directory);
        if (known != m_directories.cend())
            return *known;
        qint64 sum = fontWork;
        const quint32 tables = fits(m_data, quint64(directory), 12) ? u16(m_data, directory + 4) : 0;
        if (fits(m_data, quint64(directory) + 12, quint64(tables) * 16)) {
            sum += tables;
            qint64 instanceWork = 0;
            qint64 records = 0;
            for (quint32 i = 0; i < tables; ++i) {
                const qsizetype entry = directory + 12 + 16 * qsizetype(i);
                const Table table{u32(m_data, entry + 8), u32(m_data, entry + 12)};
                // FreeType takes no table past the end of the file.
                if (!fits(m_data, table.offset, table.length))
                    continue;
                switch (u32(m_data, entry)) {
                case nameTag: {
                    const Names names = cached(m_names, table, [&] { return nameRecords(m_data, table); });
                    records = names.records;
                    estimate->nameRecords = std::max(estimate->nameRecords, names.records);
                    sum += names.records + names.names * names.names;
                    break;
                }
                case cmapTag: {
                    const qint64 characters = cached(m_maps, table, [&] { return mapCharacters(m_data, table); });
                    estimate->characters = std::max(estimate->characters, characters);
                    // Fontconfig looks at each character twice (its set and,
                    // for a monospaced font, its advance); FreeType also
                    // checks the map's bytes when it opens the font.
                    sum += 2 * characters + table.length / 16;
                    break;
                }
                case gsubTag:
                case gposTag:
                    sum += 8 * cached(m_scripts, table, [&] { return scripts(m_data, table); });
                    break;
                case fvarTag:
                    instanceWork = instances(m_data, table);
                    break;
                default:
                    break;
                }
            }
            // Each instance's names are looked up among the name records.
            sum += instanceWork * (records + 1);
        }
        m_directories.insert(directory, sum);
        return sum;
    }

private:
    template<typename Value, typename Read>
    static Value cached(QHash<quint64, Value> &cache, const Table &table, Read read)
    {
        const quint64 key = (quint64(table.offset) << 32) | table.length;
        const auto known = cache.constFind(key);
        if (known != cache.cend())
            return *known;
        return *cache.insert(key, read());
    }

    const QByteArray &m_data;
    QHash<qsizetype, qint64> m_directories;
    QHash<quint64, Names> m_names;
    QHash<quint64, qint64> m_maps;
    QHash<quint64, qint64> m_scripts;
};

} // namespace

namespace {

const quint32 woffTag = 0x774F4646; // wOFF
const quint32 woff2Tag = 0x774F4632; // wOF2

// The estimate of one font of a WOFF or WOFF2 file, as FreeType unpacks it
// into the sfnt data it holds (in time linear in what it holds, which
// FreeType bounds): the face's stream is that data, in memory. WOFF2 keeps
// only the tables of the font asked for; *fonts: how many the file holds.
bool ofWrappedFont(FT_Library library, const QByteArray &data, long index, SfntReadingCost::Estimate *estimate,
                   long *fonts)
{
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(data.constData()), FT_Long(data.size()), index,
                           &face)
        != 0)
        return false;
    *fonts = face->num_faces;
    const FT_Stream stream = face->stream;
    bool read = false;
    if (stream && stream->base && stream->size >= 4 && stream->size <= 0x7FFFFFFF) {
        const QByteArray unpacked =
            QByteArray::fromRawData(reinterpret_cast<const char *>(stream->base), qsizetype(stream->size));
        const quint32 tag = u32(unpacked, 0);
        read = tag != woffTag && tag != woff2Tag;
        if (read)
            *estimate = SfntReadingCost::of(unpacked);
    }
    FT_Done_Face(face);
    return read;
}

// Fontconfig reads a WOFF or WOFF2 file as the sfnt font or collection it
// holds.
SfntReadingCost::Estimate ofWrapped(const QByteArray &data)
{
    SfntReadingCost::Estimate estimate;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return estimate;
    long fonts = 0;
    if (ofWrappedFont(library, data, 0, &estimate, &fonts) && fonts > estimate.fonts) {
        // A WOFF2 collection: each font unpacked on its own, as long as
        // their mere opening is not too much already.
        estimate.work = qint64(fonts) * fontWork + std::max<qint64>(estimate.work - fontWork, 0);
        for (long index = 1; index < fonts && estimate.work <= SfntReadingCost::limit; ++index) {
            SfntReadingCost::Estimate font;
            long count = 0;
            if (!ofWrappedFont(library, data, index, &font, &count))
                break;
            estimate.work += std::max<qint64>(font.work - fontWork, 0);
            estimate.nameRecords = std::max(estimate.nameRecords, font.nameRecords);
            estimate.characters = std::max(estimate.characters, font.characters);
        }
        estimate.fonts = fonts;
    }
    FT_Done_FreeType(library);
    return estimate;
}

} // namespace

SfntReadingCost::Estimate SfntReadingCost::of(const QByteArray &data)
{
    Estimate estimate;
    if (!fits(data, 0, 12))
        return estimate;
    const quint32 tag = u32(data, 0);
    if (tag == woffTag || tag == woff2Tag)
        return ofWrapped(data);
    QList<qsizetype> directories;
    if (Sfnt::isSfntTag(tag)) {
        directories << 0;
    } else if (tag == Sfnt::collectionTag) {
        // FreeType reads as many fonts as the header lists, each on its own;
        // so many that their mere opening is too much are not looked at.
        const quint32 count = u32(data, 8);
        estimate.fonts = count;
        if (qint64(count) * fontWork > limit || !fits(data, 12, quint64(count) * 4)) {
            estimate.work = qint64(count) * fontWork;
            return estimate;
        }
        for (quint32 i = 0; i < count; ++i)
            directories << qsizetype(u32(data, 12 + 4 * qsizetype(i)));
    } else {
        return estimate;
    }
    estimate.fonts = directories.size();
    Reader reader(data);
    for (const qsizetype directory : std::as_const(directories)) {
        estimate.work += reader.work(directory, &estimate);
        // Once past the limit, the rest need not be looked at.
        if (estimate.work > limit)
            break;
    }
    return estimate;
}

QString SfntReadingCost::refusal(const QByteArray &data)
{
    const Estimate estimate = of(data);
    if (estimate.work <= limit)
        return QString();
    QString reason = QStringLiteral("reading it would hold the font database too long (%1 %2")
                         .arg(estimate.fonts)
                         .arg(estimate.fonts == 1 ? QStringLiteral("font") : QStringLiteral("fonts"));
    if (estimate.nameRecords > 0)
        reason += QStringLiteral(", %1 name records").arg(estimate.nameRecords);
    if (estimate.characters > 0)
        reason += QStringLiteral(", %1 characters").arg(estimate.characters);
    if (estimate.nameRecords > 0 || estimate.characters > 0)
        reason += QStringLiteral(" in the largest of their tables");
    return reason + QLatin1Char(')');
}

} // namespace Quillary
