#include "app/collection/fonts.h"
#include "core/taskpool.h"

#include "app/collection/applicationfonts.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/runentries.h"
#include "app/collection/settings.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/cachedfontfamilies.h"
#include "core/path.h"
#include "std/logger.h"
#include "widgets/label.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <memory>

namespace Quillary {

namespace {

// Qt 4's debug form of a list of paths: ("a", "b").
QString quotedList(const QStringList &paths)
{
    QStringList quoted;
    quoted.reserve(paths.size());
    for (const QString &path : paths)
        quoted << QLatin1Char('"') + path + QLatin1Char('"');
    return QLatin1Char('(') + quoted.join(QLatin1String(", ")) + QLatin1Char(')');
}

// The files of a folder (as QDir::Files lists them) in the order of their
// names. QDir::entryList builds and sorts a QFileInfo per file, several
// times slower than this on a folder of thousands of fonts.
QStringList folderFiles(const QString &folder)
{
    QStringList names;
    QDirIterator files(folder, QDir::Files);
    while (files.hasNext()) {
        files.next();
        names << files.fileName();
    }
    std::sort(names.begin(), names.end());
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : std::as_const(names))
        paths << Zeta::Path::join(folder, name);
    return paths;
}

// Loading results reach the model at least this often; the window's taking
// them also tells the load that the window is free.
const int maxBatch = 32;
const qint64 maxBatchMilliseconds = 5;

// The window is taken to be waiting for the font database when it has left
// the load's results untaken this long; the load then waits for it, but never
// longer than the second figure (the GUI thread may be blocked on something
// else, such as waiting for the pool).
const qint64 windowLagMilliseconds = 5;
const qint64 longestWaitForWindowMilliseconds = 1000;

// The result of a file whose family the font database has already (an
// installed font it read from fontconfig's cache): no application font.
const int knownFont = -2;

// Selecting and marking change only a row's check box.
const QList<int> checkStateRole{Qt::CheckStateRole};

// Held by a load's task from the start of its load to its end: ApplicationFonts
// follows the load begun last, so a load left by the window finishes its
// current file before the next one begins (in the pool: the window waits for
// neither).
QMutex loadTurn;

} // namespace

// One load: the family of each of its files, written by its task as it goes
// and read by the GUI thread as results arrive (the task reads each family
// itself, so that the GUI thread does not wait for the font database's lock
// while the task holds it); and whether the window left it. The window never
// waits for the file the task reads: a file may take long to read, and a
// renamed copy's flush long to write. The task stops after its current file
// and gives back the files it used itself, and no font of it reaches the
// model after (the window no longer follows it).
struct Fonts::LoadedFonts
{
    explicit LoadedFonts(int files)
        : families(files)
        , drawnFamilies(files)
    {
    }

    // Never held across a file's reading.
    QMutex handover;
    bool abandoned = false; // guarded by handover
    bool taskEnded = false; // guarded by handover
    // The files whose fonts the load added or found kept (ApplicationFonts).
    QStringList usedFiles; // guarded by handover

    bool isAbandoned()
    {
        QMutexLocker locker(&handover);
        return abandoned;
    }
    // The task used the file's font: false once the window left the load.
    bool used(const QString &file)
    {
        QMutexLocker locker(&handover);
        usedFiles << file;
        return !abandoned;
    }
    // The task ends, or the window leaves the load: whichever comes second
    // gives the fonts back.
    void taskEnds() { handOver(&taskEnded); }
    void abandon() { handOver(&abandoned); }
    void handOver(bool *flag)
    {
        QStringList used;
        {
            QMutexLocker locker(&handover);
            *flag = true;
            if (abandoned && taskEnded)
                used.swap(usedFiles);
        }
        if (!used.isEmpty())
            ApplicationFonts::release(used);
    }

    QMutex data;
    QList<QString> families;
    // Each file's family as the font database draws it, where it differs.
    QList<QString> drawnFamilies;

    // Qt's font database lock is not fair: between two files the task takes
    // it again before a GUI thread waiting for it wakes up, so a window
    // painting text during a load would wait for many files. While the
    // window has left results untaken for a while, it is most likely waiting
    // for that lock, and the task gives way until the window catches up.
    QMutex turn;
    QWaitCondition windowCaughtUp;
    int reported = 0; // guarded by turn
    int taken = 0; // guarded by turn
    // Since the window last took a result or, had it taken all, since the
    // results it has not taken were reported.
    QElapsedTimer windowBehind; // guarded by turn
    bool windowAway = false; // guarded by turn

