#pragma once

#include "ui_mainwindow.h"

#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QCloseEvent;
class QLabel;
class QPrinter;
class QProgressBar;
class QTimer;
class QPushButton;
class QScrollArea;
class QShortcut;
class QSortFilterProxyModel;
class QTextEdit;
class QVBoxLayout;
class TagSelector;

namespace Zeta {
class FindFiles;
class FindFilesRunner;
} // namespace Zeta

namespace Quillary {

struct ModelSet;
class Settings;
class FontPreview;
class FontPreviewStack;
class FontsView;

// The program's main window: the font list with its collection chooser and
// folder editor, one preview per selected family, the format controls, and
// the commands (install, uninstall, copy, print, folder search, dialogs).
class MainWindow : public QMainWindow, public Ui::MainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(ModelSet *models, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    // The folders the folder search starts from: the roots of the mounted
    // volumes that hold real files, without the kernel's virtual trees.
    static QStringList fontSearchRoots();

signals:
    void fontPreviewAdded();
    void lastFontPreviewRemoved();

public slots:
    void addFontPreview(QString family);
    void loadInTemporaryView(QString family);
    // The family's open previews take the name it is drawn under now.
    void followDrawnFamily(const QString &family);
    void removeFontPreview(int id);
    void updateAllPreviews(QWidget *source);

private slots:
    void setInlineFontPreview(int state);
    void installSelection();
    void uninstallSelection();
    void showSettingsDialog();
    void showTagManagerDialog();
    void removeAllPreviews();
    void clearFontSelection();
    // Selects every family, each with its preview.
    void selectAllWithPreviews();
    void unselectFontPreview(QWidget *widget);
    void setBold(bool enabled);
    void setItalic(bool enabled);
    void setUnderline(bool enabled);
    void setFontSize(QString size);
    void setFontSize(int size);
    void updateLastFocusedPreview(QWidget *old, QWidget *now);
    void loadFonts(int selection_index);
    void loadFonts(QModelIndex index);
    void updateInstallButton();
    void showFontLoadProgressBar(int count);
    void fontLoaded();
    void removeTemporaryView();
    void saveDefaultContent();
    void showDonationDialog();
    void donate();
    void removeAllFontPreviews();
    void showBusyProgress();
    void hideBusyProgress();
    void enableInstallButton();
    void disableInstallButton();
    void updateClearSelectionButton();
    void showFontFolderEditor(bool state);
    void updateFontCount(int font_count);
    void updateSelectedFontsLabel();
    void addFolder();
    void removeSelectedFolder();
    void removeAllFontFolders();
    void removeFoldersWithoutFonts();
    void showPrintMenu();
    void showCopyFontsMenu();
    void showSelectAllMenu();
    void showRenameMenu();
    void showLabelsMenu();
    void printPreviews();
    void printFontListAll();
    void printFontListSelection();
    void copyAllFonts();
    void copySelectedFonts();
    void renameAllFonts();
    void renameSelectedFonts();
    void saveState();
    void startFontFolderFinder();
    void updateProgressMessage(QString message);
    void hideProgressMessage();
    void setSearchResultCount(int count);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showFilesLoaded();
    void setupWidgets();
    void setupFontSizes();
    void setupConnections();
    void restoreWindowState();
    void saveFontFolders();

    void initPreview(QTextEdit *editor);
    void keepTemporaryView();
    FontPreviewStack *lastFocusedPreviewStack() const;
    // The focused preview went: the format controls show no format of it.
    void forgetFocusedPreview();
    // Runs a format command on the preview that had the focus last, then
    // syncs the other previews with it.
    void applyToFocusedPreview(const std::function<void(FontPreview *)> &command);
    // Asks the font model to unselect the preview at this position; a preview
    // without a selected row is closed directly.
    void unselectPreviewAt(int position);

    bool hasSelection() const;
    bool confirm(const QString &question);
    void informNoSelection();
    QString chooseFolder(const QString &title);
    // Runs the print dialog; true when the user accepted it.
    bool choosePrinter(QPrinter &printer);
    // The font table document of the families, printed after the print dialog.
    void printFontList(const QStringList &families);
    void runMenu(const QList<QAction *> &actions, QWidget *button);
    // Keeps currentCollection and the chooser on the shown collection while
    // the folder list changes; clears the list and its previews when the
    // shown folder left the folder list.
    void followShownCollection();
    // At the end of an install or uninstall run: tells the user which files
    // failed, then closes the window if a close waited for the run.
    void endInstallRun(bool install);
    // The failures of a run (file, reason), grouped by reason for the box
    // that endInstallRun shows: each reason with its count and first files.
    // allListed tells whether every file is named in it.
    static QString runFailureSummary(const QList<QPair<QString, QString>> &failures, bool *allListed = nullptr);

    // A close came while an install or uninstall run was going on: the window
    // closes once every run has ended.
    bool closeWhenRunEnds = false;
    // While Select all adds its previews: each box takes its place in the
    // list at once, empty and hidden, and gets its text and font later, a
    // slice of boxes per turn of the event loop (fillWaitingPreviews).
    bool addingManyPreviews = false;
    // Boxes of Select all that wait for their text, font and first show, in
    // the order of the list, each with its family.
    QList<QPair<QPointer<FontPreviewStack>, QString>> waitingPreviews;
    QTimer *waitingPreviewsTimer = nullptr;
    // Gives the box its text (the first preview's, or the default text when
    // it is the first), its family and shows it.
    void fillPreview(FontPreviewStack *stack, const QString &family);
    // Fills waiting boxes for a slice of time, then lets the window paint and
    // answer before the next slice.
    void fillWaitingPreviews();
    // Fills waiting boxes for sliceMs (at least one box), or all of them when
    // it is negative; the next slice follows while some still wait.
    void fillWaitingPreviewsFor(qint64 sliceMs);

public:
    ModelSet *models;
    Settings *settings;
    int currentCollection;
    QShortcut *searchShortcut;
    Zeta::FindFiles *finder;
    Zeta::FindFilesRunner *runner;
    QSortFilterProxyModel *foldersProxy;
    QVBoxLayout *previewsLayout;
    QList<FontPreviewStack *> previews;
    FontPreviewStack *temporaryView;
    QWidget *previewsContainer;
    QScrollArea *previewsScrollArea;
    FontPreview *lastFocusedPreview;
    QProgressBar *progressBar;
    FontsView *fontsView;
    QPushButton *cancelButton;
    TagSelector *tagSelector;
    QLabel *progressMessage;
    // Load progress reaches the bar at most once per interval of this timer,
    // never one repaint per font: the count of files loaded so far waits here.
    QTimer *progressTimer;
    int filesLoaded = 0;
};

} // namespace Quillary
