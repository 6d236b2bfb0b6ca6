// The collection chooser's switches among 20,000 installed fonts, as a user
// starts the program: the inline preview off, 20,000 installed fonts of as
// many families in the user's fonts folder, each with its entry in the store,
// there before the program starts, beside the system's own fonts
// (fontconfig's default folders, /usr/share/fonts and /usr/local/share/fonts),
// and folders of 3,000 fonts of families of their own, not installed; and a
// folder of 3,000 fonts a third of which are new versions of installed fonts:
// families of the system's fonts (copies of the 200 smallest Debian fonts,
// five of each, under full names of their own) or of the 20,000 installed
// fonts, with other bytes.
//
// Each flow runs in a program of its own, started as a user starts it, driven
// through the main window: the collection chooser, Select all without
// previews, the install and uninstall buttons with their questions answered.
// A switch's figure is the event loop's longest gap (a 10 ms timer) from the
// choice until the collection is listed and drawn. Bars: every switch at most
// 150 ms; a folder never shown before, chosen after another folder, at most
// 1.3 times what a plain Qt program pays for a page of as many rows in
// installed families it has not drawn yet (started right after the switch,
// over the same fonts; 150 ms is always allowed).
//
// 1. After the start: a folder (printed only), another folder never shown
//    before, "Installed fonts", the first folder again; that folder's fonts
//    all checked and installed, then "Installed fonts".
// 2. After a new start: the folder whose fonts the first program installed,
//    all checked and uninstalled from its view (the run's end: from the run's
//    end until the folder is shown again), then "Installed fonts".
// 3. After a new start: a folder shown first; then a folder never shown
//    before, and 100, 300 or 600 ms later, while it still loads, "Installed
//    fonts"; the same with the folder shown before instead.
// 4. After a new start: the folder of new versions of installed fonts, its
//    fonts all checked and installed, then "Installed fonts".
// 5. After a new start: that folder, its fonts all checked and uninstalled
//    from its view, then "Installed fonts".
//
// The font files are written once into a folder beside this program
// (bench_switches-fonts) and linked into the sandbox at each run; fontconfig's
// cache of them is written at each run, before the first program starts.
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/appresources.h"
#include "app/ui/fontsview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "benchfolders.h"
#include "benchstore.h"
#include "benchwindow.h"
#include "core/taskpool.h"
#include "modalanswer.h"
#include "testsandbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

const int installedFonts = 20000;
const int folderFonts = 3000;
const double switchBarMs = 150.0;
const double newFolderBarRatio = 1.3;
const int leaveDelaysMs[] = {100, 300, 600};
const int leaveDelays = int(std::size(leaveDelaysMs));

// The sets of fonts: the installed ones, the two folders the first flows
// show, the folders never shown before that the third flow leaves, and the
// folder of new versions of installed fonts (alike) that the last flows show.
struct FontSet
{
    QString name;
    int count;
    int first;
    bool alike = false;
};

QList<FontSet> fontSets()
{
    QList<FontSet> sets{{QStringLiteral("installed"), installedFonts, 0},
                        {QStringLiteral("folder-a"), folderFonts, installedFonts},
                        {QStringLiteral("folder-b"), folderFonts, installedFonts + folderFonts}};
    for (int i = 0; i < 2 * leaveDelays; ++i)
        sets.append({QStringLiteral("unseen-%1").arg(i + 1), folderFonts, installedFonts + (2 + i) * folderFonts});
    sets.append({QStringLiteral("alike"), folderFonts, installedFonts + (2 + 2 * leaveDelays) * folderFonts, true});
    return sets;
}