    void report(int count)
    {
        QMutexLocker locker(&turn);
        if (taken >= reported)
            windowBehind.start();
        reported += count;
    }
    // The GUI thread took the result of one file.
    void took()
    {
        QMutexLocker locker(&turn);
        ++taken;
        windowBehind.start();
        windowAway = false;
        if (taken >= reported)
            windowCaughtUp.wakeAll();
    }
    // The task stops waiting for the window (the load ends).
    void release()
    {
        QMutexLocker locker(&turn);
        windowAway = true;
        windowCaughtUp.wakeAll();
    }
    void giveWayToWindow()
    {
        QMutexLocker locker(&turn);
        if (windowAway || taken >= reported || windowBehind.elapsed() < windowLagMilliseconds)
            return;
        QDeadlineTimer deadline(longestWaitForWindowMilliseconds);
        while (!windowAway && taken < reported) {
            if (!windowCaughtUp.wait(&turn, deadline)) {
                // Not waiting for the lock: no more waits until it takes again.
                windowAway = true;
                break;
            }
        }
    }

    void setFamily(int file, const QString &family, const QString &drawn = QString())
    {
        QMutexLocker locker(&data);
        families[file] = family;
        if (!drawn.isEmpty() && drawn != family)
            drawnFamilies[file] = drawn;
    }
    QString familyOf(int file, QString *drawn)
    {
        QMutexLocker locker(&data);
        *drawn = drawnFamilies.value(file);
        return families.value(file);
    }
};

// The files of one install or uninstall run whose task failed, gathered by the
// tasks as they go, with the reason each gave.
struct Fonts::RunFailures
{
    QStringList files;
    QMutex mutex;
    QHash<QString, QString> reasons;

    explicit RunFailures(const QStringList &runFiles) : files(runFiles) {}

    void add(const QString &path, const QString &reason)
    {
        QMutexLocker locker(&mutex);
        reasons.insert(path, reason);
    }
};

// One install or uninstall run from its start until its end is announced:
// its own failures, its own entries and its own watchers, so that a run that
// starts meanwhile reaches nothing of it.
struct Fonts::Run
{
    bool install = true;
    std::shared_ptr<RunFailures> failures;
    // Handed to the closing broadcast's task, which writes what still waits.
    std::shared_ptr<RunEntries> entries;
    // The run's tasks, then its closing broadcast; children of the model.
    QFutureWatcherBase *tasks = nullptr;
    QFutureWatcher<void> *notifier = nullptr;
};
Fonts::Fonts(QObject *parent)
    : QAbstractTableModel(parent)
{
    {
        Settings settings;
        m_previewFontSize = settings.listFontSize();
    }

    fontLoader = new QFutureWatcher<int>(this);
    registryReader = new QFutureWatcher<std::shared_ptr<const WindowsFontRegistry::Contents>>(this);

    // Each install and uninstall run has watchers of its own (startRun).
    connect(registryReader, &QFutureWatcherBase::finished, this, &Fonts::registryRead);
    connect(fontLoader, &QFutureWatcherBase::started, this, &Fonts::fontLoadingStarted);
    connect(fontLoader, &QFutureWatcherBase::resultReadyAt, this, &Fonts::processFontLoaderResult);
    connect(fontLoader, &QFutureWatcherBase::resultReadyAt, this, &Fonts::fontProcessed);
    connect(fontLoader, &QFutureWatcherBase::finished, this, &Fonts::notifyFontsLoaded);
    connect(this, &Fonts::fontsInstalled, this, &Fonts::reloadWindowsFontRegistry);
    connect(this, &Fonts::fontsInstalled, this, &Fonts::force_reset);
    connect(this, &Fonts::fontsUninstalled, this, &Fonts::repopulate);
}

Fonts::~Fonts()
{
    // The watchers go with the model: the running load stops after its
    // current file, and gives up its fonts (ApplicationFonts).
    abandonLoad();
}

int Fonts::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_families.size();
}

int Fonts::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool Fonts::isRow(int row) const
{
    return row >= 0 && row < m_families.size();
}

