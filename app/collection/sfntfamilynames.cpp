#include "app/collection/sfntfamilynames.h"

#include "app/collection/sfntreading.h"
#include "app/collection/truetypefullname.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace Quillary {

namespace {

using Sfnt::faceDirectories;
using Sfnt::fits;
using Sfnt::u16;
using Sfnt::u32;

void putU16(QByteArray &data, qsizetype at, quint32 value)
{
    data[at] = char((value >> 8) & 0xFF);
    data[at + 1] = char(value & 0xFF);
}

void putU32(QByteArray &data, qsizetype at, quint32 value)
{
    putU16(data, at, value >> 16);
    putU16(data, at + 2, value & 0xFFFF);
}

void appendU16(QByteArray &data, quint32 value)
{
    data.append(char((value >> 8) & 0xFF));
    data.append(char(value & 0xFF));
}

// The position of the "name" entry of a font's table directory, or -1.
qsizetype nameEntry(const QByteArray &data, qsizetype directory)
{
    const quint32 tables = u16(data, directory + 4);
    if (!fits(data, quint64(directory) + 12, quint64(tables) * 16))
        return -1;
    for (quint32 i = 0; i < tables; ++i) {
        const qsizetype entry = directory + 12 + 16 * qsizetype(i);
        if (u32(data, entry) == 0x6E616D65 /* name */)
            return entry;
    }
    return -1;
}

bool isFamilyRecord(quint32 nameId)
{
    return nameId == 1 || nameId == 16 || nameId == 21;
}

struct NameRecord
{
    quint32 platform = 0;
    quint32 encoding = 0;
    quint32 language = 0;
    quint32 nameId = 0;
    QByteArray text;
    bool inTable = false; // false: the record points outside the table
};

struct NameTable
{
    quint32 format = 0;
    QList<NameRecord> records;
    QList<QByteArray> languageTags; // format 1
};

// A string of the table's storage.
QByteArray storedString(const QByteArray &data, qsizetype table, quint32 tableLength, quint32 storage, quint32 offset,
                        quint32 length, bool *inTable)
{
    const quint64 start = quint64(storage) + offset;
    *inTable = start + length <= tableLength;
    return *inTable ? data.mid(table + qsizetype(start), qsizetype(length)) : QByteArray();
}

// The table's records; with familiesOnly, the family records alone.
bool readNameTable(const QByteArray &data, qsizetype entry, NameTable *name, bool familiesOnly = false)
{
    const quint32 offset = u32(data, entry + 8);
    const quint32 length = u32(data, entry + 12);
    if (length < 6 || !fits(data, offset, length))
        return false;
    const qsizetype table = qsizetype(offset);
    name->format = u16(data, table);
    const quint32 count = u16(data, table + 2);
    const quint32 storage = u16(data, table + 4);
    if (name->format > 1 || 6 + quint64(count) * 12 > length)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype at = table + 6 + 12 * qsizetype(i);
        NameRecord record;
        record.platform = u16(data, at);
        record.encoding = u16(data, at + 2);
        record.language = u16(data, at + 4);
        record.nameId = u16(data, at + 6);
        if (familiesOnly && !isFamilyRecord(record.nameId))
            continue;
        record.text = storedString(data, table, length, storage, u16(data, at + 10), u16(data, at + 8), &record.inTable);
        name->records << record;
    }
    if (name->format == 1) {
        const quint64 tags = 6 + quint64(count) * 12;
        if (tags + 2 > length)
            return false;
        const quint32 tagCount = u16(data, table + qsizetype(tags));
        if (tags + 2 + quint64(tagCount) * 4 > length)
            return false;
        for (quint32 i = 0; i < tagCount; ++i) {
            const qsizetype at = table + qsizetype(tags) + 2 + 4 * qsizetype(i);
            bool inTable = false;
            name->languageTags << storedString(data, table, length, storage, u16(data, at + 2), u16(data, at), &inTable);
        }
    }
    return true;
}

bool isUtf16(quint32 platform, quint32 encoding)
{
    return platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))
           || (platform == 2 && encoding == 1);
}

QString decoded(const NameRecord &record)
{
    if (isUtf16(record.platform, record.encoding)) {
        QString text;
        for (qsizetype i = 0; i + 1 < record.text.size(); i += 2)
            text += QChar(char16_t(u16(record.text, i)));
        return text;
    }
    if (record.platform == 1 && record.encoding == 0)
        return fromMacRoman(record.text.constData(), std::size_t(record.text.size()));
    return QString();
}

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QByteArray utf16be(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text)
        appendU16(bytes, c.unicode());
    return bytes;
}

// The name in Mac Roman, or a null array where it has a letter beyond.
QByteArray macRoman(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            bytes.append(char(c.unicode()));
            continue;
        }
        bool found = false;
        for (int byte = 0x80; byte <= 0xFF && !found; ++byte) {
            const char candidate = char(byte);
            found = fromMacRoman(&candidate, 1).at(0) == c;
            if (found)
                bytes.append(candidate);
        }
        if (!found)
            return QByteArray();
    }
    return bytes;
}

// The name as the record's platform and encoding store it.
QByteArray encoded(const NameRecord &record, const QString &family, const QString &asciiFamily)
{
    if (isUtf16(record.platform, record.encoding))
        return utf16be(family);
    const QString &name = isAscii(family) ? family : asciiFamily;
    // Windows' legacy encodings keep each byte in 16 bits.
    if (record.platform == 3)
        return utf16be(name);
    if (record.platform == 1 && record.encoding == 0) {
        const QByteArray roman = macRoman(family);
        if (!roman.isNull())
            return roman;
    }
    return name.toLatin1();
}

