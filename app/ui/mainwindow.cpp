#include "app/ui/mainwindow.h"

#include "app/collection/folders.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/printablefonttable.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
#include "app/ui/about.h"
#include "app/ui/fontpreview.h"
#include "app/ui/fontpreviewcontainer.h"
#include "app/ui/fontpreviewstack.h"
#include "app/ui/fontsview.h"
#include "app/ui/modelset.h"
#include "app/ui/settingsdialog.h"
#include "app/ui/tagmanager.h"
#include "app/ui/tagselector.h"
#include "core/findfiles.h"
#include "core/findfilesrunner.h"
#include "core/path.h"
#include "std/logger.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace Quillary {

namespace {
const char *const stateFileName = "quillary.state";
// Load progress reaches the status bar at most this often.
const int progressInterval = 50;

// The layout lives with the program's other files, whatever the working directory.
QString stateFilePath()
{
    return Zeta::Path::join(Platform::appDataFolder(), QLatin1String(stateFileName));
}
} // namespace

MainWindow::MainWindow(ModelSet *models, QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , models(models)
    , settings(nullptr)
    , currentCollection(0)
    , searchShortcut(nullptr)
    , finder(nullptr)
    , runner(nullptr)
    , foldersProxy(nullptr)
    , previewsLayout(nullptr)
    , temporaryView(nullptr)
    , previewsContainer(nullptr)
    , previewsScrollArea(nullptr)
    , lastFocusedPreview(nullptr)
    , progressBar(nullptr)
    , fontsView(nullptr)
    , cancelButton(nullptr)
    , tagSelector(nullptr)
    , progressMessage(nullptr)
{
    settings = new Settings(this);
    setupUi(this);
    setupWidgets();
    setupFontSizes();
    setupConnections();
    restoreWindowState();
    show();
    if (!settings->donated())
        showDonationDialog();

    Logger::instance() << "System font paths:" << std::endl;
    for (const QString &path : systemFontPaths())
        Logger::instance() << QFile::encodeName(path).constData() << std::endl;
}

MainWindow::~MainWindow()
{
    // Closing the window during its destruction moves the focus: the
    // application must not call back into the part already destroyed.
    disconnect(qApp, nullptr, this, nullptr);
    settings->sync();
    previews.clear();
}

QStringList MainWindow::fontSearchRoots()
{
    // Kernel, memory and network file systems hold no fonts worth finding, and
    // walking them can take forever or never end.
    static const QSet<QByteArray> skippedTypes = {
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "cifs", "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs", "fusectl", "hugetlbfs", "mqueue", "nfs", "nfs4", "nsfs", "proc",
        "pstore", "ramfs", "rpc_pipefs", "securityfs", "smb3", "smbfs", "squashfs", "sysfs",
        "tmpfs", "tracefs"};
    static const QStringList virtualTopFolders = {"/proc", "/sys", "/dev", "/run"};
    const auto inside = [](const QString &path, const QString &root) {
        return root == QLatin1String("/") || path == root || path.startsWith(root + QLatin1Char('/'));
    };
    const auto inVirtualTree = [&](const QStorageInfo &volume) {
        const QString path = volume.rootPath();
        // Removable media are mounted under /run too; only a volume on a block
        // device is taken there.
        if (inside(path, QStringLiteral("/run")))
            return !volume.device().startsWith("/dev/");
        return std::any_of(virtualTopFolders.cbegin(), virtualTopFolders.cend(),
                           [&](const QString &top) { return inside(path, top); });
    };

    QStringList volumes;
    QStringList skippedMounts;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QByteArray type = volume.fileSystemType();
        // FUSE file systems are network or virtual ones, except fuseblk: a
        // local disk (NTFS, exFAT) that may well hold fonts.
        const bool virtualFuse = type.startsWith("fuse") && type != "fuseblk";
        if (!volume.isValid() || !volume.isReady() || skippedTypes.contains(type) || virtualFuse
            || inVirtualTree(volume))
            skippedMounts << volume.rootPath();
        else
            volumes << volume.rootPath();
    }
    std::sort(volumes.begin(), volumes.end());
    volumes.removeDuplicates();

    QStringList roots;
    for (const QString &volume : volumes) {
        // A volume mounted inside another is walked with it.
        if (std::any_of(roots.cbegin(), roots.cend(), [&](const QString &root) { return inside(volume, root); }))
            continue;
        if (volume != QLatin1String("/")) {
            roots << volume;
            continue;
        }
        // The root folder also carries the kernel's virtual trees: walk its
        // folders instead, leaving those out.
        const QFileInfoList entries =
            QDir(QStringLiteral("/")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            if (!virtualTopFolders.contains(path) && !skippedMounts.contains(path))
                roots << path;
        }
    }
    return roots;
}

// ---------------------------------------------------------------------------
// Construction