QVariant Fonts::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isRow(index.row()))
        return QVariant();
    const QString &family = m_families.at(index.row());

    switch (role) {
    case Qt::DisplayRole:
        if (m_inlinePreview && !m_previewText.isEmpty())
            return m_previewText;
        return family;
    case Qt::DecorationRole:
        if (m_source == SourceFolder && isFamilyInstalled(family))
            return QImage(QStringLiteral(":/tags/installed.png"));
        return QVariant();
    case Qt::ToolTipRole:
        if (m_source == SourceNone)
            return QVariant();
        return m_fontFiles.value(family).join(QLatin1Char('\n'));
    case Qt::FontRole:
        if (!m_inlinePreview)
            return QVariant();
        Logger::instance() << "Creating font object " << family.toStdString() << std::endl;
        return previewFont(family);
    case Qt::CheckStateRole:
        if (m_selectedRows.contains(index.row()))
            return int(Qt::Checked);
        if (m_markedRows.contains(index.row()))
            return int(Qt::PartiallyChecked);
        return int(Qt::Unchecked);
    case Qt::UserRole:
        return family;
    default:
        return QVariant();
    }
}

bool Fonts::setData(const QModelIndex &index, const QVariant &, int role)
{
    if (!index.isValid() || !isRow(index.row()) || role != Qt::CheckStateRole || index.column() != 0)
        return false;
    const int row = index.row();
    if (m_selectedRows.contains(row))
        unselectRow(row, false);
    else if (m_markedRows.contains(row))
        unmarkRow(row);
    else
        selectRow(row);
    return true;
}

Qt::ItemFlags Fonts::flags(const QModelIndex &index) const
{
    // The root is no item (views and the model checks expect no flags there).
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

void Fonts::emitRowChanged(int row, const QList<int> &roles)
{
    if (!isRow(row))
        return;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, roles);
}

QFont Fonts::previewFont(const QString &family) const
{
    return QFont(drawnFamily(family), m_previewFontSize);
}

QString Fonts::drawnFamily(const QString &family) const
{
    return m_drawnFamilies.value(family, family);
}

void Fonts::setInlinePreview(bool enabled)
{
    beginResetModel();
    m_inlinePreview = enabled;
    endResetModel();
}

void Fonts::selectRow(int row)
{
    if (!isRow(row) || m_selectedRows.contains(row))
        return;
    m_markedRows.removeAll(row);
    m_selectedRows << row;
    emitRowChanged(row, checkStateRole);
    emit fontSelected(m_families.at(row));
    emit selectionChanged();
}

void Fonts::unselectRow(int value, bool byPosition)
{
    int row = value;
    if (byPosition) {
        if (value < 0 || value >= m_selectedRows.size())
            return;
        row = m_selectedRows.at(value);
    }
    const int position = m_selectedRows.indexOf(row);
    if (position < 0)
        return;
    m_selectedRows.removeAt(position);
    emitRowChanged(row, checkStateRole);
    emit fontRemoved(position);
}

void Fonts::markRow(int row, bool silent)
{
    if (!isRow(row) || m_selectedRows.contains(row) || m_markedRows.contains(row))
        return;
    m_markedRows << row;
    if (!silent) {
        emitRowChanged(row, checkStateRole);
        emit fontMarked();
    }
}

void Fonts::unmarkRow(int row)
{
    if (!isRow(row))
        return;
    m_markedRows.removeAll(row);
    emitRowChanged(row, checkStateRole);
    emit selectionChanged();
}

void Fonts::markAll()
{
    beginResetModel();
    for (int row = 0; row < m_families.size(); ++row)
        markRow(row, true);
    emit selectionChanged();
    endResetModel();
}

void Fonts::selectAll()
{
    clearSelection();
    for (int row = 0; row < m_families.size(); ++row)
        selectRow(row);
}

void Fonts::clearMarks()
{
    beginResetModel();
    m_markedRows.clear();
    emit selectionChanged();
    endResetModel();
}

void Fonts::clearSelection()
{
    while (!m_selectedRows.isEmpty())
        unselectRow(0, true);
    clearMarks();
}

QStringList Fonts::selectedFamilies() const
{
    QStringList result;
    for (int row : m_selectedRows)
        result << m_families.at(row);
    for (int row : m_markedRows)
        result << m_families.at(row);
    return result;
}

QStringList Fonts::selectedFontFiles() const
{
    QStringList result;
    const QStringList selected = selectedFamilies();
    for (const QString &family : selected)
        result << m_fontFiles.value(family);
    return result;
}

