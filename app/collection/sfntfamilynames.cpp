#include "app/collection/sfntfamilynames.h"

#include "app/collection/sfntreading.h"
#include "app/collection/truetypefullname.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <numeric>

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

// Where each string lies in the table's storage, in this order; false where
// one cannot be reached: only a string's offset and its length must fit in
// 16 bits, not the storage's end.
bool placed(const QList<QByteArray> &strings, const QList<qsizetype> &order, QList<quint32> *offsets)
{
    offsets->fill(0, strings.size());
    quint64 at = 0;
    for (const qsizetype string : order) {
        if (at > 0xFFFF || strings.at(string).size() > 0xFFFF)
            return false;
        (*offsets)[string] = quint32(at);
        at += quint64(strings.at(string).size());
    }
    return true;
}

// The table written anew, each string once in its storage; empty when a
// string cannot be reached from the records.
QByteArray writtenNameTable(const NameTable &name)
{
    QList<QByteArray> strings;
    QHash<QByteArray, qsizetype> indexes;
    const auto indexOf = [&](const QByteArray &text) {
        const auto known = indexes.constFind(text);
        if (known != indexes.cend())
            return *known;
        strings << text;
        return indexes.insert(text, strings.size() - 1).value();
    };
    QList<qsizetype> recordStrings;
    for (const NameRecord &record : name.records)
        recordStrings << indexOf(record.text);
    QList<qsizetype> tagStrings;
    for (const QByteArray &tag : name.languageTags)
        tagStrings << indexOf(tag);
    // In the records' order; where the strings pass 64 KB in all, the
    // shortest first, so that the longest starts as early as can be.
    QList<qsizetype> order(strings.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    QList<quint32> offsets;
    if (!placed(strings, order, &offsets)) {
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return strings.at(a).size() < strings.at(b).size(); });
        if (!placed(strings, order, &offsets))
            return QByteArray();
    }
    QByteArray storage;
    for (const qsizetype string : std::as_const(order))
        storage += strings.at(string);
    QByteArray records;
    for (qsizetype i = 0; i < name.records.size(); ++i) {
        const NameRecord &record = name.records.at(i);
        appendU16(records, record.platform);
        appendU16(records, record.encoding);
        appendU16(records, record.language);
        appendU16(records, record.nameId);
        appendU16(records, quint32(record.text.size()));
        appendU16(records, offsets.at(recordStrings.at(i)));
    }
    if (name.format == 1) {
        appendU16(records, quint32(name.languageTags.size()));
        for (qsizetype i = 0; i < name.languageTags.size(); ++i) {
            appendU16(records, quint32(name.languageTags.at(i).size()));
            appendU16(records, offsets.at(tagStrings.at(i)));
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

// The family names of each font of the data, read in time linear in the
// data: a table directory or a name table that several fonts of a
// collection share is read once (the fonts then share one list), and each
// family is looked up in a set. A collection whose directories or name
// tables overlap one another (each entry or record read for many of them) is
// malformed: no names. `distinct` gets each list once, in file order.
QList<QStringList> familiesOfFaces(const QByteArray &data, QList<QStringList> *distinct = nullptr)
{
    qint64 entriesLeft = data.size() / 8 + 4096;
    QHash<qsizetype, QStringList> byDirectory;
    QHash<quint64, QStringList> byTable; // offset and length
    QList<QStringList> faces;
    for (const qsizetype directory : faceDirectories(data)) {
        const auto read = byDirectory.constFind(directory);
        if (read != byDirectory.cend()) {
            faces << *read;
            continue;
        }
        entriesLeft -= qint64(u16(data, directory + 4));
        if (entriesLeft < 0)
            return {};
        QStringList families;
        const qsizetype entry = nameEntry(data, directory);
        const quint64 table = entry < 0 ? 0 : (quint64(u32(data, entry + 8)) << 32) | u32(data, entry + 12);
        const auto tableRead = entry < 0 ? byTable.cend() : byTable.constFind(table);
        NameTable name;
        if (tableRead != byTable.cend()) {
            families = *tableRead;
        } else if (entry >= 0 && readNameTable(data, entry, &name, true)) {
            entriesLeft -= qint64(u16(data, qsizetype(u32(data, entry + 8)) + 2));
            if (entriesLeft < 0)
                return {};
            QSet<QString> seen;
            for (const NameRecord &record : std::as_const(name.records)) {
                if (!isFamilyRecord(record.nameId) || !record.inTable)
                    continue;
                const QString family = decoded(record);
                if (!family.isEmpty() && !seen.contains(family)) {
                    seen.insert(family);
                    families << family;
                }
            }
            byTable.insert(table, families);
            if (distinct)
                *distinct << families;
        }
        byDirectory.insert(directory, families);
        faces << families;
    }
    return faces;
}

} // namespace

QStringList SfntFamilyNames::of(const QByteArray &data)
{
    QList<QStringList> distinct;
    familiesOfFaces(data, &distinct);
    QSet<QString> seen;
    QStringList families;
    for (const QStringList &face : std::as_const(distinct)) {
        for (const QString &family : face) {
            if (!seen.contains(family)) {
                seen.insert(family);
                families << family;
            }
        }
    }
    return families;
}

QList<QStringList> SfntFamilyNames::ofFaces(const QByteArray &data)
{
    return familiesOfFaces(data);
}

QByteArray SfntFamilyNames::renamed(const QByteArray &data, const QString &family, const QString &asciiFamily)
{
    return renamed(data, QList<QPair<QString, QString>>(faceDirectories(data).size(), {family, asciiFamily}));
}

QByteArray SfntFamilyNames::renamed(const QByteArray &data, const QList<QPair<QString, QString>> &faceFamilies)
{
    const QList<qsizetype> faces = faceDirectories(data);
    if (faces.isEmpty() || faces.size() != faceFamilies.size())
        return QByteArray();
    bool renaming = false;
    for (const auto &[family, asciiFamily] : faceFamilies) {
        if (!family.isEmpty() && (asciiFamily.isEmpty() || !isAscii(asciiFamily)))
            return QByteArray();
        renaming = renaming || !family.isEmpty();
    }
    if (!renaming)
        return QByteArray();
    QByteArray copy = data;
    // The new tables go after the old ones, which stay unused where they
    // were: the other tables keep their offsets. Fonts of a collection that
    // share a table and a new name share the new table too.
    QHash<QPair<quint32, QString>, QByteArray> written; // old offset, name -> new entry's offset, length and checksum
    for (qsizetype face = 0; face < faces.size(); ++face) {
        const auto &[family, asciiFamily] = faceFamilies.at(face);
        if (family.isEmpty())
            continue;
        const qsizetype entry = nameEntry(data, faces.at(face));
        if (entry < 0)
            return QByteArray();
        const QPair<quint32, QString> key{u32(data, entry + 8), family};
        auto fields = written.constFind(key);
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
            fields = written.insert(key, entryFields);
        }
        copy.replace(entry + 4, 12, *fields);
    }
    while (copy.size() % 4)
        copy.append('\0');
    return copy;
}

} // namespace Quillary
