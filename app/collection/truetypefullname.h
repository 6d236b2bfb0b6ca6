#pragma once

#include <QString>

#include <cstddef>

namespace Quillary {

// The full font name (name id 4) of the Macintosh platform from the "name"
// table of a TrueType/OpenType file, decoded as Mac Roman; when several
// records match, the last one in the file wins. At most the first 40 table
// records are searched and at most 255 bytes of the name are used; the name
// ends at a zero byte. Empty when the file cannot be read, has no such name or
// is malformed. Never reads outside what was read from the file. Of a
// TrueType collection ("ttcf") the first font is read. Only a regular file
// (links resolved) is read; anything else yields an empty text at once.
QString readTrueTypeFullName(const QString &path);

// The Windows-platform full name (platform 3, name id 4, UTF-16BE), preferring
// US English, then any English, then the first one; empty when there is none.
QString readTrueTypeWindowsFullName(const QString &path);

// The same readers on a font held in memory.
QString trueTypeFullNameFromData(const char *data, std::size_t size);
QString trueTypeWindowsFullNameFromData(const char *data, std::size_t size);

// Mac Roman bytes as text.
QString fromMacRoman(const char *bytes, std::size_t size);

} // namespace Quillary