quint32 checksum(const QByteArray &table)
{
    QByteArray padded = table;
    while (padded.size() % 4)
        padded.append('\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += u32(padded, i);
    return sum;
}

// The table written anew, each string once in its storage; empty when the
// storage grows past what the offsets can reach.
QByteArray writtenNameTable(const NameTable &name)
{
    QByteArray storage;
    QHash<QByteArray, quint32> stored;
    const auto store = [&](const QByteArray &text) -> qint64 {
        const auto known = stored.constFind(text);
        if (known != stored.cend())
            return *known;
        const qint64 at = storage.size();
        if (at + text.size() > 0xFFFF || text.size() > 0xFFFF)
            return -1;
        storage += text;
        stored.insert(text, quint32(at));
        return at;
    };
    QByteArray records;
    for (const NameRecord &record : name.records) {
        const qint64 at = store(record.text);
        if (at < 0)
            return QByteArray();
        appendU16(records, record.platform);
        appendU16(records, record.encoding);
        appendU16(records, record.language);
        appendU16(records, record.nameId);
        appendU16(records, quint32(record.text.size()));
        appendU16(records, quint32(at));
    }
    if (name.format == 1) {
        appendU16(records, quint32(name.languageTags.size()));
        for (const QByteArray &tag : name.languageTags) {
            const qint64 at = store(tag);
            if (at < 0)
                return QByteArray();
            appendU16(records, quint32(tag.size()));
            appendU16(records, quint32(at));
        }
    }
    QByteArray table;
    appendU16(table, name.format);
    appendU16(table, quint32(name.records.size()));
    if (6 + records.size() > 0xFFFF)
        return QByteArray();
    appendU16(table, quint32(6 + records.size()));
    return table + records + storage;
}

} // namespace

QStringList SfntFamilyNames::of(const QByteArray &data)
{
    // Linear in the data: a table directory or a name table that several
    // fonts of a collection share is read once, and each family is looked up
    // in a set. A collection whose directories or name tables overlap one
    // another (each entry or record read for many of them) is malformed.
    qint64 entriesLeft = data.size() / 8 + 4096;
    QSet<qsizetype> directoriesRead;
    QSet<quint64> tablesRead; // offset and length
    QSet<QString> seen;
    QStringList families;
    for (const qsizetype directory : faceDirectories(data)) {
        if (directoriesRead.contains(directory))
            continue;
        directoriesRead.insert(directory);
        entriesLeft -= qint64(u16(data, directory + 4));
        if (entriesLeft < 0)
            return {};
        const qsizetype entry = nameEntry(data, directory);
        if (entry < 0)
            continue;
        const quint64 table = (quint64(u32(data, entry + 8)) << 32) | u32(data, entry + 12);
        if (tablesRead.contains(table))
            continue;
        tablesRead.insert(table);
        NameTable name;
        if (!readNameTable(data, entry, &name, true))
            continue;
        entriesLeft -= qint64(u16(data, qsizetype(u32(data, entry + 8)) + 2));
        if (entriesLeft < 0)
            return {};
        for (const NameRecord &record : std::as_const(name.records)) {
            if (!isFamilyRecord(record.nameId) || !record.inTable)
                continue;
            const QString family = decoded(record);
            if (!family.isEmpty() && !seen.contains(family)) {
                seen.insert(family);
                families << family;
            }
        }
    }
    return families;
}

QByteArray SfntFamilyNames::renamed(const QByteArray &data, const QString &family, const QString &asciiFamily)
{
    const QList<qsizetype> faces = faceDirectories(data);
    if (faces.isEmpty() || family.isEmpty() || asciiFamily.isEmpty() || !isAscii(asciiFamily))
        return QByteArray();
    QByteArray copy = data;
    // The new tables go after the old ones, which stay unused where they
    // were: the other tables keep their offsets. Fonts of a collection that
    // share a table share its new one too.
    QHash<quint32, QByteArray> written; // old offset -> new entry's offset, length and checksum
    for (const qsizetype directory : faces) {
        const qsizetype entry = nameEntry(data, directory);
        if (entry < 0)
            return QByteArray();
        const quint32 oldOffset = u32(data, entry + 8);
        auto fields = written.constFind(oldOffset);
        if (fields == written.cend()) {
            NameTable name;
            if (!readNameTable(data, entry, &name))
                return QByteArray();
            for (NameRecord &record : name.records) {
                if (isFamilyRecord(record.nameId))
                    record.text = encoded(record, family, asciiFamily);
            }
            const QByteArray table = writtenNameTable(name);
            if (table.isEmpty())
                return QByteArray();
            while (copy.size() % 4)
                copy.append('\0');
            if (quint64(copy.size()) + quint64(table.size()) > 0xFFFFFFFFULL)
                return QByteArray();
            QByteArray entryFields(12, '\0');
            putU32(entryFields, 0, checksum(table));
            putU32(entryFields, 4, quint32(copy.size()));
            putU32(entryFields, 8, quint32(table.size()));
            copy += table;
            fields = written.insert(oldOffset, entryFields);
        }
        copy.replace(entry + 4, 12, *fields);
    }
    while (copy.size() % 4)
        copy.append('\0');
    return copy;
}

} // namespace Quillary
