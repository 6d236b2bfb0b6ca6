#pragma once

#include <QSettings>
#include <QString>

class QIODevice;

namespace Quillary {

// Qt's INI format, the one quillary.ini has always had, as a format of our own
// registered with QSettings so that every save is checked. Qt 6.4 renames the
// new file over the old one even when its last write failed, so a full disk
// empties the file. Here every write is checked and the new file is flushed
// to disk first; when either fails, the save is cancelled (QSettings keeps the
// changes pending) and the old file stays byte for byte.
class SettingsFileFormat
{
public:
    // Registered on the first call.
    static QSettings::Format format();

    // As Qt reads an INI file; what cannot be read is left out, so a damaged
    // file reads as whatever keys it still holds.
    static bool read(QIODevice &device, QSettings::SettingsMap &map);
    // The text Qt's INI format writes for the map, checked to the disk.
    static bool write(QIODevice &device, const QSettings::SettingsMap &map);

    // Why the last write in this thread failed ("" when none did); clears it.
    static QString takeWriteError();
};

} // namespace Quillary
