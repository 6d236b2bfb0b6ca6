#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Where installed fonts lie and how their entries are named: below the file
// operations, the kept-font journal and the installed-fonts list, which all
// need them.
namespace Quillary {

// The folders that hold installed fonts: the user's fonts folder, then the
// Windows fonts folder (the first one again where there is none). Built on
// first use, after the environment is settled, and kept until exit.
const QStringList &systemFontPaths();
// The names of the files that lie in the system font folders, each folder
// listed once: isFileInstalled for many files without a look-up per file.
QSet<QString> installedFileNames();

// The profile entry name for an installed font file: its Macintosh full name,
// else its Windows full name, else its base name, followed by " (TrueType)".
QString fontEntryNameFor(const QString &path);
// The same for a font read from file whose name is to be named's (a copy on
// its way has a hidden name of its own).
QString fontEntryNameFor(const QString &file, const QString &named);

} // namespace Quillary
