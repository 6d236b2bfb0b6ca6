#include "app/collection/fontfileoperations.h"

#include "app/collection/settings.h"
#include "app/collection/truetypefullname.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "core/path.h"
#include "std/logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRandomGenerator>

#include <cstdio>
#include <exception>

#include <sys/stat.h>

namespace Quillary {

namespace {

const QString fontsSection = QStringLiteral("fonts");

QString quoted(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// A debug line: the words, then the value in double quotes.
void debugLine(const char *words, const QString &value)
{
    qDebug().noquote() << words << quoted(value);
}

// The backup folder; a relative setting lies in the program's folder.
QString backupFolder()
{
    const QString folder = Settings().fontBackupFolder();
    if (QDir::isRelativePath(folder))
        return Zeta::Path::join(QCoreApplication::applicationDirPath(), folder);
    return folder;
}

// True when both paths name one file (hard and symbolic links included).
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Replaces target with a copy of source. The copy goes to a hidden file beside
// the target first, and only a whole copy replaces it: a failed copy never
// loses the installed font.
bool replaceWithCopy(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    const QString temporary = QStringLiteral("%1/.%2.%3.part")
                                  .arg(info.absolutePath(), info.fileName(),
                                       QString::number(QRandomGenerator::global()->generate64(), 16));
    if (!Zeta::copyFile(source, temporary)) {
        QFile::remove(temporary);
        debugLine("Error copying font file to", target);
        return false;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        debugLine("Error deleting font file", target);
        return false;
    }
    return true;
}

} // namespace

const QStringList &systemFontPaths()
{
    static const QStringList paths = Platform::systemFontFolders();
    return paths;
}

const QStringList &fontFileFilters()
{
    static const QStringList filters{QStringLiteral("*.ttf"), QStringLiteral("*.otf")};
    return filters;
}

int loadFontFile(const QString &path)
{
    // The path as the file system spells it (UTF-8 here), so that no letter
    // of it is lost in the log.
    Logger::instance() << "Loading font " << QFile::encodeName(path).constData() << std::endl;
    try {
        return QFontDatabase::addApplicationFont(path);
    } catch (std::exception *error) {
        delete error;
        Logger::instance() << "Error loading font" << std::endl;
        return -1;
    }
}

QString installFontFile(const QString &path)
{
    const QString &source = path;
    const QString target = installPathFor(source);
    debugLine("Installing font to", target);

    if (QFileInfo::exists(target)) {
        // Installing a file that already lies in the fonts folder registers it in place.
        const bool overwrite = Settings().overwriteInstalledFonts() && !sameFile(source, target);
        if (overwrite) {
            if (!Platform::removeFontResource(target))
                debugLine("Error unregistering font file", target);
            if (!replaceWithCopy(source, target))
                return QString();
        }
    } else {
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!Zeta::copyFile(source, target)) {
            debugLine("Error copying font file to", target);
            return QString();
        }
    }

    if (Platform::addFontResource(target) == 0) {
        qDebug().noquote() << "Error registering font in windows system";
        return QString();
    }
    const QString entry = fontEntryNameFor(target);
    debugLine("Writing font entry in windows system as", entry);
    Platform::writeProfileString(fontsSection, entry, QFileInfo(target).fileName());
    return source;
}

bool uninstallFontFile(const QString &path)
{
    debugLine("Uninstalling font", path);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    // Only ever delete installed fonts: anything else stays as it is.
    if (!isInsideSystemFontFolder(path)) {
        debugLine("Error deleting font file", path);
        return false;
    }

    if (!Platform::removeFontResource(path))
        debugLine("Error unregistering font file", path);
    const QString entry = WindowsFontRegistry::entryNameFor(path);
    if (!entry.isEmpty())
        Platform::writeProfileString(fontsSection, entry, QString());
    // The closing broadcast of the run brings the font cache up to date.
    Platform::markFontsChanged();

    if (!QFileInfo::exists(path))
        return true;

    if (Settings().saveUninstalledFonts()) {
        try {
            Zeta::Path::ensurePath(backupFolder());
        } catch (Zeta::pathEnsureError *error) {
            delete error;
            return false;
        }
        const QString backup = backupPathFor(path);
        qDebug().noquote() << "Backing up font file" << quoted(path) << "to" << quoted(backup);
        // A backup folder that is the font's own folder would delete the font
        // as its "old backup".
        if (sameFile(path, backup)) {
            debugLine("Failed backing up font file to", backup);
            return false;
        }
        if (QFileInfo::exists(backup) && !QFile::remove(backup)) {
            debugLine("Error removing old backup font file", backup);
            return false;
        }
        if (!Zeta::copyFile(path, backup)) {
            debugLine("Failed backing up font file to", backup);
            return false;
        }
    }

    if (!QFile::remove(path)) {
        debugLine("Error deleting font file", path);
        return false;
    }
    return true;
}

QString installPathFor(const QString &path)
{
    return QDir::toNativeSeparators(Zeta::Path::join(Platform::userFontsFolder(), QFileInfo(path).fileName()));
}

QString backupPathFor(const QString &path)
{
    return Zeta::Path::join(backupFolder(), QFileInfo(path).fileName());
}

QString installedFileFor(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return QString();
    for (const QString &folder : systemFontPaths()) {
        const QString candidate = Zeta::Path::join(folder, name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

bool isFileInstalled(const QString &path)
{
    return !installedFileFor(path).isEmpty();
}

int countFontFiles(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    return int(dir.entryList(fontFileFilters()).size());
}

bool folderHasFonts(const QString &folder)
{
    return countFontFiles(folder) > 0;
}

void removeSystemFontFolders(QStringList &folders)
{
    for (auto it = folders.begin(); it != folders.end();) {
        if (systemFontPaths().contains(*it, Qt::CaseInsensitive))
            it = folders.erase(it);
        else
            ++it;
    }
}

QString fontEntryNameFor(const QString &path)
{
    QString name = readTrueTypeFullName(path);
    if (name.isEmpty())
        name = readTrueTypeWindowsFullName(path);
    if (name.isEmpty())
        name = QFileInfo(path).completeBaseName();
    return QStringLiteral("%1 (TrueType)").arg(name);
}

bool isInsideSystemFontFolder(const QString &path)
{
    const QFileInfo file(path);
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (!file.isSymLink() && !file.isFile())
        return false;
    // The folder holding the entry, with its links resolved; the entry itself
    // may be a link, which is removed, never what it points to.
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    for (const QString &folder : systemFontPaths()) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        if (parent == root || parent.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace Quillary
