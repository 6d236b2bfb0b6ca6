#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;

namespace Quillary {

// Typed access to "quillary.ini" in the program's data folder. Cheap to create:
// every getter reads the file with its default, every setter writes one key,
// and the destructor writes pending changes back. A save that cannot be
// written whole leaves the file as it was, keeps the changes pending and is
// reported in Qt's output and the log.
class Settings : public QObject
{
    Q_OBJECT

public:
    explicit Settings(QObject *parent = nullptr);
    ~Settings() override;

    // "<data folder>/quillary.ini" (Platform::appDataFolder).
    static QString settingsFilePath();
    // The document put into the first preview box when default/text is unset.
    static QString builtInDefaultText();

    QString defaultText() const;
    int defaultSize() const;
    QStringList fontPaths() const;
    int listFontSize() const;
    bool donated() const;
    bool saveUninstalledFonts() const;
    bool overwriteInstalledFonts() const;
    QString fontBackupFolder() const;
    bool logging() const;
    bool previewHighlighted() const;

    // Removes default/text so that the built-in document applies again.
    void resetDefaultText();
    // Writes pending changes and rereads the file.
    void sync();

public slots:
    void setDefaultText(QString text);
    void setFontPaths(QStringList paths);
    void setDefaultSize(int size);
    void setListFontSize(int size);
    void setDonated(bool donated);
    void setSaveUninstalledFonts(bool save);
    void setOverwriteInstalledFonts(bool overwrite);
    void setFontBackupFolder(QString folder);
    void setLogging(bool enabled);
    void setPreviewHighlighted(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A QSettings on the file, in the checked format, that saves through save().
    QSettings *openStore();
    // Writes pending changes, rereads the file and tells a failure.
    void save();

    QSettings *store;
};

} // namespace Quillary
