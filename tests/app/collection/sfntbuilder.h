#pragma once

// Builds small sfnt (TrueType/OpenType) files in memory for tests and fuzzing
// seeds: an offset table, table records and a "name" table whose records and
// strings can be placed anywhere, including where no well-formed font puts them.

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>

namespace QuillaryTest {

inline void putU16(QByteArray &bytes, int at, quint32 value)
{
    bytes[at] = char((value >> 8) & 0xFF);
    bytes[at + 1] = char(value & 0xFF);
}

inline void putU32(QByteArray &bytes, int at, quint32 value)
{
    putU16(bytes, at, value >> 16);
    putU16(bytes, at + 2, value & 0xFFFF);
}

inline void appendU16(QByteArray &bytes, quint32 value)
{
    bytes.append(2, '\0');
    putU16(bytes, int(bytes.size()) - 2, value);
}

inline QByteArray utf16be(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text)
        appendU16(bytes, c.unicode());
    return bytes;
}

struct NameEntry
{
    quint16 platformID = 1;
    quint16 encodingID = 0;
    quint16 languageID = 0;
    quint16 nameID = 4;
    QByteArray text;
    // Where the string lies in the string storage (-1: after the previous one).
    qint64 offset = -1;
    // The length the record declares (-1: the text's length).
    qint64 length = -1;
};

inline NameEntry macName(const QByteArray &text, quint16 languageID = 0, quint16 nameID = 4)
{
    return NameEntry{1, 0, languageID, nameID, text, -1, -1};
}

inline NameEntry windowsName(const QString &text, quint16 languageID = 0x0409, quint16 nameID = 4)
{
    return NameEntry{3, 1, languageID, nameID, utf16be(text), -1, -1};
}

// A "name" table: format 0, the records, then the string storage.
inline QByteArray nameTable(const QList<NameEntry> &entries)
{
    const int count = int(entries.size());
    QByteArray records;
    QByteArray storage;
    for (const NameEntry &entry : entries) {
        const qint64 at = entry.offset >= 0 ? entry.offset : storage.size();
        if (storage.size() < at + entry.text.size())
            storage.resize(at + entry.text.size(), 'x');
        storage.replace(int(at), int(entry.text.size()), entry.text);
        appendU16(records, entry.platformID);
        appendU16(records, entry.encodingID);
        appendU16(records, entry.languageID);
        appendU16(records, entry.nameID);
        appendU16(records, quint32(entry.length >= 0 ? entry.length : entry.text.size()));
        appendU16(records, quint32(at));
    }
    QByteArray table;
    appendU16(table, 0);
    appendU16(table, quint32(count));
    appendU16(table, quint32(6 + 12 * count));
    return table + records + storage;
}

struct Table
{
    QByteArray tag;
    QByteArray data;
};

// An sfnt file holding the tables in the order given. numTables can be
// declared larger than the number of records actually written.
inline QByteArray sfntFile(const QList<Table> &tables, int declaredTables = -1)
{
    const int count = int(tables.size());
    QByteArray file(12 + 16 * count, '\0');
    putU32(file, 0, 0x00010000);
    putU16(file, 4, quint32(declaredTables >= 0 ? declaredTables : count));
    for (int i = 0; i < count; ++i) {
        while (file.size() % 4)
            file.append('\0');
        const int record = 12 + 16 * i;
        file.replace(record, 4, tables[i].tag.leftJustified(4, ' ', true));
        putU32(file, record + 8, quint32(file.size()));
        putU32(file, record + 12, quint32(tables[i].data.size()));
        file.append(tables[i].data);
    }
    return file;
}

// A font whose only interesting table is "name", behind `before` other tables.
inline QByteArray fontWithNames(const QList<NameEntry> &entries, int before = 1)
{
    QList<Table> tables;
    for (int i = 0; i < before; ++i)
        tables.append({QByteArray("t") + QByteArray::number(i).rightJustified(3, '0'), QByteArray(4, '\0')});
    tables.append({"name", nameTable(entries)});
    return sfntFile(tables);
}

