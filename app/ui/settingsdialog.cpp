/*
 * Fills the form from the settings when it is built, and writes the form back and synchronises the
 * settings only when the dialog is accepted, keeping the backup folder relative to the data
 * folder.
 */
#include "app/ui/settingsdialog.h"

#include "app/collection/settings.h"
#include "app/platform/platform.h"

#include <QDir>
#include <QFileDialog>

namespace Quillary {

SettingsDialog::SettingsDialog(Settings *settings, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , settings(settings)
{
    setupUi(this);
    // A relative backup folder is taken inside the data folder (see
    // backupFolder() in fontfileoperations.cpp): the note names that folder.
    label_2->setText(tr("NOTE: a relative backup folder lies in Quillary's data folder:\n%1")
                         .arg(QDir::toNativeSeparators(Platform::appDataFolder())));
    // Only accepted() saves, so a cancelled dialog leaves the settings object as it was.
    connect(this, &QDialog::accepted, this, &SettingsDialog::save);
    connect(browseSaveFontFolderButton, &QPushButton::clicked, this, &SettingsDialog::selectFontBackupFolder);
    load();
    // The form's size leaves the note's wrapped lines and texts in larger
    // fonts no room: the dialog grows to show them whole.
    const int width = qMax(this->width(), sizeHint().width());
    // For example, a 400x300 form with a size hint 460 wide becomes 460 wide and as tall as
    // heightForWidth(460) asks, but never less than 300.
    resize(width, qMax(height(), heightForWidth(width)));
}

SettingsDialog::~SettingsDialog() = default;

QString SettingsDialog::relativeToDataFolder(const QString &path)
{
    // An empty path comes back as it is, without going through QDir.
    if (path.isEmpty())
        return path;
    // For example, with the data folder /d/app, the path /d/fonts gives ../fonts; a folder on
    // another Windows drive stays absolute.
    return QDir(Platform::appDataFolder()).relativeFilePath(path);
}

void SettingsDialog::load()
{
    saveUninstalledCheckbox->setChecked(settings->saveUninstalledFonts());
    overwriteExistingCheckbox->setChecked(settings->overwriteInstalledFonts());
    saveFontFolderLineEdit->setText(settings->fontBackupFolder());
    loggingCheckBox->setChecked(settings->logging());
    previewHighlightedCheckBox->setChecked(settings->previewHighlighted());
}

void SettingsDialog::save()
{
    settings->setSaveUninstalledFonts(saveUninstalledCheckbox->isChecked());
    settings->setOverwriteInstalledFonts(overwriteExistingCheckbox->isChecked());
    settings->setLogging(loggingCheckBox->isChecked());
    settings->setPreviewHighlighted(previewHighlightedCheckBox->isChecked());
    settings->setFontBackupFolder(relativeToDataFolder(saveFontFolderLineEdit->text()));
    // The default text is reset only when the box is ticked; an unticked box keeps the stored
    // text.
    if (restoreInstructionsCheckbox->isChecked())
        settings->resetDefaultText();
    settings->sync();
}

void SettingsDialog::selectFontBackupFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select folder to backup uninstalled fonts to"), QString(), QFileDialog::ShowDirsOnly);
    // A cancelled folder dialog returns an empty string, so the field keeps its text.
    if (!folder.isEmpty())
        saveFontFolderLineEdit->setText(relativeToDataFolder(folder));
}

} // namespace Quillary
