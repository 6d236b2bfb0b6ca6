#pragma once

#include "ui_settingsdialog.h"

#include <QDialog>

namespace Quillary {

class Settings;

// Edits the user's options on the caller's settings object; Ok stores them and
// synchronises the settings file, Cancel changes nothing.
class SettingsDialog : public QDialog, public Ui::SettingsDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(Settings *settings, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SettingsDialog() override;

    // The path as the program stores it: relative to the program's data
    // folder (Platform::appDataFolder) when it lies on the same file system tree.
    static QString relativeToDataFolder(const QString &path);

private slots:
    void save();
    void load();
    void selectFontBackupFolder();

private:
    Settings *settings;
};

} // namespace Quillary