bool Fonts::isFamilyInstalled(const QString &family) const
{
    const QStringList files = m_fontFiles.value(family);
    for (const QString &file : files) {
        if (!WindowsFontRegistry::isFileInFontFolder(file) || !WindowsFontRegistry::isFileRegistered(file))
            return false;
    }
    return true;
}

bool Fonts::selectionHasInstalledFonts() const
{
    const QStringList selected = selectedFamilies();
    for (const QString &family : selected) {
        if (isFamilyInstalled(family))
            return true;
    }
    return false;
}

void Fonts::copyFontFiles(const QString &family, const QString &destination) const
{
    const QStringList files = m_fontFiles.value(family);
    for (const QString &file : files)
        Zeta::copyFile(file, destination);
}

void Fonts::setPreviewText(const QString &preview_text)
{
    m_previewText = preview_text;
    if (!m_families.isEmpty())
        emit dataChanged(index(0, 0), index(m_families.size() - 1, 0));
}

void Fonts::setPreviewFontSize(int size)
{
    beginResetModel();
    m_previewFontSize = size;
    endResetModel();
}

void Fonts::clear(bool reset)
{
    // The installed fonts that wait for their list are not shown after this.
    ++m_collectionsAsked;
    m_installedListPending = false;
    // The load that filled the old collection must not fill the new one.
    abandonLoad();
    if (reset)
        beginResetModel();
    m_source = SourceNone;
    emit fontCollectionSourceChanged();
    const bool hadSelection = !m_selectedRows.isEmpty() || !m_markedRows.isEmpty();
    m_selectedRows.clear();
    m_markedRows.clear();
    m_fontFiles.clear();
    m_drawnFamilies.clear();
    m_families.clear();
    m_folder.clear();
    if (reset)
        endResetModel();
    // The controls bound to the selection must not go on counting what went.
    if (hadSelection)
        emit selectionChanged();
}

void Fonts::loadInstalled(int)
{
    // Reading the list takes long with many installed fonts: the window goes
    // on meanwhile. At a run's end the list has just been read, and is taken.
    if (m_readRegistry) {
        showInstalled();
        return;
    }
    const quint64 asked = ++m_collectionsAsked;
    m_installedListPending = true;
    readRegistryThen([this, asked] {
        if (asked == m_collectionsAsked)
            showInstalled();
    });
}

void Fonts::showInstalled()
{
    beginResetModel();
    clear(false);
    updateRegistry();
    m_filesToLoad = WindowsFontRegistry::installedFontPaths();
    m_filesAreInstalled = true;
    populateFromAvailableFiles();
    m_source = SourceInstalled;
    emit fontCollectionSourceChanged();
    endResetModel();
    startLoad();
}

void Fonts::setFolder(const QString &folder)
{
    // A copy: the argument may be this model's own folder, emptied below.
    const QString shown = folder;
    beginResetModel();
    clear(false);
    m_source = SourceFolder;
    emit fontCollectionSourceChanged();
    m_folder = shown;
    m_filesAreInstalled = false;
    // An empty path is no folder (QDir would take it for the working directory).
    if (!shown.isEmpty() && QDir(shown).exists()) {
        m_filesToLoad = folderFiles(shown);
        populateFromAvailableFiles();
    }
    endResetModel();
    startLoad();
}

void Fonts::repopulate()
{
    updateRegistry();
    // Installed fonts asked for while the list was read are the collection
    // the user has chosen.
    switch (chosenSource()) {
    case SourceInstalled:
        loadInstalled(1);
        break;
    case SourceFolder:
        setFolder(QString(m_folder));
        break;
    case SourceNone:
        break;
    }
}