void MainWindow::setupWidgets()
{
    setWindowTitle(QStringLiteral("%1 - %2").arg(QStringLiteral("Quillary"), QStringLiteral("1.5")));

    fontsView = new FontsView(this);
    fontsView->setModel(models->filter);
    fontsView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fontsView->horizontalHeader()->hide();
    fontsView->verticalHeader()->hide();
    verticalLayout_3->insertWidget(2, fontsView);

    previewsScrollArea = new QScrollArea(this);
    searchShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    // Reserved: nothing is bound to Ctrl+T yet.
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), this);
    fontsView->setFocus();

    previewsContainer = new QWidget(this);
    previewsLayout = new QVBoxLayout;
    previewsLayout->setSpacing(0);
    previewsLayout->setContentsMargins(0, 0, 0, 0);
    previewsContainer->setLayout(previewsLayout);
    previewsScrollArea->setWidget(previewsContainer);
    previewsScrollArea->setWidgetResizable(true);
    instructions->setToolWidget(previewsScrollArea);

    customPreviewTextLineEdit->hide();
    listFontSize->hide();
    listFontSize->setValue(settings->listFontSize());

    updateInstallButton();
    updateClearSelectionButton();

    progressBar = new QProgressBar(this);
    cancelButton = new QPushButton(tr("Cancel"), this);
    progressMessage = new QLabel;
    Ui::MainWindow::statusBar->addPermanentWidget(progressMessage, 1);
    Ui::MainWindow::statusBar->addPermanentWidget(progressBar, 0);
    Ui::MainWindow::statusBar->addPermanentWidget(cancelButton, 0);
    progressBar->setMinimum(0);
    progressBar->hide();
    waitingPreviewsTimer = new QTimer(this);
    waitingPreviewsTimer->setSingleShot(true);
    waitingPreviewsTimer->setInterval(0);
    connect(waitingPreviewsTimer, &QTimer::timeout, this, &MainWindow::fillWaitingPreviews);
    progressTimer = new QTimer(this);
    progressTimer->setSingleShot(true);
    progressTimer->setInterval(progressInterval);
    connect(progressTimer, &QTimer::timeout, this, &MainWindow::showFilesLoaded);
    cancelButton->hide();

    textEditingControls->hide();
    saveDefaultContentButton->hide();
    donateButton->setVisible(!settings->donated());
    fontViewStack->setCurrentIndex(0);

    updateFontCount(0);
    updateSelectedFontsLabel();

    foldersProxy = new QSortFilterProxyModel(this);
    foldersProxy->setSourceModel(models->folders);
    foldersView->setModel(foldersProxy);
    foldersView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    foldersView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    foldersView->sortByColumn(1, Qt::AscendingOrder);

    fontCollection->setModel(models->folderSelection);
    fontCollection->setModelColumn(1);
    fontCollection->setCurrentIndex(0);
    fontCollection->setMaxVisibleItems(8);

    tagSelector = new TagSelector(models->tagCollection, this);

    stopFontFolderSearchButton->hide();

    finder = new Zeta::FindFiles(fontSearchRoots(), this);
    finder->setFileGlobs(fontFileFilters());

    searchOptionsButton->hide();
    labelsButton->hide();
    renameFontsButton->hide();
}

void MainWindow::setupFontSizes()
{
    for (int size : QFontDatabase::standardSizes())
        fontSize->addItem(QString::number(size));
    fontSize->setEditText(QString::number(settings->defaultSize()));
}