// The alike folder: a sixth copies of small Debian fonts under their own
// families, a sixth copies in families of installed fonts, the rest families
// of their own; each numbered apart.
bool writeAlike(const QString &folder, const FontSet &set)
{
    const int system = set.count / 6;
    const int installed = set.count / 6;
    const int own = set.count - system - installed;
    return Bench::writeCopiesInFamilies(Bench::smallestDebianFonts(200), folder, QStringLiteral("system"), system,
                                        set.first)
                   .size()
               == system
        && Bench::writeCopiesInFamilies(Bench::collectionSources(), folder, QStringLiteral("installed"), installed,
                                        set.first + system, installedFonts / 4)
                   .size()
               == installed
        && Bench::writeRenamedCopies(Bench::collectionSources(), folder, own, 1, set.first + system + installed).size()
               == own;
}

// The folder of a set in the cache beside the program, written once: a
// marker says that it is whole.
QString cachedSet(const QString &cache, const FontSet &set)
{
    const QString folder = cache + QLatin1Char('/') + set.name;
    const QString marker = cache + QStringLiteral("/.%1-%2-%3").arg(set.name).arg(set.count).arg(set.first);
    if (QFileInfo::exists(marker) && Bench::fileCount(folder) == set.count)
        return folder;
    QDir(folder).removeRecursively();
    if (set.alike ? !writeAlike(folder, set)
                  : Bench::writeRenamedCopies(Bench::collectionSources(), folder, set.count, 1, set.first).size()
                        != set.count)
        return QString();
    QFile done(marker);
    return done.open(QIODevice::WriteOnly) ? folder : QString();
}

bool linkAll(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString &file : Bench::filesIn(from)) {
        const QString target = to + QLatin1Char('/') + QFileInfo(file).fileName();
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(file, target))
            return false;
    }
    return true;
}

// The sandbox's fonts folder, in a flow's program too (which the parent's
// sandbox environment points there).
QString userFontsFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/fonts");
}

// The folder of new versions of installed fonts, in a flow's program.
QString alikeFolder;

// One flow's program: the window as a user starts it, and its figures.
class Flow
{
public:
    explicit Flow(const char *title)
    {
        std::printf("%s\n", title);
        models.reset(Quillary::Startup::prepare());
        Quillary::Startup::setStyle();
        window = std::make_unique<Quillary::MainWindow>(models.get());
        window->resize(1100, 750);
        window->show();
        // The window starts on the installed fonts.
        settle();
    }
    ~Flow()
    {
        window.reset();
        Zeta::TaskPool::waitForAll();
    }

