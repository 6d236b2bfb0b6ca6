#pragma once

#include "app/collection/windowsfontregistry.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Quillary {

// The family list of one font collection (the installed fonts, or every file
// of one folder): one row per family, with the families the user selected
// (each with a preview) or marked. Collections load in the background; the
// selection's files install and uninstall in the background too.
class Fonts : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(bool inlinePreview READ inlinePreview WRITE setInlinePreview)

public:
    enum Source { SourceNone = 0, SourceInstalled = 1, SourceFolder = 2 };
    Q_ENUM(Source)

    explicit Fonts(QObject *parent = nullptr);
    ~Fonts() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Announces a change of the row's item; the roles name what changed,
    // none meaning anything.
    void emitRowChanged(int row, const QList<int> &roles = QList<int>());

    // Read-only state for the main window, the list view and its delegate.
    const QStringList &families() const { return m_families; }
    const QList<int> &selectedRows() const { return m_selectedRows; }
    const QList<int> &markedRows() const { return m_markedRows; }
    Source source() const { return m_source; }
    // The collection last asked for: the shown one, or the installed fonts
    // while they wait for their list.
    Source chosenSource() const { return m_installedListPending ? SourceInstalled : m_source; }
    // True while a collection loads; for the installed fonts from the call
    // of loadInstalled, while their list is still being read.
    bool loading() const { return m_loading || m_installedListPending; }
    const QString &previewText() const { return m_previewText; }
    int previewFontSize() const { return m_previewFontSize; }
    const QString &folder() const { return m_folder; }
    // True from the start of an install or uninstall run until the end of
    // every run is announced (fontsInstalled or fontsUninstalled).
    bool changingInstalledFonts() const { return !m_runs.isEmpty(); }
    // The files that failed in the run whose end was announced last, in the
    // run's order, each with the reason its task gave.
    QList<QPair<QString, QString>> runFailures() const;

    bool inlinePreview() const { return m_inlinePreview; }
    void setInlinePreview(bool enabled);
    // The font a family's row shows while the inline preview is on.
    QFont previewFont(const QString &family) const;
    // The family name under which the font database draws a row's family:
    // the family itself, or, for a folder's font whose family the database
    // also has from other files (an installed font), the name of its renamed
    // copy. Previews and printed samples draw with it; rows, tool tips and
    // signals keep the family.
    QString drawnFamily(const QString &family) const;

    // Selection and marks.
    void selectRow(int row);
    void unselectRow(int value, bool byPosition);
    void markRow(int row, bool silent);
    void unmarkRow(int row);
    void clearMarks();
    void clearSelection();
    QStringList selectedFamilies() const;
    QStringList selectedFontFiles() const;
    bool isFamilyInstalled(const QString &family) const;
    bool selectionHasInstalledFonts() const;
    void copyFontFiles(const QString &family, const QString &destination) const;

    // Collections.
    void clear(bool reset);
    // Reads the list of installed fonts in the pool, then shows them (the
    // steps of the change all run once the list is read). Another collection
    // shown meanwhile takes its place.
    void loadInstalled(int mode);
    void setFolder(const QString &folder);

signals:
    void fontSelected(const QString &font_family);
    void fontMarked();
    void fontRemoved(int id);
    void selectionChanged();
    void loadingFontsComplete(int font_count);
    void fontsToProcess(int count);
    void fontProcessed();
    void fontInstallStarted();
    void fontUninstallStarted();
    void fontLoadingStarted();
    void fontsInstalled();
    void fontsUninstalled();
    void fontCollectionSourceChanged();
    // A listed family's drawnFamily() changed while its collection loads
    // (a later file of it took a name of its own): its previews follow.
    void familyDrawnAnew(const QString &family);

public slots:
    void setPreviewFontSize(int size);
    void installSelection();
    void uninstallSelection();
    void cancelActions();
    void selectAll();
    void markAll();
    void setPreviewText(const QString &preview_text);

private slots:
    void repopulate();
    void reloadWindowsFontRegistry();
    void processFontLoaderResult(int id);
    void force_reset();
    void populateFromAvailableFiles();
    void notifyFontsLoaded();

private:
    struct LoadedFonts;
    struct RunFailures;
    struct Run;

    bool isRow(int row) const;
    void registerApplicationFont(const QString &family);
    void addFontFile(const QString &family, const QString &file);
    void abandonLoad();
    void showInstalled();
    void startLoad();
    std::shared_ptr<Run> startRun(bool install, const QStringList &files, QFutureWatcherBase *tasks);
    void notifyWindowsFontsChanged(const std::shared_ptr<Run> &run);
    void endRun(const std::shared_ptr<Run> &run);
    void readRegistryThen(std::function<void()> then);
    void startRegistryRead();
    void registryRead();
    void updateRegistry();

    QStringList m_families;
    QMap<QString, QStringList> m_fontFiles;
    // Families drawn under another name (drawnFamily).
    QHash<QString, QString> m_drawnFamilies;
    QList<int> m_selectedRows;
    QList<int> m_markedRows;
    QStringList m_filesToLoad;
    QFutureWatcher<int> *fontLoader;
    // The read of the installed-font list that the end of a run waits for.
    QFutureWatcher<std::shared_ptr<const WindowsFontRegistry::Contents>> *registryReader;
    QString m_folder;
    Source m_source = SourceNone;
    bool m_inlinePreview = false;
    int m_previewFontSize = 12;
    bool m_loading = false;
    // The install and uninstall runs that go, until each one's end is
    // announced: the window lets an uninstall start while an install goes.
    QList<std::shared_ptr<Run>> m_runs;
    // The failures of the run whose end was announced last.
    std::shared_ptr<RunFailures> m_endedRunFailures;
    // filesToLoad are the installed fonts (not a folder's files).
    bool m_filesAreInstalled = false;
    // The installed fonts were asked for and wait for their list.
    bool m_installedListPending = false;
    // Counts the collections asked for, so that a wait for the installed
    // fonts' list knows whether another collection came after it.
    quint64 m_collectionsAsked = 0;
    QString m_previewText;
    // The load that fills this collection; none once it was abandoned.
    std::shared_ptr<LoadedFonts> m_currentLoad;
    // The task of the load prepared last, until it starts.
    std::function<void()> m_pendingLoad;
    // What waits for the read of the installed-font list that goes, in the
    // order it was asked for.
    QList<std::function<void()>> m_afterRegistryRead;
    // The list that the read has just brought, while those waiting for it run.
    std::shared_ptr<const WindowsFontRegistry::Contents> m_readRegistry;
};

} // namespace Quillary