void Fonts::populateFromAvailableFiles()
{
    // The callers' clear() has abandoned the load before.
    m_loading = true;
    auto loaded = std::make_shared<LoadedFonts>(m_filesToLoad.size());
    // One pool task walks the files and delivers result i for file i. The
    // font database parses each file under one global lock, so tasks running
    // side by side would only queue for it. Results go out in small batches,
    // so the GUI thread is not woken once per file.
    QFutureInterface<int> progress;
    progress.reportStarted();
    const QFuture<int> load = progress.future();
    // The families of the window's own text, which a folder's font must not
    // take over (the start names the installed family drawn for it), nor a
    // kept one, and the family that the labels and the printed headings name:
    // Qt's database may not list it where fontconfig only aliases it to an
    // installed family.
    QStringList windowFamilies;
    if (qGuiApp) {
        const QFont font = QGuiApplication::font();
        windowFamilies = font.families();
        windowFamilies << font.family() << Zeta::Label::fontFamily();
    }
    auto task = [progress, loaded, installed = m_filesAreInstalled, files = m_filesToLoad,
                 windowFamilies]() mutable {
        // The installed fonts were in fontconfig's cache when the font
        // database was filled: their families come from there, and the
        // database has them already. Other files (a folder's, or a font
        // installed since) are parsed. Each file's family from there, "" for
        // a file to parse; none for a folder. Looked up here: a fonts folder
        // changed since the cache was read has each of its files looked at.
        QStringList cachedFamilies;
        QStringList added;
        QMultiHash<QString, QString> known;
        if (installed) {
            cachedFamilies.reserve(files.size());
            QHash<QString, bool> changedFolders;
            for (const QString &file : std::as_const(files)) {
                cachedFamilies << CachedFontFamilies::familyOf(file, &changedFolders);
                if (cachedFamilies.last().isEmpty())
                    added << file;
                else
                    known.insert(cachedFamilies.last(), file);
            }
        }
        QMutexLocker turn(&loadTurn);
        // The installed fonts to draw under a name of their own (file ->
        // family).
        QHash<QString, QString> apart;
        // The fonts that earlier collections left in the font database go
        // where they could draw in place of this one's (or this one's
        // installed fonts take a name of their own); the rest is decided as
        // the files are read.
        if (!loaded->isAbandoned())
            apart = ApplicationFonts::beginLoad(installed ? added : files, known, !installed, windowFamilies);
        QList<int> batch;
        int batchStart = 0;
        QElapsedTimer sinceReport;
        sinceReport.start();
        for (int i = 0; i < files.size() && !progress.isCanceled(); ++i) {
            loaded->giveWayToWindow();
            if (loaded->isAbandoned())
                break;
            const QString cached = cachedFamilies.value(i);
            const auto drawnApart = apart.constFind(files.at(i));
            const ApplicationFonts::Font apartFont = drawnApart != apart.cend()
                                                         ? ApplicationFonts::addApart(files.at(i), *drawnApart)
                                                         : ApplicationFonts::Font();
            // One use taken, which the load gives back where it was left.
            if (apartFont.id >= 0 && !loaded->used(files.at(i)))
                break;
            if (apartFont.id >= 0) {
                loaded->setFamily(i, cached, apartFont.drawn);
                batch << apartFont.id;
            } else if (!cached.isEmpty()) {
                loaded->setFamily(i, cached);
                batch << knownFont;
            } else {
                const ApplicationFonts::Font font = ApplicationFonts::add(files.at(i));
                if (!loaded->used(files.at(i)))
                    break;
                if (font.id >= 0)
                    loaded->setFamily(i, font.family, font.drawn);
                batch << font.id;
            }
            if (batch.size() >= maxBatch || sinceReport.elapsed() >= maxBatchMilliseconds) {
                loaded->report(batch.size());
                progress.reportResults(batch, batchStart, batch.size());
                batchStart = i + 1;
                batch.clear();
                sinceReport.restart();
            }
        }
        // Before the list shows the load: Qt then matches the rows' fonts
        // against the installed fonts alone.
        ApplicationFonts::endLoad();
        if (!batch.isEmpty())
            progress.reportResults(batch, batchStart, batch.size());
        loaded->taskEnds();
        progress.reportFinished();
    };
    m_currentLoad = loaded;
    fontLoader->setFuture(load);
    emit fontsToProcess(m_filesToLoad.size());
    m_pendingLoad = std::move(task);
}

void Fonts::startLoad()
{
    // The task starts once the window has shown the start of the load and
    // followed the reset: measuring and painting text there would otherwise
    // wait for the files the task adds meanwhile.
    if (m_pendingLoad)
        Zeta::TaskPool::instance()->start(std::exchange(m_pendingLoad, nullptr));
}