// A TrueType collection ("ttcf", version 1.0) of the given sfnt files, in
// order; each font's table offsets are moved to count from the start of the
// collection, as the format wants.
inline QByteArray collectionFile(const QList<QByteArray> &fonts)
{
    const int count = int(fonts.size());
    QByteArray file("ttcf");
    appendU16(file, 1);
    appendU16(file, 0);
    file.append(4 + 4 * count, '\0');
    putU32(file, 8, quint32(count));
    for (int i = 0; i < count; ++i) {
        while (file.size() % 4)
            file.append('\0');
        const int start = int(file.size());
        putU32(file, 12 + 4 * i, quint32(start));
        QByteArray font = fonts[i];
        const int tables = (quint8(font[4]) << 8) | quint8(font[5]);
        for (int t = 0; t < tables && 12 + 16 * t + 16 <= font.size(); ++t) {
            const int at = 12 + 16 * t + 8;
            const quint32 offset = (quint32(quint8(font[at])) << 24) | (quint32(quint8(font[at + 1])) << 16)
                                   | (quint32(quint8(font[at + 2])) << 8) | quint32(quint8(font[at + 3]));
            putU32(font, at, offset + quint32(start));
        }
        file.append(font);
    }
    return file;
}

inline quint32 readU32(const QByteArray &bytes, int at)
{
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
           | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// The tables of an sfnt file (no collection), in the order of its directory.
inline QList<Table> tablesOf(const QByteArray &font)
{
    QList<Table> tables;
    const int count = (quint8(font[4]) << 8) | quint8(font[5]);
    for (int t = 0; t < count; ++t) {
        const int entry = 12 + 16 * t;
        tables.append({font.mid(entry, 4), font.mid(int(readU32(font, entry + 8)), int(readU32(font, entry + 12)))});
    }
    return tables;
}

// The font with the table of that tag in place of its own (or added).
inline QByteArray withTable(const QByteArray &font, const QByteArray &tag, const QByteArray &data)
{
    QList<Table> tables = tablesOf(font);
    auto same = std::find_if(tables.begin(), tables.end(), [&](const Table &table) { return table.tag == tag; });
    if (same != tables.end())
        same->data = data;
    else
        tables.append({tag, data});
    std::sort(tables.begin(), tables.end(), [](const Table &a, const Table &b) { return a.tag < b.tag; });
    return sfntFile(tables);
}

// `count` family records (name id 1, Windows, each in a language of its
// own) that name `distinct` families in turn, each string stored once.
inline QList<NameEntry> familyRecords(int count, int distinct)
{
    QList<NameEntry> entries;
    QList<qint64> stored;
    qint64 size = 0;
    for (int i = 0; i < count; ++i) {
        NameEntry entry = windowsName(QStringLiteral("Crafted Family %1").arg(i % distinct), quint16(0x0400 + i), 1);
        if (i < distinct) {
            stored.append(size);
            size += entry.text.size();
        }
        entry.offset = stored.at(i % distinct);
        entries.append(entry);
    }
    return entries;
}

// A collection of `count` fonts that all share the one table directory of
// the sfnt file given.
inline QByteArray sharedDirectoryCollection(const QByteArray &font, int count)
{
    QByteArray file("ttcf");
    appendU16(file, 1);
    appendU16(file, 0);
    file.append(4 + 4 * count, '\0');
    putU32(file, 8, quint32(count));
    while (file.size() % 4)
        file.append('\0');
    const int start = int(file.size());
    for (int i = 0; i < count; ++i)
        putU32(file, 12 + 4 * i, quint32(start));
    QByteArray shifted = font;
    const int tables = (quint8(font[4]) << 8) | quint8(font[5]);
    for (int t = 0; t < tables; ++t)
        putU32(shifted, 12 + 16 * t + 8, readU32(font, 12 + 16 * t + 8) + quint32(start));
    return file + shifted;
}

// The sfnt font as a WOFF file whose tables are stored as they are.
inline QByteArray woffFile(const QByteArray &font)
{
    const QList<Table> tables = tablesOf(font);
    const int count = int(tables.size());
    QByteArray file(44 + 20 * count, '\0');
    file.replace(0, 4, "wOFF");
    putU32(file, 4, readU32(font, 0));
    putU16(file, 12, quint32(count));
    quint32 sfntSize = 12 + 16 * quint32(count);
    for (int t = 0; t < count; ++t) {
        while (file.size() % 4)
            file.append('\0');
        const int entry = 44 + 20 * t;
        file.replace(entry, 4, tables[t].tag);
        putU32(file, entry + 4, quint32(file.size()));
        putU32(file, entry + 8, quint32(tables[t].data.size()));
        putU32(file, entry + 12, quint32(tables[t].data.size()));
        file.append(tables[t].data);
        sfntSize += (quint32(tables[t].data.size()) + 3) & ~3u;
    }
    while (file.size() % 4)
        file.append('\0');
    putU32(file, 8, quint32(file.size()));
    putU32(file, 16, sfntSize);
    putU16(file, 20, 1);
    return file;
}

} // namespace QuillaryTest
