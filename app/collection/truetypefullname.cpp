#include "app/collection/truetypefullname.h"

#include "app/platform/writeall.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

// Big-endian fields of the sfnt container.
inline quint16 u16(const unsigned char *p)
{
    return quint16((p[0] << 8) | p[1]);
}

inline quint32 u32(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

const int maxTableRecords = 40;
const int tableRecordSize = 16;
const int nameRecordSize = 12;
// The name is read into a buffer of this size and cut one byte short of it.
const std::size_t macNameBuffer = 256;
// Windows names are UTF-16: the same 255 characters at most.
const std::size_t windowsNameBytes = 510;
// Name records are read in chunks of this many.
const int recordChunk = 128;

// Reads a font file with positioned reads; every read reports what it really
// got, so nothing past the end of the file is ever used.
class FileSource
{
public:
    explicit FileSource(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        // Opened without waiting and read only when it is a regular file: a
        // FIFO (or a link to one) would otherwise block the open for good.
        do {
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        struct stat info;
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            fd = -1;
        }
    }
    ~FileSource()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    bool isOpen() const { return fd >= 0; }

    std::size_t readAt(quint64 offset, unsigned char *buffer, std::size_t size)
    {
        return readAllAt(fd, buffer, size, offset);
    }

private:
    int fd = -1;
};

class MemorySource
{
public:
    MemorySource(const char *data, std::size_t size) : data(reinterpret_cast<const unsigned char *>(data)), size(size) {}

    bool isOpen() const { return true; }

    std::size_t readAt(quint64 offset, unsigned char *buffer, std::size_t wanted)
    {
        if (offset >= size)
            return 0;
        const std::size_t count = std::min<std::size_t>(wanted, std::size_t(size - offset));
        std::memcpy(buffer, data + offset, count);
        return count;
    }

private:
    const unsigned char *data;
    std::size_t size;
};

// Serves small reads from one block read ahead of them: the offset table, the
// table directory, the name records and usually the strings then take a
// couple of reads per file instead of one per field.
template<typename Source>
class ReadAhead
{
public:
    explicit ReadAhead(Source &source) : source(source) {}

    bool isOpen() const { return source.isOpen(); }

    std::size_t readAt(quint64 offset, unsigned char *buffer, std::size_t size)
    {
        if (loaded && offset >= blockStart && offset - blockStart <= blockSize && size <= blockSize - (offset - blockStart)) {
            std::memcpy(buffer, block + (offset - blockStart), size);
            return size;
        }
        if (size > sizeof block)
            return source.readAt(offset, buffer, size);
        blockSize = source.readAt(offset, block, sizeof block);
        blockStart = offset;
        loaded = true;
        const std::size_t count = std::min(size, blockSize);
        std::memcpy(buffer, block, count);
        return count;
    }

private:
    Source &source;
    unsigned char block[1024];
    quint64 blockStart = 0;
    std::size_t blockSize = 0;
    bool loaded = false;
};

struct NameRecord
{
    quint16 platformID;
    quint16 encodingID;
    quint16 languageID;
    quint16 nameID;
    quint16 length;
    quint16 offset;
};

// Finds the naming table among the first 40 table records and calls visit(record)
// for each name record in file order until visit returns false. Returns the
// start of the string storage through storage. False when there is no usable
// naming table.
template<typename Source, typename Visit>
bool walkNameRecords(Source &source, quint64 &storage, Visit visit)
{
    unsigned char header[12];
    if (source.readAt(0, header, sizeof header) < sizeof header)
        return false;
    // A TrueType collection: the names of its first font, whose table
    // directory the collection header points to (table offsets stay from the
    // start of the file).
    quint64 fontStart = 0;
    if (std::memcmp(header, "ttcf", 4) == 0) {
        unsigned char first[4];
        if (u32(header + 8) == 0 || source.readAt(12, first, sizeof first) < sizeof first)
            return false;
        fontStart = u32(first);
        if (source.readAt(fontStart, header, sizeof header) < sizeof header)
            return false;
    }
    const int tables = std::min<int>(u16(header + 4), maxTableRecords);

    unsigned char directory[maxTableRecords * tableRecordSize];
    const std::size_t directoryBytes = source.readAt(fontStart + 12, directory, std::size_t(tables) * tableRecordSize);
    quint64 nameTable = 0;
    bool found = false;
    for (int i = 0; i < tables; ++i) {
        // A record that could not be read in full ends the search.
        if (std::size_t(i + 1) * tableRecordSize > directoryBytes)
            return false;
        const unsigned char *record = directory + i * tableRecordSize;
        if (std::memcmp(record, "name", 4) == 0) {
            nameTable = u32(record + 8);
            found = true;
            break;
        }
    }
    if (!found)
        return false;

    unsigned char nameHeader[6];
    if (source.readAt(nameTable, nameHeader, sizeof nameHeader) < sizeof nameHeader)
        return false;
    const int count = u16(nameHeader + 2);
    storage = nameTable + u16(nameHeader + 4);

    unsigned char chunk[recordChunk * nameRecordSize];
    for (int first = 0; first < count; first += recordChunk) {
        const int wanted = std::min(recordChunk, count - first);
        const std::size_t got = source.readAt(nameTable + 6 + quint64(first) * nameRecordSize, chunk,
                                              std::size_t(wanted) * nameRecordSize);
        const int complete = int(got / nameRecordSize);
        for (int i = 0; i < complete; ++i) {
            const unsigned char *p = chunk + i * nameRecordSize;
            const NameRecord record{u16(p), u16(p + 2), u16(p + 4), u16(p + 6), u16(p + 8), u16(p + 10)};
            if (!visit(record))
                return true;
        }
        // The file ends inside the records: keep what was found so far.
        if (complete < wanted)
            break;
    }
    return true;
}

template<typename Source>
QString macintoshFullName(Source &source)
{
    if (!source.isOpen())
        return QString();
    QString result;
    quint64 storage = 0;
    walkNameRecords(source, storage, [&](const NameRecord &record) {
        if (record.platformID == 1 && record.nameID == 4) {
            unsigned char buffer[macNameBuffer];
            const std::size_t wanted = std::min<std::size_t>(record.length, macNameBuffer - 1);
            const std::size_t got = source.readAt(storage + record.offset, buffer, wanted);
            const unsigned char *end = static_cast<const unsigned char *>(std::memchr(buffer, 0, got));
            const std::size_t length = end ? std::size_t(end - buffer) : got;
            // A later record replaces an earlier one.
            result = fromMacRoman(reinterpret_cast<const char *>(buffer), length);
        }
        return true;
    });
    return result;
}

// 0: US English, 1: another English, 2: any other language.
int languageRank(quint16 languageID)
{
    if (languageID == 0x0409)
        return 0;
    if ((languageID & 0x03FF) == 0x09)
        return 1;
    return 2;
}

template<typename Source>
QString windowsFullName(Source &source)
{
    if (!source.isOpen())
        return QString();
    QString result;
    int bestRank = 3;
    quint64 storage = 0;
    walkNameRecords(source, storage, [&](const NameRecord &record) {
        const bool unicode = record.encodingID == 0 || record.encodingID == 1 || record.encodingID == 10;
        if (record.platformID != 3 || record.nameID != 4 || !unicode)
            return true;
        const int rank = languageRank(record.languageID);
        if (rank >= bestRank)
            return true;
        unsigned char buffer[windowsNameBytes];
        const std::size_t wanted = std::min<std::size_t>(record.length, windowsNameBytes);
        std::size_t got = source.readAt(storage + record.offset, buffer, wanted) & ~std::size_t(1);
        for (std::size_t i = 0; i < got; i += 2) {
            if (buffer[i] == 0 && buffer[i + 1] == 0) {
                got = i;
                break;
            }
        }
        if (got == 0)
            return true;
        QStringDecoder decoder(QStringConverter::Utf16BE);
        result = decoder(QByteArrayView(reinterpret_cast<const char *>(buffer), qsizetype(got)));
        bestRank = rank;
        return rank > 0;
    });
    return result;
}

const char16_t macRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

} // namespace

QString fromMacRoman(const char *bytes, std::size_t size)
{
    QString text(qsizetype(size), Qt::Uninitialized);
    QChar *out = text.data();
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out[i] = c < 0x80 ? QChar(c) : QChar(macRomanHigh[c - 0x80]);
    }
    return text;
}

QString readTrueTypeFullName(const QString &path)
{
    FileSource file(path);
    ReadAhead<FileSource> source(file);
    return macintoshFullName(source);
}

QString readTrueTypeWindowsFullName(const QString &path)
{
    FileSource file(path);
    ReadAhead<FileSource> source(file);
    return windowsFullName(source);
}

// The same reading path as for files, so that the fuzzer covers it.
QString trueTypeFullNameFromData(const char *data, std::size_t size)
{
    MemorySource memory(data, size);
    ReadAhead<MemorySource> source(memory);
    return macintoshFullName(source);
}

QString trueTypeWindowsFullNameFromData(const char *data, std::size_t size)
{
    MemorySource memory(data, size);
    ReadAhead<MemorySource> source(memory);
    return windowsFullName(source);
}

} // namespace Quillary