void Fonts::processFontLoaderResult(int id)
{
    const QFuture<int> load = fontLoader->future();
    if (id < 0 || id >= m_filesToLoad.size() || !load.isResultReadyAt(id))
        return;
    const int fontId = load.resultAt(id);
    // A result of an abandoned load never reaches the model.
    if (!m_currentLoad)
        return;
    m_currentLoad->took();
    if (fontId == -1)
        return;
    // Before the row can show: a kept font that the window may have drawn
    // may have left for this one's family.
    ApplicationFonts::beforeWindowDraws();
    QString drawn;
    const QString family = m_currentLoad->familyOf(id, &drawn);
    if (family.isEmpty())
        return;
    // The family's previews draw the font of its first file, or the name of
    // its own that a later file takes where the first is drawn as it is
    // (its bytes an installed font's): its copy is then under that name too.
    const bool drawnAnew = !drawn.isEmpty() && m_fontFiles.contains(family) && drawn != family
                           && m_drawnFamilies.value(family, family) == family;
    if (!drawn.isEmpty() && (!m_fontFiles.contains(family) || drawnAnew))
        m_drawnFamilies.insert(family, drawn);
    if (drawnAnew) {
        emitRowChanged(int(m_families.indexOf(family)), {});
        emit familyDrawnAnew(family);
    }
    // A new family is announced as a row of this model with its first file.
    // The filter follows only resets, so the list shows the rows at the reset
    // that ends the load.
    const bool newFamily = !m_fontFiles.contains(family);
    if (newFamily)
        beginInsertRows(QModelIndex(), m_families.size(), m_families.size());
    registerApplicationFont(family);
    addFontFile(family, m_filesToLoad.at(id));
    if (newFamily)
        endInsertRows();
}

void Fonts::registerApplicationFont(const QString &family)
{
    // Every listed family has at least one file, so the file map tells
    // whether the family is listed without a linear search.
    if (!m_fontFiles.contains(family))
        m_families << family;
}

void Fonts::addFontFile(const QString &family, const QString &file)
{
    m_fontFiles[family] << file;
}

void Fonts::notifyFontsLoaded()
{
    ApplicationFonts::beforeWindowDraws();
    emit loadingFontsComplete(rowCount());
    m_loading = false;
    beginResetModel();
    endResetModel();
}

void Fonts::installSelection()
{
    const QStringList files = selectedFontFiles();
    qDebug().noquote() << "Installing fonts:" << quotedList(files);
    auto *tasks = new QFutureWatcher<QString>(this);
    const std::shared_ptr<Run> run = startRun(true, files, tasks);
    const auto install = [failures = run->failures, entries = run->entries](const QString &path) {
        const QString installed = installFontFile(path, *entries);
        if (installed.isEmpty())
            failures->add(path, lastTaskFailure());
        return installed;
    };
    tasks->setFuture(QtConcurrent::mapped(Zeta::TaskPool::fileRuns(), files, install));
    emit fontInstallStarted();
}

void Fonts::uninstallSelection()
{
    QStringList files;
    if (m_source == SourceFolder) {
        const QStringList selected = selectedFontFiles();
        for (const QString &file : selected) {
            const QString installed = installedFileFor(file);
            if (!installed.isEmpty())
                files << installed;
        }
    } else {
        files = selectedFontFiles();
    }
    // A file listed twice is uninstalled once: two tasks on one file would
    // race for it and its backup.
    files.removeDuplicates();
    qDebug().noquote() << "Uninstalling font files:" << quotedList(files);
    auto *tasks = new QFutureWatcher<bool>(this);
    const std::shared_ptr<Run> run = startRun(false, files, tasks);
    const auto uninstall = [failures = run->failures, entries = run->entries](const QString &path) {
        const bool uninstalled = uninstallFontFile(path, *entries);
        if (!uninstalled)
            failures->add(path, lastTaskFailure());
        return uninstalled;
    };
    tasks->setFuture(QtConcurrent::mapped(Zeta::TaskPool::fileRuns(), files, uninstall));
    emit fontUninstallStarted();
}

QList<QPair<QString, QString>> Fonts::runFailures() const
{
    QList<QPair<QString, QString>> result;
    if (!m_endedRunFailures)
        return result;
    QMutexLocker locker(&m_endedRunFailures->mutex);
    for (const QString &file : std::as_const(m_endedRunFailures->files)) {
        const auto reason = m_endedRunFailures->reasons.constFind(file);
        if (reason != m_endedRunFailures->reasons.cend())
            result.append({file, *reason});
    }
    return result;
}