void MainWindow::setupConnections()
{
    Fonts *fonts = models->fonts;
    FontFilter *filter = models->filter;

    connect(showEditFoldersDialog, &QToolButton::toggled, this, &MainWindow::showFontFolderEditor);
    connect(inlinePreviewCheckbox, &QCheckBox::stateChanged, this, &MainWindow::setInlineFontPreview);
    connect(showSelectedFontsCheckbox, &QCheckBox::stateChanged, filter, &FontFilter::showOnlySelected);
    connect(showSelectedFontsCheckbox, &QCheckBox::stateChanged, this, &MainWindow::updateSelectedFontsLabel);
    connect(fontSearch, &QLineEdit::textEdited, filter, &FontFilter::setFilterFixedString);
    connect(filter, &FontFilter::searchResultsChanged, this, &MainWindow::setSearchResultCount);
    connect(fonts, &Fonts::fontSelected, this, &MainWindow::addFontPreview);
    connect(fonts, &Fonts::familyDrawnAnew, this, &MainWindow::followDrawnFamily);
    connect(fonts, &Fonts::selectionChanged, this, &MainWindow::updateInstallButton);
    connect(fonts, &Fonts::selectionChanged, this, &MainWindow::updateClearSelectionButton);
    connect(fonts, &Fonts::fontMarked, this, &MainWindow::updateClearSelectionButton);
    connect(fonts, &Fonts::selectionChanged, this, &MainWindow::updateSelectedFontsLabel);
    connect(this, &MainWindow::fontPreviewAdded, instructions, &Zeta::Instructions::showToolWidget);
    connect(this, &MainWindow::fontPreviewAdded, textEditingControls, &QWidget::show);
    connect(fonts, &Fonts::fontCollectionSourceChanged, this, &MainWindow::updateInstallButton);
    connect(fonts, &Fonts::fontCollectionSourceChanged, this, &MainWindow::updateClearSelectionButton);
    connect(uninstallSelectionButton, &QToolButton::clicked, this, &MainWindow::uninstallSelection);
    connect(installSelectionButton, &QToolButton::clicked, this, &MainWindow::installSelection);
    connect(fonts, &Fonts::fontsInstalled, this, &MainWindow::enableInstallButton);
    connect(fonts, &Fonts::fontsInstalled, this, &MainWindow::hideBusyProgress);
    connect(fonts, &Fonts::fontsInstalled, this, &MainWindow::updateInstallButton);
    connect(fonts, &Fonts::fontsUninstalled, this, &MainWindow::enableInstallButton);
    connect(fonts, &Fonts::fontsUninstalled, this, &MainWindow::hideBusyProgress);
    connect(fonts, &Fonts::fontsUninstalled, this, &MainWindow::updateInstallButton);
    connect(fonts, &Fonts::fontInstallStarted, this, &MainWindow::disableInstallButton);
    connect(fonts, &Fonts::fontUninstallStarted, this, &MainWindow::disableInstallButton);
    connect(fonts, &Fonts::fontRemoved, this, &MainWindow::removeFontPreview);
    connect(fonts, &Fonts::fontRemoved, this, &MainWindow::updateInstallButton);
    connect(fonts, &Fonts::fontRemoved, this, &MainWindow::updateClearSelectionButton);
    connect(fonts, &Fonts::fontRemoved, this, &MainWindow::updateSelectedFontsLabel);
    connect(fonts, &Fonts::fontsToProcess, this, &MainWindow::showFontLoadProgressBar);
    connect(fonts, &Fonts::fontProcessed, this, &MainWindow::fontLoaded);
    connect(fonts, &Fonts::loadingFontsComplete, this, &MainWindow::hideBusyProgress);
    connect(fonts, &Fonts::loadingFontsComplete, this, &MainWindow::updateFontCount);
    connect(fonts, &Fonts::fontInstallStarted, this, &MainWindow::showBusyProgress);
    connect(fonts, &Fonts::fontUninstallStarted, this, &MainWindow::showBusyProgress);
    connect(fonts, &Fonts::fontLoadingStarted, this, &MainWindow::showBusyProgress);
    connect(aboutButton, &QToolButton::clicked, this, &MainWindow::showDonationDialog);
    connect(searchShortcut, &QShortcut::activated, fontSearch, qOverload<>(&QWidget::setFocus));
    connect(clearFontSelectionButton, &QPushButton::clicked, this, &MainWindow::clearFontSelection);
    connect(fonts, &Fonts::fontsUninstalled, this, &MainWindow::removeAllFontPreviews);
    connect(boldSetting, &QToolButton::clicked, this, &MainWindow::setBold);
    connect(italicSetting, &QToolButton::clicked, this, &MainWindow::setItalic);
    connect(underlineSetting, &QToolButton::clicked, this, &MainWindow::setUnderline);
    // A size applies on every choice the user makes, also of the entry that is
    // current already; the edit text that follows the editors' selection
    // applies nothing.
    connect(fontSize, &QComboBox::textActivated, this, qOverload<QString>(&MainWindow::setFontSize));
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::updateLastFocusedPreview);
    connect(fontCollection, &QComboBox::activated, this, qOverload<int>(&MainWindow::loadFonts));
    connect(foldersView, &QTableView::doubleClicked, this, qOverload<QModelIndex>(&MainWindow::loadFonts));
    connect(listFontSize, &QSpinBox::valueChanged, fonts, &Fonts::setPreviewFontSize);
    connect(listFontSize, &QSpinBox::valueChanged, settings, &Settings::setListFontSize);
    connect(fontsView, &FontsView::unselectedFontHighlighted, this, &MainWindow::loadInTemporaryView);
    connect(fontsView, &FontsView::selectedFontHighlighted, this, &MainWindow::removeTemporaryView);
    connect(saveDefaultContentButton, &QPushButton::clicked, this, &MainWindow::saveDefaultContent);
    connect(saveDefaultContentButton, &QPushButton::clicked, saveDefaultContentButton, &QWidget::hide);
    connect(this, &MainWindow::lastFontPreviewRemoved, saveDefaultContentButton, &QWidget::hide);
    connect(this, &MainWindow::lastFontPreviewRemoved, instructions, &Zeta::Instructions::showInstructions);
    connect(this, &MainWindow::lastFontPreviewRemoved, textEditingControls, &QWidget::hide);
    connect(this, &MainWindow::lastFontPreviewRemoved, fontsView, &QAbstractItemView::clearSelection);
    connect(donateButton, &QToolButton::clicked, this, &MainWindow::donate);
    connect(settingsButton, &QToolButton::clicked, this, &MainWindow::showSettingsDialog);
    connect(cancelButton, &QPushButton::clicked, fonts, &Fonts::cancelActions);
    connect(addFolderButton, &QPushButton::clicked, this, &MainWindow::addFolder);
    connect(removeFolderButton, &QPushButton::clicked, this, &MainWindow::removeSelectedFolder);
    connect(removeAllFoldersButton, &QPushButton::clicked, this, &MainWindow::removeAllFontFolders);
    connect(removeFoldersWithoutFontsButton, &QPushButton::clicked, this, &MainWindow::removeFoldersWithoutFonts);
    connect(selectAllFontsButton, &QPushButton::clicked, this, &MainWindow::showSelectAllMenu);
    connect(selectWithPreviewAction, &QAction::triggered, this, &MainWindow::selectAllWithPreviews);
    connect(selectWithoutPreviewAction, &QAction::triggered, fonts, &Fonts::markAll);
    connect(customPreviewTextLineEdit, &QLineEdit::textEdited, fonts, &Fonts::setPreviewText);
    connect(printButton, &QToolButton::clicked, this, &MainWindow::showPrintMenu);
    connect(copyFontsButton, &QToolButton::clicked, this, &MainWindow::showCopyFontsMenu);
    connect(renameFontsButton, &QToolButton::clicked, this, &MainWindow::showRenameMenu);
    connect(labelsButton, &QToolButton::clicked, this, &MainWindow::showLabelsMenu);
    connect(printPreviewsAction, &QAction::triggered, this, &MainWindow::printPreviews);
    connect(printListAllAction, &QAction::triggered, this, &MainWindow::printFontListAll);
    connect(printListSelectionAction, &QAction::triggered, this, &MainWindow::printFontListSelection);
    connect(copySelectionAction, &QAction::triggered, this, &MainWindow::copySelectedFonts);
    connect(copyAllAction, &QAction::triggered, this, &MainWindow::copyAllFonts);
    connect(renameAllAction, &QAction::triggered, this, &MainWindow::renameAllFonts);
    connect(renameSelectionAction, &QAction::triggered, this, &MainWindow::renameSelectedFonts);
    connect(finder, &Zeta::FindFiles::pathsFound, models->folders, &Folders::addFolders);
    connect(finder, &Zeta::FindFiles::searchingPath, this, &MainWindow::updateProgressMessage);
    connect(startFontFolderSearchButton, &QPushButton::clicked, this, &MainWindow::startFontFolderFinder);
    connect(stopFontFolderSearchButton, &QPushButton::clicked, finder, &Zeta::FindFiles::abort);

    // The chooser rebuilds itself on every change of the folder list; the
    // window then puts it back on the shown collection.
    Folders *folders = models->folders;
    connect(folders, &QAbstractItemModel::rowsInserted, this, &MainWindow::followShownCollection);
    connect(folders, &QAbstractItemModel::rowsRemoved, this, &MainWindow::followShownCollection);
    connect(folders, &QAbstractItemModel::modelReset, this, &MainWindow::followShownCollection);
    connect(folders, &QAbstractItemModel::dataChanged, this, &MainWindow::followShownCollection);

    // Last, so that the window shows the run's end before telling its failures.
    connect(fonts, &Fonts::fontsInstalled, this, [this] { endInstallRun(true); });
    connect(fonts, &Fonts::fontsUninstalled, this, [this] { endInstallRun(false); });
}