    // Until the window is idle and has painted the list.
    void settle()
    {
        while (models->fonts->loading() || models->fonts->changingInstalledFonts())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        wait(100);
    }
    void wait(int ms)
    {
        QEventLoop idle;
        QTimer::singleShot(ms, &idle, &QEventLoop::quit);
        idle.exec();
    }
    int rowOf(const QString &folder) const
    {
        return folder.isEmpty() ? 0 : models->folderSelection->rowForFolder(folder);
    }
    void choose(const QString &folder)
    {
        const int row = rowOf(folder);
        window->fontCollection->setCurrentIndex(row);
        emit window->fontCollection->activated(row);
    }
    // A folder of fonts of families of their own lists each as a row; the
    // alike folder lists the rows it listed when first shown.
    bool shows(const QString &folder)
    {
        const Quillary::Fonts *fonts = models->fonts;
        if (folder.isEmpty())
            return fonts->source() == Quillary::Fonts::SourceInstalled && fonts->rowCount() >= installedFonts;
        if (fonts->source() != Quillary::Fonts::SourceFolder || fonts->folder() != folder || fonts->rowCount() <= 0)
            return false;
        if (!rows.contains(folder))
            rows.insert(folder, folder == alikeFolder ? fonts->rowCount() : folderFonts);
        return fonts->rowCount() == rows.value(folder);
    }
    // Chooses the folder (empty: the installed fonts) and waits until it is
    // shown: the longest gap, -1 when it was not shown.
    double switchTo(const QString &folder)
    {
        meter.start();
        choose(folder);
        settle();
        const double gap = meter.stop();
        if (shows(folder))
            return gap;
        std::fprintf(stderr, "the chooser did not list %s\n",
                     folder.isEmpty() ? "the installed fonts" : qPrintable(folder));
        return -1;
    }
    // A figure against its bar; false when it misses it.
    bool report(const char *what, double gap, double bar)
    {
        const bool passed = gap >= 0 && gap <= bar;
        std::printf("  %-88s %7.1f ms (required: at most %.0f)%s\n", what, gap, bar, passed ? "" : "  FAIL");
        std::fflush(stdout);
        failed = failed || !passed;
        return passed;
    }
    void note(const char *what, double gap)
    {
        std::printf("  %-88s %7.1f ms\n", what, gap);
        std::fflush(stdout);
    }
    // Every family checked, without previews, as Select all offers.
    void checkAll()
    {
        settle();
        window->selectWithoutPreviewAction->trigger();
        QCoreApplication::processEvents();
    }
    // Clicks the button, answers its question with Yes and waits until the
    // run has ended and the window is idle: the longest gap of the whole
    // run and that from the event that announced its end on; false when it
    // did not go through.
    bool run(bool install, double *gap, double *endGap)
    {
        QAbstractButton *button = install ? window->installSelectionButton : window->uninstallSelectionButton;
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        const auto ended = install ? &Quillary::Fonts::fontsInstalled : &Quillary::Fonts::fontsUninstalled;
        Bench::GapMeter endMeter;
        // The last receiver of the run's end: the gap that goes on since the
        // last tick holds what the model and the window did for it.
        QObject::connect(models->fonts, ended, &loop, [&] {
            const double going = meter.sinceTick();
            *gap = meter.stop();
            endMeter.start(going);
            loop.exit(0);
        });
        meter.start();
        {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
            button->click();
            if (!yes.answered())
                return false;
        }
        QuillaryTest::ModalAnswer ok(QuillaryTest::pressButton(QMessageBox::Ok));
        limit.start(600000);
        const bool done = loop.exec() == 0;
        settle();
        *endGap = endMeter.stop();
        *gap = std::max(*gap, *endGap);
        return done;
    }
    // A switch whose figure is only printed: false when it showed nothing.
    bool show(const QString &folder, const char *what)
    {
        const double gap = switchTo(folder);
        if (gap >= 0)
            note(what, gap);
        return gap >= 0;
    }
    // Every family of the shown folder checked and installed, or uninstalled
    // from its view; false when the fonts folder does not hold what it should.
    bool runOnAll(bool install, double *gap, double *endGap)
    {
        checkAll();
        const bool done = run(install, gap, endGap);
        const int installed = Bench::fileCount(userFontsFolder());
        if (done && installed == installedFonts + (install ? folderFonts : 0))
            return true;
        std::fprintf(stderr, "the %s of the folder's fonts did not go through (%d files in the fonts folder)\n",
                     install ? "install" : "uninstall", installed);
        return false;
    }
    int rowsDrawn() const
    {
        const QRect shown = window->fontsView->viewport()->rect();
        int drawn = 0;
        for (int row = 0; row < window->fontsView->model()->rowCount(); ++row)
            drawn += window->fontsView->visualRect(window->fontsView->model()->index(row, 0)).intersects(shown) ? 1 : 0;
        return drawn;
    }

    std::unique_ptr<Quillary::ModelSet> models;
    std::unique_ptr<Quillary::MainWindow> window;
    Bench::GapMeter meter;
    bool failed = false;
    QHash<QString, int> rows;
};

// The folders of the flows, as the parent gives them.
struct Folders
{
    QString a;
    QString b;
    QStringList unseen;
    QString alike;
};

int installAll(Flow &flow);

