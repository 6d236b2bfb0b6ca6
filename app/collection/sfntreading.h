#pragma once

#include <QByteArray>
#include <QList>

// Bounds-checked reading of sfnt (TrueType/OpenType) files and collections,
// shared by the readers of their tables.
namespace Quillary::Sfnt {

// Big-endian fields, read only after the caller checked the bounds.
inline quint32 u16(const QByteArray &data, qsizetype at)
{
    return (quint32(quint8(data[at])) << 8) | quint32(quint8(data[at + 1]));
}

inline quint32 u32(const QByteArray &data, qsizetype at)
{
    return (u16(data, at) << 16) | u16(data, at + 2);
}

inline bool fits(const QByteArray &data, quint64 at, quint64 size)
{
    return at <= quint64(data.size()) && size <= quint64(data.size()) - at;
}

inline bool isSfntTag(quint32 tag)
{
    return tag == 0x00010000 || tag == 0x4F54544F /* OTTO */ || tag == 0x74727565 /* true */
           || tag == 0x74797031 /* typ1 */;
}

const quint32 collectionTag = 0x74746366; // ttcf

// The start of each font's table directory, as a collection lists them
// (several fonts may share one); empty when the data is no sfnt font or
// collection, or lists more than maxFaces fonts or one outside the data.
inline QList<qsizetype> faceDirectories(const QByteArray &data, quint32 maxFaces = 4096)
{
    if (!fits(data, 0, 12))
        return {};
    const quint32 tag = u32(data, 0);
    if (isSfntTag(tag))
        return {0};
    if (tag != collectionTag)
        return {};
    const quint32 count = u32(data, 8);
    if (count == 0 || count > maxFaces || !fits(data, 12, quint64(count) * 4))
        return {};
    QList<qsizetype> faces;
    faces.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        const quint32 at = u32(data, 12 + 4 * qsizetype(i));
        if (!fits(data, at, 12))
            return {};
        faces << qsizetype(at);
    }
    return faces;
}

} // namespace Quillary::Sfnt