void MainWindow::restoreWindowState()
{
    QFile file(stateFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    restoreState(file.readAll(), 0);
    file.close();
}

void MainWindow::saveState()
{
    QFile file(stateFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QMainWindow::saveState(0));
    file.close();
}

void MainWindow::saveFontFolders()
{
    settings->setFontPaths(models->folders->folders());
    settings->sync();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // An install or uninstall run is never cut short: each font must end up
    // whole, installed or uninstalled. The window stays, shows that it is
    // finishing, and closes when the run ends (Cancel still stops the run
    // between two files); a second close changes nothing.
    if (models->fonts->changingInstalledFonts()) {
        if (!closeWhenRunEnds) {
            closeWhenRunEnds = true;
            finder->abort();
            centralWidget()->setEnabled(false);
            fontsListDock->setEnabled(false);
            progressMessage->setText(tr("Finishing the changes to the installed fonts, then closing..."));
        }
        event->ignore();
        return;
    }
    saveFontFolders();
    saveState();
    finder->abort();
    // A load still running is of no use any more.
    models->fonts->cancelActions();
    event->accept();
}

// ---------------------------------------------------------------------------
// Controls that follow the models

bool MainWindow::hasSelection() const
{
    return !models->fonts->selectedRows().isEmpty() || !models->fonts->markedRows().isEmpty();
}

void MainWindow::setInlineFontPreview(int state)
{
    models->fonts->setInlinePreview(state != 0);
}

void MainWindow::updateInstallButton()
{
    const Fonts *fonts = models->fonts;
    switch (fonts->source()) {
    case Fonts::SourceInstalled:
        uninstallSelectionButton->setVisible(hasSelection());
        installSelectionButton->hide();
        break;
    case Fonts::SourceFolder:
        uninstallSelectionButton->setVisible(fonts->selectionHasInstalledFonts());
        installSelectionButton->setVisible(hasSelection());
        break;
    case Fonts::SourceNone:
        // Nothing loaded: nothing to install or uninstall.
        uninstallSelectionButton->hide();
        installSelectionButton->hide();
        break;
    }
}

void MainWindow::enableInstallButton()
{
    // An uninstall can end while an install that began before it still goes.
    if (models->fonts->changingInstalledFonts())
        return;
    installSelectionButton->setEnabled(true);
}

void MainWindow::disableInstallButton()
{
    installSelectionButton->setEnabled(false);
}

void MainWindow::updateClearSelectionButton()
{
    clearFontSelectionButton->setVisible(hasSelection());
}

void MainWindow::updateSelectedFontsLabel()
{
    showSelectedFontsCheckbox->setVisible(hasSelection() || models->filter->onlySelected());
    const int count = models->fonts->selectedRows().size() + models->fonts->markedRows().size();
    showSelectedFontsCheckbox->setText(QStringLiteral("Show only %1 selected font%2")
                                           .arg(count)
                                           .arg(count == 1 ? QString() : QStringLiteral("s")));
}

void MainWindow::updateFontCount(int font_count)
{
    if (font_count < 2)
        selectAllFontsButton->setText(tr("Select all"));
    else
        selectAllFontsButton->setText(QStringLiteral("%1 %2").arg(tr("Select all")).arg(font_count));
    selectAllFontsButton->setVisible(font_count > 1);
}

void MainWindow::setSearchResultCount(int count)
{
    QString text;
    if (count == 0)
        text = QStringLiteral("No fonts found");
    else if (count > 0)
        text = QStringLiteral("Found %1 fonts").arg(count);
    fontSearch->setStatusText(text);
}

void MainWindow::showFontFolderEditor(bool state)
{
    fontViewStack->setCurrentIndex(state ? 1 : 0);
}

void MainWindow::showFontLoadProgressBar(int count)
{
    progressTimer->stop();
    filesLoaded = 0;
    progressBar->show();
    progressBar->setValue(0);
    progressBar->setMaximum(count);
}

void MainWindow::fontLoaded()
{
    // Each value set repaints the bar at once, and painting its text waits
    // for the font database that the load holds: count now, show later.
    ++filesLoaded;
    if (!progressTimer->isActive())
        progressTimer->start();
}

void MainWindow::showFilesLoaded()
{
    progressTimer->stop();
    progressBar->setValue(filesLoaded);
}

void MainWindow::showBusyProgress()
{
    progressBar->setMaximum(0);
    progressBar->show();
    cancelButton->show();
}

void MainWindow::hideBusyProgress()
{
    // The bar ends with the count of every file loaded.
    if (progressTimer->isActive())
        showFilesLoaded();
    // A run that still goes (a load or another run ended) keeps the busy bar,
    // and Cancel to stop it.
    if (models->fonts->changingInstalledFonts()) {
        showBusyProgress();
        return;
    }
    progressBar->hide();
    cancelButton->hide();
}

void MainWindow::updateProgressMessage(QString message)
{
    // The notice that the window is finishing before it closes stays.
    if (closeWhenRunEnds)
        return;
    if (message.size() > 100)
        message = QStringLiteral("...%1").arg(message.right(100));
    progressMessage->setText(message);
}

void MainWindow::hideProgressMessage()
{
    if (closeWhenRunEnds)
        return;
    progressMessage->setText(QString());
}

QString MainWindow::runFailureSummary(const QList<QPair<QString, QString>> &failures, bool *allListed)
{
    // One group per reason, each with its count and its first few files. A
    // reason that hundreds of files share (the system's own fonts in a Select
    // all) must not push a rare one out of sight: the rarer a reason, the
    // higher it stands, and groups of the same size keep the run's order.
    struct Group
    {
        QString reason;
        QStringList files;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> groupOf;
    for (const auto &failure : failures) {
        const auto found = groupOf.constFind(failure.second);
        if (found != groupOf.cend()) {
            groups[*found].files << failure.first;
            continue;
        }
        groupOf.insert(failure.second, groups.size());
        groups.append({failure.second, {failure.first}});
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group &a, const Group &b) { return a.files.size() < b.files.size(); });

    const qsizetype shown = 3;
    if (allListed)
        *allListed = true;
    QStringList paragraphs;
    for (const Group &group : std::as_const(groups)) {
        const qsizetype count = group.files.size();
        QStringList lines;
        lines << (count == 1 ? tr("1 file: %1").arg(group.reason) : tr("%1 files: %2").arg(count).arg(group.reason));
        for (qsizetype i = 0; i < count && i < shown; ++i)
            lines << QStringLiteral("    ") + QDir::toNativeSeparators(group.files.at(i));
        if (count > shown) {
            lines << QStringLiteral("    ") + tr("and %1 more.").arg(count - shown);
            if (allListed)
                *allListed = false;
        }
        paragraphs << lines.join(QLatin1Char('\n'));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

void MainWindow::endInstallRun(bool install)
{
    const QList<QPair<QString, QString>> failures = models->fonts->runFailures();
    if (!failures.isEmpty()) {
        const int count = int(failures.size());
        QString title;
        if (install)
            title = count == 1 ? tr("1 font file could not be installed") : tr("%1 font files could not be installed").arg(count);
        else
            title = count == 1 ? tr("1 font file could not be uninstalled")
                               : tr("%1 font files could not be uninstalled").arg(count);
        bool allListed = true;
        const QString summary = runFailureSummary(failures, &allListed);
        QMessageBox box(QMessageBox::Warning, title, title + QStringLiteral(":\n\n") + summary, QMessageBox::Ok, this);
        // File names are shown as they are, never read as markup.
        box.setTextFormat(Qt::PlainText);
        // The files that the summary leaves out are behind the box's details
        // button: every file with its reason, in the order of the run.
        if (!allListed) {
            QStringList lines;
            for (const auto &failure : failures)
                lines << tr("%1: %2").arg(QDir::toNativeSeparators(failure.first), failure.second);
            box.setDetailedText(lines.join(QLatin1Char('\n')));
        }
        box.exec();
    }
    if (closeWhenRunEnds)
        close();
}

// ---------------------------------------------------------------------------
// Previews

void MainWindow::addFontPreview(QString family)
{
    if (temporaryView && temporaryView->family() == family) {
        keepTemporaryView();
        return;
    }

    auto *stack = new FontPreviewStack(this);
    FontPreview *editor = stack->editor();
    connect(stack, &FontPreviewStack::previewCloseRequested, this, &MainWindow::unselectFontPreview);
    connect(stack, &FontPreviewStack::previewContentChanged, this, &MainWindow::updateAllPreviews);
    connect(stack, &FontPreviewStack::previewContentChanged, saveDefaultContentButton, &QWidget::show);
    // The format controls show the focused preview's selection only: the
    // other previews' cursors move when the sync copies content into them.
    connect(editor, &FontPreview::selectionBold, this, [this, editor](bool on) {
        if (editor == lastFocusedPreview)
            boldSetting->setChecked(on);
    });
    connect(editor, &FontPreview::selectionItalic, this, [this, editor](bool on) {
        if (editor == lastFocusedPreview)
            italicSetting->setChecked(on);
    });
    connect(editor, &FontPreview::selectionUnderlined, this, [this, editor](bool on) {
        if (editor == lastFocusedPreview)
            underlineSetting->setChecked(on);
    });
    connect(editor, qOverload<QString>(&FontPreview::selectionSize), this, [this, editor](const QString &size) {
        if (editor == lastFocusedPreview)
            fontSize->setEditText(size);
    });
    connect(editor, &FontPreview::formattingChanged, saveDefaultContentButton, &QWidget::show);

    // The temporary view stays last, so that the other previews keep the order
    // of the selected rows.
    const int position = temporaryView ? previews.size() - 1 : previews.size();
    if (addingManyPreviews) {
        // Its place now, so that the previews keep following the selected
        // rows; its text and font come with the next slices.
        stack->hide();
        previewsLayout->insertWidget(position, stack);
        previews.insert(position, stack);
        waitingPreviews.append({stack, family});
        return;
    }
    fillPreview(stack, family);
    previewsLayout->insertWidget(position, stack);
    previews.insert(position, stack);
}

void MainWindow::fillPreview(FontPreviewStack *stack, const QString &family)
{
    FontPreview *editor = stack->editor();
    // The text of the first preview that has its own already (a box waiting
    // to be filled has no family yet).
    FontPreviewStack *source = nullptr;
    for (FontPreviewStack *other : std::as_const(previews)) {
        if (other != stack && !other->family().isEmpty()) {
            source = other;
            break;
        }
    }
    if (source)
        editor->copyContentFrom(source->editor());
    else
        initPreview(editor);
    stack->setFont(family, models->fonts->drawnFamily(family));
    emit fontPreviewAdded();
}

void MainWindow::fillWaitingPreviews()
{
    // A slice short enough for the window to stay smooth.
    fillWaitingPreviewsFor(25);
}

void MainWindow::fillWaitingPreviewsFor(qint64 sliceMs)
{
    // The layout places the slice's boxes in one pass at its end.
    QElapsedTimer slice;
    slice.start();
    previewsLayout->setEnabled(false);
    QList<FontPreviewStack *> filled;
    while (!waitingPreviews.isEmpty() && (filled.isEmpty() || sliceMs < 0 || slice.elapsed() < sliceMs)) {
        const auto [stack, family] = waitingPreviews.takeFirst();
        // Closed meanwhile (unselected, cleared, another collection shown).
        if (!stack || !previews.contains(stack.data()))
            continue;
        fillPreview(stack, family);
        stack->show();
        filled << stack;
    }
    previewsLayout->setEnabled(true);
    // The area grows for the new boxes before they are placed: placed in the
    // old height, every box would shrink and grow back once the scroll area
    // followed, at every slice.
    previewsLayout->invalidate();
    const int needed = previewsLayout->totalMinimumSize().height();
    if (needed > previewsContainer->height())
        previewsContainer->resize(previewsContainer->width(), needed);
    previewsLayout->activate();
    // A text box scrolls its cursor into sight when it is first shown, and
    // these boxes were shown before the layout gave them their size: in that
    // small box the cursor at the start pushed the first line out at the top.
    // Each new box opens at its start, as a box added by itself.
    for (FontPreviewStack *stack : std::as_const(filled))
        stack->editor()->scrollToStart();
    if (waitingPreviews.isEmpty())
        waitingPreviewsTimer->stop();
    else
        waitingPreviewsTimer->start();
}

void MainWindow::initPreview(QTextEdit *editor)
{
    editor->setHtml(settings->defaultText());
    if (auto *preview = qobject_cast<FontPreview *>(editor))
        preview->resizeAllText(fontSize->currentText().toInt());
}

void MainWindow::keepTemporaryView()
{
    temporaryView = nullptr;
}

void MainWindow::loadInTemporaryView(QString family)
{
    if (temporaryView) {
        temporaryView->setFont(family, models->fonts->drawnFamily(family));
        return;
    }
    addFontPreview(family);
    if (!previews.isEmpty())
        temporaryView = previews.last();
}

void MainWindow::followDrawnFamily(const QString &family)
{
    // A box still waiting for its slice takes the name when it is filled.
    for (FontPreviewStack *stack : std::as_const(previews)) {
        if (stack->family() == family)
            stack->setFont(family, models->fonts->drawnFamily(family));
    }
}

void MainWindow::removeFontPreview(int id)
{
    if (id < 0 || id >= previews.size())
        return;
    FontPreviewStack *stack = previews.at(id);
    if (lastFocusedPreviewStack() == stack)
        forgetFocusedPreview();
    if (temporaryView == stack)
        temporaryView = nullptr;
    stack->close();
    previews.removeAt(id);
    previewsLayout->removeWidget(stack);
    // Closed previews are released, so that long sessions do not pile them up.
    stack->deleteLater();
    if (previews.isEmpty())
        emit lastFontPreviewRemoved();
}

void MainWindow::removeTemporaryView()
{
    if (!temporaryView)
        return;
    removeFontPreview(previews.indexOf(temporaryView));
    temporaryView = nullptr;
}

void MainWindow::removeAllPreviews()
{
    removeTemporaryView();
    while (!previews.isEmpty())
        removeFontPreview(0);
}

void MainWindow::removeAllFontPreviews()
{
    removeAllPreviews();
}

void MainWindow::unselectPreviewAt(int position)
{
    const int before = previews.size();
    if (position < models->fonts->selectedRows().size())
        models->fonts->unselectRow(position, true);
    // A preview that has no selected row left (the shown collection was
    // cleared under it) is closed directly.
    if (previews.size() == before)
        removeFontPreview(position);
}

void MainWindow::unselectFontPreview(QWidget *widget)
{
    auto *stack = qobject_cast<FontPreviewStack *>(widget);
    if (!stack)
        return;
    if (stack == temporaryView) {
        removeTemporaryView();
        fontsView->clearSelection();
        return;
    }
    const int position = previews.indexOf(stack);
    if (position >= 0)
        unselectPreviewAt(position);
}

void MainWindow::clearFontSelection()
{
    removeTemporaryView();
    while (!previews.isEmpty())
        unselectPreviewAt(0);
    models->fonts->clearMarks();
    updateClearSelectionButton();
    models->filter->showOnlySelected(0);
    showSelectedFontsCheckbox->setChecked(false);
}

void MainWindow::selectAllWithPreviews()
{
    // Hundreds of boxes made at once would freeze the window for seconds: each
    // takes its place at once and is filled and shown in slices, the window
    // painting and answering between them. A box shown by itself lays out
    // every box shown before it again, so each slice is placed in one pass.
    addingManyPreviews = true;
    models->fonts->selectAll();
    addingManyPreviews = false;
    waitingPreviewsTimer->start();
}

void MainWindow::updateAllPreviews(QWidget *source)
{
    auto *sourceStack = qobject_cast<FontPreviewStack *>(source);
    if (!sourceStack || !sourceStack->syncContent)
        return;
    const QList<FontPreviewStack *> targets = previews;
    for (FontPreviewStack *stack : targets) {
        if (stack != sourceStack && stack->syncContent)
            stack->editor()->copyContentFrom(sourceStack->editor());
    }
}

FontPreviewStack *MainWindow::lastFocusedPreviewStack() const
{
    if (!lastFocusedPreview || !lastFocusedPreview->parentWidget())
        return nullptr;
    auto *stack = qobject_cast<FontPreviewStack *>(lastFocusedPreview->parentWidget()->parentWidget());
    return previews.contains(stack) ? stack : nullptr;
}

void MainWindow::applyToFocusedPreview(const std::function<void(FontPreview *)> &command)
{
    if (previews.isEmpty())
        return;
    FontPreviewStack *stack = lastFocusedPreviewStack();
    if (!stack)
        return;
    command(stack->editor());
    updateAllPreviews(stack);
}

void MainWindow::setBold(bool enabled)
{
    applyToFocusedPreview([enabled](FontPreview *editor) { editor->setBoldFormat(enabled); });
}

void MainWindow::setItalic(bool enabled)
{
    applyToFocusedPreview([enabled](FontPreview *editor) { editor->setItalicFormat(enabled); });
}

void MainWindow::setUnderline(bool enabled)
{
    applyToFocusedPreview([enabled](FontPreview *editor) { editor->setUnderlineFormat(enabled); });
}

void MainWindow::setFontSize(QString size)
{
    setFontSize(size.toInt());
}

void MainWindow::setFontSize(int size)
{
    applyToFocusedPreview([size](FontPreview *editor) { editor->setSize(size); });
}

void MainWindow::updateLastFocusedPreview(QWidget *old, QWidget *now)
{
    Q_UNUSED(old);
    auto *preview = qobject_cast<FontPreview *>(now);
    if (!preview)
        return;
    lastFocusedPreview = preview;
    // The controls switch to the format of the newly focused preview.
    preview->reportSelectionFormat();
}

void MainWindow::forgetFocusedPreview()
{
    lastFocusedPreview = nullptr;
    // No preview's selection is shown: no style stays pressed. The size box
    // keeps its text, the size that a new first preview takes.
    for (QToolButton *button : {boldSetting, italicSetting, underlineSetting})
        button->setChecked(false);
}

void MainWindow::saveDefaultContent()
{
    if (previews.isEmpty())
        return;
    settings->setDefaultText(previews.first()->editor()->document()->toHtml());
}

// ---------------------------------------------------------------------------
// Collections and folders

QString MainWindow::chooseFolder(const QString &title)
{
    return QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
}

bool MainWindow::confirm(const QString &question)
{
    return QMessageBox::question(this, question, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::informNoSelection()
{
    const QString text = tr("No fonts selected.");
    QMessageBox::information(this, text, text, QMessageBox::Ok);
}

void MainWindow::loadFonts(int selection_index)
{
    if (selection_index == currentCollection || selection_index < 0 || selection_index >= fontCollection->count())
        return;

    if (selection_index == 0) {
        removeAllPreviews();
        models->fonts->loadInstalled(1);
        currentCollection = 0;
        return;
    }

    QString folder;
    int row = selection_index;
    if (selection_index == fontCollection->count() - 1) {
        folder = chooseFolder(tr("Select folder with fonts to load"));
        if (folder.isEmpty()) {
            fontCollection->setCurrentIndex(currentCollection);
            return;
        }
        if (!QDir(folder).exists())
            return;
        const int listed = models->folderSelection->rowForFolder(folder);
        if (listed < 0) {
            models->folders->insertFolder(folder);
            fontCollection->setCurrentIndex(1);
            settings->setFontPaths(models->folders->folders());
            settings->sync();
        } else {
            fontCollection->setCurrentIndex(listed);
        }
        row = fontCollection->currentIndex();
    } else {
        folder = fontCollection->itemText(selection_index);
    }

    removeAllPreviews();
    models->fonts->setFolder(folder);
    currentCollection = row;
}

void MainWindow::loadFonts(QModelIndex index)
{
    const int row = foldersProxy->mapToSource(index).row();
    fontCollection->setCurrentIndex(row + 1);
    loadFonts(row + 1);
    showFontFolderEditor(false);
    showEditFoldersDialog->setChecked(false);
}

void MainWindow::followShownCollection()
{
    Fonts *fonts = models->fonts;
    // The installed fonts that wait for their list are already the choice.
    switch (fonts->chosenSource()) {
    case Fonts::SourceInstalled:
        currentCollection = 0;
        break;
    case Fonts::SourceFolder:
        currentCollection = models->folderSelection->rowForFolder(fonts->folder());
        if (currentCollection < 0) {
            // The shown folder left the list: its fonts and previews go too.
            removeAllPreviews();
            fonts->clear(true);
            updateFontCount(fonts->rowCount());
        }
        break;
    case Fonts::SourceNone:
        currentCollection = -1;
        break;
    }
    // No row for no collection: any choice then loads.
    fontCollection->setCurrentIndex(currentCollection);
}

void MainWindow::addFolder()
{
    const QString folder = chooseFolder(tr("Select folder with fonts to load"));
    if (!folder.isEmpty())
        models->folders->addFolder(folder);
}

void MainWindow::removeSelectedFolder()
{
    const QModelIndexList selected = foldersView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = foldersProxy->mapToSource(selected.first()).row();
    if (row < 0)
        return;
    // When the shown folder goes, followShownCollection clears the list.
    models->folders->removeFolder(row);
}

void MainWindow::removeAllFontFolders()
{
    if (!confirm(tr("Remove all folders ?")))
        return;
    fontCollection->setCurrentIndex(0);
    models->folders->clear();
}

void MainWindow::removeFoldersWithoutFonts()
{
    if (!confirm(tr("Remove folders not containing fonts ?")))
        return;
    fontCollection->setCurrentIndex(0);
    models->folders->removeFoldersWithoutFonts();
}

void MainWindow::startFontFolderFinder()
{
    stopFontFolderSearchButton->show();
    startFontFolderSearchButton->hide();
    if (runner)
        runner->deleteLater();
    runner = new Zeta::FindFilesRunner(finder, this);
    connect(runner, &Zeta::FindFilesRunner::stopped, stopFontFolderSearchButton, &QWidget::hide);
    connect(runner, &Zeta::FindFilesRunner::stopped, startFontFolderSearchButton, &QWidget::show);
    connect(runner, &Zeta::FindFilesRunner::stopped, this, &MainWindow::hideProgressMessage);
    runner->run();
}

// ---------------------------------------------------------------------------
// Install, copy, print

void MainWindow::installSelection()
{
    if (confirm(tr("Install selected fonts ?")))
        models->fonts->installSelection();
}

void MainWindow::uninstallSelection()
{
    if (confirm(tr("Uninstall selected fonts ?")))
        models->fonts->uninstallSelection();
}

void MainWindow::runMenu(const QList<QAction *> &actions, QWidget *button)
{
    QMenu menu(this);
    menu.addActions(actions);
    menu.exec(button->mapToGlobal(QPoint(0, 0)));
}

void MainWindow::showPrintMenu()
{
    runMenu({printPreviewsAction, printListAllAction, printListSelectionAction}, printButton);
}

void MainWindow::showCopyFontsMenu()
{
    runMenu({copyAllAction, copySelectionAction}, copyFontsButton);
}

void MainWindow::showSelectAllMenu()
{
    runMenu({selectWithoutPreviewAction, selectWithPreviewAction}, selectAllFontsButton);
}

void MainWindow::showRenameMenu()
{
    runMenu({renameAllAction, renameSelectionAction}, renameFontsButton);
}

void MainWindow::copySelectedFonts()
{
    if (!hasSelection()) {
        informNoSelection();
        return;
    }
    const QString folder = chooseFolder(tr("Select folder to copy fonts to"));
    if (folder.isEmpty())
        return;
    for (const QString &family : models->fonts->selectedFamilies())
        models->fonts->copyFontFiles(family, folder);
}

void MainWindow::copyAllFonts()
{
    const QString folder = chooseFolder(tr("Select folder to copy fonts to"));
    if (folder.isEmpty())
        return;
    const QStringList families = models->fonts->families();
    for (const QString &family : families)
        models->fonts->copyFontFiles(family, folder);
}

bool MainWindow::choosePrinter(QPrinter &printer)
{
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

void MainWindow::printPreviews()
{
    if (!hasSelection()) {
        informNoSelection();
        return;
    }
    QPrinter printer(QPrinter::ScreenResolution);
    if (!choosePrinter(printer))
        return;
    // Boxes of Select all that still wait would print with no heading and no text.
    fillWaitingPreviewsFor(-1);
    QTextDocument document;
    QTextCursor cursor(&document);
    const QList<FontPreviewStack *> stacks = previews;
    for (FontPreviewStack *stack : stacks) {
        FontPreview *editor = stack->editor();
        cursor.insertBlock();
        // Family names come from font files: they are shown, never parsed as markup.
        cursor.insertHtml(QStringLiteral("<h2 style=\"font-family:Arial; font-weight:normal; "
                                         "text-decoration:underline;\">%1</h2>")
                              .arg(stack->family().toHtmlEscaped()));
        cursor.insertBlock();
        cursor.insertHtml(QStringLiteral("<p>") + editor->document()->toHtml() + QStringLiteral("</p>"));
    }
    document.print(&printer);
}

void MainWindow::printFontListSelection()
{
    if (!hasSelection()) {
        informNoSelection();
        return;
    }
    printFontList(models->fonts->selectedFamilies());
}

void MainWindow::printFontListAll()
{
    printFontList(models->fonts->families());
}

void MainWindow::printFontList(const QStringList &families)
{
    QPrinter printer(QPrinter::ScreenResolution);
    if (!choosePrinter(printer))
        return;
    const Fonts *fonts = models->fonts;
    const std::unique_ptr<QTextDocument> document(
        createFontTableDocument(families, fonts->previewText(), fonts->previewFontSize(), &printer,
                                [fonts](const QString &family) { return fonts->drawnFamily(family); }));
    document->print(&printer);
}

void MainWindow::renameAllFonts()
{
}

void MainWindow::renameSelectedFonts()
{
}

// ---------------------------------------------------------------------------
// Dialogs

void MainWindow::showDonationDialog()
{
    int result;
    {
        About dialog;
        result = dialog.exec();
    }
    if (result == About::Donate)
        donate();
    else if (result == About::AlreadyDonated)
        settings->setDonated(true);
    donateButton->setVisible(!settings->donated());
}

void MainWindow::donate()
{
    settings->setDonated(true);
    donateButton->hide();
    QDesktopServices::openUrl(About::webPage());
}

void MainWindow::showSettingsDialog()
{
    settings->sync();
    {
        SettingsDialog dialog(settings);
        dialog.exec();
    }
    Logger::instance().m_enabled = settings->logging();
    if (!settings->previewHighlighted())
        removeTemporaryView();
}

void MainWindow::showTagManagerDialog()
{
    TagManager dialog(models, this);
    dialog.exec();
}

void MainWindow::showLabelsMenu()
{
    tagSelector->move(labelsButton->mapToGlobal(QPoint(0, 0)));
    tagSelector->show();
}

} // namespace Quillary