int firstFlow(const Folders &folders)
{
    Flow flow("After a start:");
    if (!flow.show(folders.a, "a folder after the start"))
        return 1;
    const double newFolder = flow.switchTo(folders.b);
    if (newFolder < 0)
        return 1;
    const int rows = flow.rowsDrawn();
    const Bench::PlainFigures plain =
        Bench::plainProgram(rows, flow.models->fonts->previewFontSize(), Bench::filesIn(folders.b).value(0));
    if (plain.page <= 0) {
        std::fprintf(stderr, "the plain Qt program failed\n");
        return 1;
    }
    std::printf("  a plain Qt program: a page of %d rows in installed families it has not drawn %7.1f ms, %7.1f ms "
                "after it removed an application font\n",
                rows, plain.page, plain.afterRemoval);
    flow.report("another folder never shown before (bar: 1.3 x the plain program's page, or 150 ms)", newFolder,
                std::max(switchBarMs, newFolderBarRatio * plain.page));
    if (!flow.report("then \"Installed fonts\"", flow.switchTo(QString()), switchBarMs)
        || !flow.report("the first folder again", flow.switchTo(folders.a), switchBarMs))
        return 1;
    return installAll(flow);
}

// The shown folder's fonts all checked and installed, then "Installed fonts".
int installAll(Flow &flow)
{
    double gap = 0;
    double endGap = 0;
    if (!flow.runOnAll(true, &gap, &endGap))
        return 1;
    flow.note("the install of the folder's fonts (the whole run)", gap);
    flow.report("then \"Installed fonts\"", flow.switchTo(QString()), switchBarMs);
    return flow.failed ? 1 : 0;
}

// After a new start, the folder whose fonts an earlier program installed,
// all checked and uninstalled from its view, then "Installed fonts".
int uninstallAll(const char *title, const QString &folder)
{
    Flow flow(title);
    if (!flow.show(folder, "the folder after the start"))
        return 1;
    double gap = 0;
    double endGap = 0;
    if (!flow.runOnAll(false, &gap, &endGap) || !flow.shows(folder))
        return 1;
    flow.note("its fonts uninstalled from its view (the whole run)", gap);
    flow.report("the uninstall's end, until the folder is shown again", endGap, switchBarMs);
    flow.report("then \"Installed fonts\"", flow.switchTo(QString()), switchBarMs);
    return flow.failed ? 1 : 0;
}

int secondFlow(const Folders &folders)
{
    return uninstallAll("After a new start, the folder whose fonts the first program installed:", folders.a);
}

int alikeInstallFlow(const Folders &folders)
{
    Flow flow("After a new start, a folder of new versions of installed fonts:");
    if (!flow.show(folders.alike, "the folder after the start"))
        return 1;
    return installAll(flow);
}

int alikeUninstallFlow(const Folders &folders)
{
    return uninstallAll("After a new start, the folder of new versions whose fonts the program before installed:",
                        folders.alike);
}

int thirdFlow(const Folders &folders)
{
    Flow flow("After a new start, leaving a folder never shown before while it loads:");
    if (!flow.show(folders.b, "a folder after the start"))
        return 1;
    for (int leaveFor = 0; leaveFor < 2; ++leaveFor) {
        const QString target = leaveFor == 0 ? QString() : folders.b;
        for (int i = 0; i < leaveDelays; ++i) {
            flow.choose(folders.unseen.at(leaveFor * leaveDelays + i));
            flow.wait(leaveDelaysMs[i]);
            const bool loading = flow.models->fonts->loading();
            const double gap = flow.switchTo(target);
            const QByteArray what = QStringLiteral("%1 ms after a folder never shown before, %2%3")
                                        .arg(leaveDelaysMs[i])
                                        .arg(leaveFor == 0 ? QStringLiteral("\"Installed fonts\"")
                                                           : QStringLiteral("the folder shown before"))
                                        .arg(loading ? QString() : QStringLiteral(" (it had loaded)"))
                                        .toUtf8();
            if (!flow.report(what.constData(), gap, switchBarMs) && gap < 0)
                return 1;
        }
    }
    return flow.failed ? 1 : 0;
}

