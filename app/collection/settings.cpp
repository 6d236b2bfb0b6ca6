#include "app/collection/settings.h"

#include "app/collection/settingsfileformat.h"
#include "app/platform/platform.h"
#include "std/logger.h"

#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QVariant>

namespace Quillary {

namespace {

const char keyDefaultText[] = "default/text";
const char keyDefaultSize[] = "default/size";
const char keyFontPaths[] = "font_paths";
const char keyListPreviewSize[] = "list_preview_size";
const char keyDonated[] = "donated";
const char keySaveUninstalled[] = "save_uninstalled";
const char keyOverwriteInstalled[] = "overwrite_installed";
const char keyBackupFolder[] = "backup_folder";
const char keyLogging[] = "logging";
const char keyPreviewHighlighted[] = "preview_highlighted";

const char defaultBackupFolder[] = "uninstalled_fonts";

// Written the way Qt's rich-text editor writes a document, so that the preview
// editor takes it as rich text. One line break only, after the body tag.
const char builtInText[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }</style></head>"
    "<body style=\" font-family:'Adobe Caslon Pro Bold'; font-size:14pt; font-weight:400; font-style:normal;\">\n"
    "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">"
    "This text remains in sync with all other preview boxes with regards to content and format, except for the selected font family.</p>"
    "<p><ul>"
    "<li>Edit this text using the tools above.</li>"
    "<li>Use the mouse wheel while pressing Ctrl to enlarge or shrink the entire text.</li>"
    "<li>The font family name appears at the bottom right.</li>"
    "<li>Select fonts using the checkbox next to their name, and then select an action from the menubar.</li>"
    "<li>By default uninstall fonts are saved in 'uninstalled_fonts' folder</li>"
    "<li>Additional options available in the settings dialog.</li>"
    "</ul><p></body></html>";

} // namespace

Settings::Settings(QObject *parent) : QObject(parent), store(openStore())
{
}

Settings::~Settings()
{
    save();
    delete store;
}

bool Settings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == store && event->type() == QEvent::UpdateRequest) {
        save();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QSettings *Settings::openStore()
{
    auto *settings = new QSettings(settingsFilePath(), SettingsFileFormat::format(), this);
    // QSettings also saves by itself once the event loop runs: through save()
    // as well, so that a failure is told.
    settings->installEventFilter(this);
    return settings;
}

void Settings::save()
{
    SettingsFileFormat::takeWriteError();
    const bool failedBefore = store->status() != QSettings::NoError;
    store->sync();
    if (failedBefore) {
        // A QSettings tells only its first failure. A new one on the file
        // shares what is still pending (QSettings keeps it per file) and
        // saves it once more as it is made, with a status of its own.
        SettingsFileFormat::takeWriteError();
        QSettings *failed = store;
        store = openStore();
        delete failed;
    }
    if (store->status() == QSettings::NoError)
        return;
    QString reason = SettingsFileFormat::takeWriteError();
    // A lock file or new file that could not be made shows in the status only.
    if (reason.isEmpty())
        reason = QStringLiteral("its lock file or its new file could not be created");
    const QString path = settingsFilePath();
    qWarning().noquote() << "The settings file" << path << "could not be saved, it keeps its former contents:" << reason;
    Logger::instance() << "The settings file " << QFile::encodeName(path).constData()
                       << " could not be saved, it keeps its former contents: " << reason.toStdString() << std::endl;
}

QString Settings::settingsFilePath()
{
    return Platform::appDataFolder() + QStringLiteral("/quillary.ini");
}

QString Settings::builtInDefaultText()
{
    return QString::fromLatin1(builtInText);
}

QString Settings::defaultText() const
{
    return store->value(QLatin1String(keyDefaultText), builtInDefaultText()).toString();
}

int Settings::defaultSize() const
{
    return store->value(QLatin1String(keyDefaultSize), 14).toInt();
}

QStringList Settings::fontPaths() const
{
    return store->value(QLatin1String(keyFontPaths), QStringList()).toStringList();
}

int Settings::listFontSize() const
{
    return store->value(QLatin1String(keyListPreviewSize), 12).toInt();
}

bool Settings::donated() const
{
    return store->value(QLatin1String(keyDonated), false).toBool();
}

bool Settings::saveUninstalledFonts() const
{
    return store->value(QLatin1String(keySaveUninstalled), true).toBool();
}

bool Settings::overwriteInstalledFonts() const
{
    return store->value(QLatin1String(keyOverwriteInstalled), true).toBool();
}

QString Settings::fontBackupFolder() const
{
    // An emptied folder field stores "", which would put backups straight into
    // the program's data folder: it means the default folder.
    const QString folder = store->value(QLatin1String(keyBackupFolder)).toString();
    return folder.isEmpty() ? QString::fromLatin1(defaultBackupFolder) : folder;
}

bool Settings::logging() const
{
    return store->value(QLatin1String(keyLogging), false).toBool();
}

bool Settings::previewHighlighted() const
{
    return store->value(QLatin1String(keyPreviewHighlighted), true).toBool();
}

void Settings::resetDefaultText()
{
    store->remove(QLatin1String(keyDefaultText));
}

void Settings::sync()
{
    save();
}

void Settings::setDefaultText(QString text)
{
    store->setValue(QLatin1String(keyDefaultText), QVariant(text));
}

void Settings::setFontPaths(QStringList paths)
{
    store->setValue(QLatin1String(keyFontPaths), QVariant(paths));
}

void Settings::setDefaultSize(int size)
{
    store->setValue(QLatin1String(keyDefaultSize), QVariant(size));
}

void Settings::setListFontSize(int size)
{
    store->setValue(QLatin1String(keyListPreviewSize), QVariant(size));
}

void Settings::setDonated(bool donated)
{
    store->setValue(QLatin1String(keyDonated), QVariant(donated));
}

void Settings::setSaveUninstalledFonts(bool save)
{
    store->setValue(QLatin1String(keySaveUninstalled), QVariant(save));
}

void Settings::setOverwriteInstalledFonts(bool overwrite)
{
    store->setValue(QLatin1String(keyOverwriteInstalled), QVariant(overwrite));
}

void Settings::setFontBackupFolder(QString folder)
{
    store->setValue(QLatin1String(keyBackupFolder), QVariant(folder));
}

void Settings::setLogging(bool enabled)
{
    store->setValue(QLatin1String(keyLogging), QVariant(enabled));
}

void Settings::setPreviewHighlighted(bool enabled)
{
    store->setValue(QLatin1String(keyPreviewHighlighted), QVariant(enabled));
}

} // namespace Quillary