void Fonts::cancelActions()
{
    for (const std::shared_ptr<Run> &run : std::as_const(m_runs)) {
        if (run->tasks->isRunning())
            run->tasks->cancel();
    }
    if (fontLoader->isRunning())
        fontLoader->cancel();
}

std::shared_ptr<Fonts::Run> Fonts::startRun(bool install, const QStringList &files, QFutureWatcherBase *tasks)
{
    auto run = std::make_shared<Run>();
    run->install = install;
    run->failures = std::make_shared<RunFailures>(files);
    run->entries = std::make_shared<RunEntries>([failures = run->failures](const QString &file, const QString &reason) {
        failures->add(file, reason);
    });
    run->tasks = tasks;
    // A cancelled run also ends with finished(), once its last running file
    // is done: the broadcast waits for that, so that it sees every file and
    // runs once.
    connect(tasks, &QFutureWatcherBase::finished, this, [this, run] { notifyWindowsFontsChanged(run); });
    m_runs << run;
    return run;
}

// The run's last group of entries is written (and the files it stands for
// settled) before the closing broadcast, so that the broadcast sees them.
void Fonts::notifyWindowsFontsChanged(const std::shared_ptr<Run> &run)
{
    run->notifier = new QFutureWatcher<void>(this);
    // The run has ended once its closing broadcast is done and the
    // installed-font list has been read again in the pool: the receivers of
    // the run's end (the cache reload first) then take that list instead of
    // reading it on the GUI thread.
    connect(run->notifier, &QFutureWatcherBase::finished, this, [this, run] { readRegistryThen([this, run] { endRun(run); }); });
    run->notifier->setFuture(QtConcurrent::run(Zeta::TaskPool::instance(), [entries = std::exchange(run->entries, {})] {
        entries->finish();
        WindowsFontRegistry::broadcastFontChange();
    }));
}

void Fonts::endRun(const std::shared_ptr<Run> &run)
{
    m_runs.removeOne(run);
    run->tasks->deleteLater();
    run->notifier->deleteLater();
    m_endedRunFailures = run->failures;
    if (run->install)
        emit fontsInstalled();
    else
        emit fontsUninstalled();
}

void Fonts::reloadWindowsFontRegistry()
{
    updateRegistry();
}

// A read that starts while another goes replaces it: the list may have
// changed after the older one began, so only the newest read's list is taken,
// and everything that waited for either runs with it.
void Fonts::readRegistryThen(std::function<void()> then)
{
    m_afterRegistryRead << std::move(then);
    startRegistryRead();
}

void Fonts::startRegistryRead()
{
    // The list of the read before goes in the pool, once the watcher no
    // longer holds it.
    std::shared_ptr<const WindowsFontRegistry::Contents> before;
    if (const auto last = registryReader->future(); last.resultCount() > 0)
        before = last.result();
    registryReader->setFuture(QtConcurrent::run(Zeta::TaskPool::instance(), &WindowsFontRegistry::read));
    WindowsFontRegistry::release(std::move(before));
}

void Fonts::registryRead()
{
    const auto read = registryReader->future();
    const auto waiting = std::exchange(m_afterRegistryRead, {});
    // Saved and put back: a receiver may run an event loop (a message box)
    // in which another read ends.
    const auto outer = std::exchange(m_readRegistry, read.resultCount() > 0 ? read.result() : nullptr);
    for (const auto &then : waiting)
        then();
    m_readRegistry = outer;
}

// The cache from the list just read in the pool, while the receivers of a
// run's end run; read here otherwise.
void Fonts::updateRegistry()
{
    if (m_readRegistry) {
        WindowsFontRegistry::take(m_readRegistry);
        return;
    }
    WindowsFontRegistry::reload();
    // A read in the pool that began before this one would bring an older list
    // to those waiting for it: they get a newer read.
    if (!m_afterRegistryRead.isEmpty())
        startRegistryRead();
}

void Fonts::force_reset()
{
    beginResetModel();
    endResetModel();
}

void Fonts::abandonLoad()
{
    if (!m_currentLoad)
        return;
    const std::shared_ptr<LoadedFonts> load = std::move(m_currentLoad);
    m_currentLoad.reset();
    fontLoader->future().cancel();
    load->release();
    // Not waiting for the file the task reads: it adds no more after it, and
    // gives back its fonts once it stops. They stay in the font database
    // until a collection needs them gone.
    load->abandon();
    ApplicationFonts::leave();
}

} // namespace Quillary