int flowMain(int argc, char *argv[])
{
    // The runs' debug lines name every file: the figures would drown in them.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && !message.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    initAppResources();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    Folders folders{arguments.value(3), arguments.value(4), arguments.mid(5, 2 * leaveDelays),
                    arguments.value(5 + 2 * leaveDelays)};
    alikeFolder = folders.alike;
    const QString which = arguments.value(2);
    if (which == QLatin1String("first"))
        return firstFlow(folders);
    if (which == QLatin1String("second"))
        return secondFlow(folders);
    if (which == QLatin1String("alike-install"))
        return alikeInstallFlow(folders);
    if (which == QLatin1String("alike-uninstall"))
        return alikeUninstallFlow(folders);
    return thirdFlow(folders);
}

} // namespace

int main(int argc, char *argv[])
{
    // The plain program and the flows run in the sandbox of the program that
    // starts them.
    int status = 0;
    if (Bench::runPlainProgram(argc, argv, &status))
        return status;
    if (argc > 2 && std::strcmp(argv[1], "--flow") == 0)
        return flowMain(argc, argv);

    QuillaryTest::Sandbox::prepare();
    QCoreApplication app(argc, argv);
    // fontconfig's default folders with the user's fonts folder, as a user's
    // machine lists them; the cache in the sandbox.
    const QString userFonts = QuillaryTest::Sandbox::userFontsDir();
    QuillaryTest::writeFontsConf(QuillaryTest::Sandbox::path(QStringLiteral("fonts.conf")),
                                 {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"), userFonts},
                                 QuillaryTest::Sandbox::path(QStringLiteral("cache/fontconfig")));

    QElapsedTimer preparing;
    preparing.start();
    const QString cache = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_switches-fonts");
    QStringList folders;
    for (const FontSet &set : fontSets()) {
        const QString folder = cachedSet(cache, set);
        if (folder.isEmpty()) {
            std::fprintf(stderr, "could not write the fonts of %s (fonts-noto-core missing?)\n", qPrintable(set.name));
            return 1;
        }
        folders << folder;
    }
    const double writingMs = Bench::milliseconds(preparing);
    if (!linkAll(folders.takeFirst(), userFonts) || !Bench::storeCollection(userFonts)
        || Bench::storeEntries() != installedFonts) {
        std::fprintf(stderr, "could not install the collection of %d fonts in the sandbox\n", installedFonts);
        return 1;
    }
    const double linkingMs = Bench::milliseconds(preparing) - writingMs;
    const double cachingMs = Bench::fcCache(userFonts) + Bench::fcCache(QStringLiteral("/usr/share/fonts"));
    {
        Quillary::Settings settings;
        settings.setDonated(true);
        settings.setFontPaths(folders);
        settings.setFontBackupFolder(QuillaryTest::Sandbox::path(QStringLiteral("backups")));
    }
    std::printf("%d installed fonts of as many families beside the system's fonts, folders of %d fonts (one of them a third "
                "new versions of installed fonts), the inline preview off: fonts written or found in %.1f ms, installed in %.1f ms, fc-cache %.1f ms\n",
                installedFonts, folderFonts, writingMs, linkingMs, cachingMs);
    std::fflush(stdout);

    // "--flows first,third": only those flows.
    const int only = QCoreApplication::arguments().indexOf(QStringLiteral("--flows"));
    const QStringList flows = only > 0 ? QCoreApplication::arguments().value(only + 1).split(QLatin1Char(','))
                                       : QStringList{QStringLiteral("first"), QStringLiteral("second"),
                                                     QStringLiteral("third"), QStringLiteral("alike-install"),
                                                     QStringLiteral("alike-uninstall")};
    bool passed = true;
    for (const QString &flow : flows) {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QCoreApplication::applicationFilePath(),
                      QStringList{QStringLiteral("--flow"), flow} + folders);
        if (!program.waitForFinished(-1) || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            passed = false;
    }
    std::printf(passed ? "Every switch within its bar\n" : "FAIL: a switch missed its bar\n");
    return passed ? 0 : 1;
}
