// The main window (offscreen) while it installs and uninstalls a few hundred
// fonts.
//
// Every family of a folder of 300 font files is selected with previews and
// installed, then uninstalled, through the window's buttons. Meanwhile a timer
// ticks every 10 ms on the window's event loop; the longest gap between two
// ticks is how long the window could not paint or answer. Bar: at most 100 ms
// in either run. Then installs and uninstalls are cancelled while they go:
// the time from the Cancel click to the end of the run, the window's buttons
// back, may be at most 500 ms. That end includes the refresh of fontconfig's
// cache of the fonts folder that closes every run, which grows with the fonts
// left there; the time until the run's last file was done is printed too.
//
// The files are links to copies of six Debian fonts in the sandbox, 50 names
// each. Rounds are repeated; the worst of each figure is held to its bar.
//
// Then 3,000 fonts are installed and uninstalled through the window, and by
// hand (copies flushed one by one, fc-cache over the fonts folder), once into
// an empty fonts folder (numbered copies of about 200 small fonts of Debian's
// packages, each of bytes of its own, one in four of its source's family, as
// a user gathers them) and once into a large collection: a fonts folder that
// already holds 20,000 installed fonts, each a family of its own with its
// entry in the store, beside the sandbox's system font. Bars: the median time
// through the window at most 1.5 times the time by hand, for the install and
// the uninstall, into the empty folder and into the collection; the longest event loop
// gap of the install and of the uninstall into the collection at most 150 ms,
// from the click until the window has shown the folder again (the end of a
// run reads the list of 20,000 installed fonts again, which the window must
// not wait for, and drops the folder's fonts from the font database, after
// which Qt finds the window's fonts anew).
//
// Around those runs, with the inline preview on (each row drawn in its own
// family), the collection chooser switches between the folder of the 3,000
// new fonts, folders of 3,000 other fonts never shown before (a new one each
// round) and "Installed fonts"; the longest event loop gap of each switch,
// from the choice until the collection is listed and drawn. Bars: a folder
// never shown before, chosen after another folder, at most 1.3 times what a
// plain Qt program pays to draw as many rows in installed families it has not
// drawn yet (its own program over the same fonts, started right after each
// such switch; the median of the ratios; 150 ms is always allowed); every
// other switch at most 150 ms:
// "Installed fonts" after a folder, the folder of the new fonts again, and
// "Installed fonts" after the new fonts were installed, and after they were
// uninstalled from their folder's view. The plain program also prints what
// the same page costs it after it removed an application font.
// The collection's rounds run in a program of their own, this one with
// "--collection-only", which builds the collection before the window starts,
// as a user with that many fonts meets it.
//
// With "--two-cores" the benchmark, the programs it starts and the work by
// hand run on the two idlest of its cores, as on a small machine.
#include "app/collection/folders.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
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
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

const int runFiles = 300;
const int rounds = 3;
const double gapBarMs = 100.0;
const double cancelBarMs = 500.0;
const int speedFiles = 3000;
const double speedBar = 1.5;
const int collectionFonts = 20000;
const double collectionBar = 1.5;
const double collectionGapBarMs = 150.0;
const double newFolderBarRatio = 1.3;

// Clicks the button, answers its question with Yes and runs the event loop
// until the run ends; `during` is called on every tick of the loop's 10 ms
// timer while the run goes. False when no question came or the run did not end.
template<typename During>
bool runAfterYes(Quillary::ModelSet *models, QAbstractButton *button, bool install, During during)
{
    {
        QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
        button->click();
        if (!yes.answered())
            return false;
    }
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, during);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    const auto ended = install ? &Quillary::Fonts::fontsInstalled : &Quillary::Fonts::fontsUninstalled;
    QObject::connect(models->fonts, ended, &loop, [&loop] { loop.exit(0); });
    // A failure box at the run's end is answered too.
    QuillaryTest::ModalAnswer ok(QuillaryTest::pressButton(QMessageBox::Ok));
    tick.start();
    limit.start(300000);
    return loop.exec() == 0;
}

struct Figures
{
    QList<double> gap[2];
    QList<double> cancel[2];
    QList<double> windowBack[2];
};

} // namespace

int main(int argc, char *argv[])
{
    // The plain program runs in the sandbox of the program that starts it.
    int plainStatus = 0;
    if (Bench::runPlainProgram(argc, argv, &plainStatus))
        return plainStatus;
    if (!Bench::takeTwoCoresWhenAsked(argc, argv)) {
        std::fprintf(stderr, "could not bind the benchmark to two cores\n");
        return 1;
    }
    QuillaryTest::Sandbox::prepare();
    initAppResources();
    QApplication app(argc, argv);
    // "--collection-only": only the runs into a large collection.
    const bool collectionOnly = QCoreApplication::arguments().contains(QStringLiteral("--collection-only"));
    const int otherRounds = collectionOnly ? 0 : rounds;

    const QString folder = QuillaryTest::Sandbox::path(QStringLiteral("many-fonts"));
    const QString userFonts = QuillaryTest::Sandbox::userFontsDir();
    if (!QuillaryTest::fillWithFontNames(folder, runFiles)) {
        std::fprintf(stderr, "could not build the folder of %d font files (Debian font packages missing?)\n", runFiles);
        return 1;
    }
    {
        Quillary::Settings settings;
        settings.setDonated(true);
        settings.setFontPaths({folder});
        settings.setFontBackupFolder(QuillaryTest::Sandbox::path(QStringLiteral("backups")));
    }

    // A large collection, there before the program starts as a user meets
    // it: the fonts folder holds 20,000 fonts of their own, each with its
    // entry in the store as an install writes it, and fontconfig's cache of
    // them. 3,000 more fonts of their own are installed and uninstalled
    // through the window and by hand into that same folder, in turns.
    const QString arrivals = QuillaryTest::Sandbox::path(QStringLiteral("collection-new"));
    const QString collectionBackups = QuillaryTest::Sandbox::path(QStringLiteral("by-hand/collection-backups"));
    // Folders of fonts not installed, one never shown before for each round.
    QStringList unseen;
    for (int round = 0; round < rounds; ++round)
        unseen << QuillaryTest::Sandbox::path(QStringLiteral("collection-unseen-%1").arg(round));
    if (collectionOnly) {
        const QStringList smallFonts = Bench::collectionSources();
        QElapsedTimer preparing;
        preparing.start();
        bool unseenWritten = true;
        for (int round = 0; round < rounds; ++round)
            unseenWritten = unseenWritten
                && Bench::writeRenamedCopies(smallFonts, unseen.at(round), speedFiles, 1,
                                             collectionFonts + (round + 1) * speedFiles)
                           .size() == speedFiles;
        if (smallFonts.contains(QString()) || Bench::fileCount(userFonts) != 0
            || Bench::writeRenamedCopies(smallFonts, userFonts, collectionFonts).size() != collectionFonts
            || Bench::writeRenamedCopies(smallFonts, arrivals, speedFiles, 1, collectionFonts).size() != speedFiles
            || !unseenWritten || !QDir().mkpath(collectionBackups)) {
            std::fprintf(stderr, "could not build the collection of %d fonts (fonts-noto-core missing?)\n",
                         collectionFonts);
            return 1;
        }
        const double writingMs = Bench::milliseconds(preparing);
        if (!Bench::storeCollection(userFonts) || Bench::storeEntries() != collectionFonts) {
            std::fprintf(stderr, "the store did not take the %d entries of the collection\n", collectionFonts);
            return 1;
        }
        const double storingMs = Bench::milliseconds(preparing) - writingMs;
        const double cachingMs = Bench::fcCache(userFonts);
        std::printf("A collection of %d installed fonts of as many families: files written in %.1f ms, their entries "
                    "stored in %.1f ms, fc-cache over them %.1f ms\n",
                    collectionFonts, writingMs, storingMs, cachingMs);
        std::fflush(stdout);
    }

    std::unique_ptr<Quillary::ModelSet> models(Quillary::Startup::prepare());
    Quillary::Startup::setStyle();
    auto window = std::make_unique<Quillary::MainWindow>(models.get());
    window->resize(1100, 750);
    window->show();
    Zeta::TaskPool::waitForAll();
    const auto showFolder = [&](const QString &shown) {
        QEventLoop loop;
        QObject::connect(models->fonts, &Quillary::Fonts::loadingFontsComplete, &loop, &QEventLoop::quit);
        models->fonts->setFolder(shown);
        if (models->fonts->loading())
            loop.exec();
    };
    showFolder(folder);
    // Until the window is idle: an uninstall run reloads the shown folder.
    const auto settle = [&] {
        while (models->fonts->loading() || models->fonts->changingInstalledFonts())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // The list painted after the load's last reset.
        QEventLoop idle;
        QTimer::singleShot(100, &idle, &QEventLoop::quit);
        idle.exec();
    };
    // Every family with its preview, as the user selects them before each install.
    const auto selectAll = [&] {
        settle();
        window->selectWithPreviewAction->trigger();
        QCoreApplication::processEvents();
        return models->fonts->selectedFontFiles().size() == runFiles;
    };
    if (!selectAll()) {
        std::fprintf(stderr, "the folder did not list its %d files\n", runFiles);
        return 1;
    }

    Figures figures;
    Bench::GapMeter meter;
    const char *what[2] = {"uninstall", "install"};
    // Installed fonts that the runs leave alone.
    int heldFonts = 0;
    // One run through the window's button: its time and the longest stall.
    // When the last timed run's longest gap ended, after its click.
    double gapEnded = 0;
    const auto timedRun = [&](int install, int files, double *runMs, double *gap) {
        QAbstractButton *button = install ? window->installSelectionButton : window->uninstallSelectionButton;
        QElapsedTimer run;
        run.start();
        meter.start();
        const bool done = runAfterYes(models.get(), button, install, [] {});
        *runMs = Bench::milliseconds(run);
        // The run ends with the collection shown again.
        settle();
        *gap = meter.stop();
        gapEnded = meter.longestEnded();
        const int installed = Bench::fileCount(userFonts);
        if (done && installed == heldFonts + (install ? files : 0))
            return true;
        std::fprintf(stderr, "the %s run of %d files did not go through (%d installed)\n", what[install], files, installed);
        const auto failures = models->fonts->runFailures();
        for (const auto &[file, reason] : failures)
            std::fprintf(stderr, "  %s: %s\n", qPrintable(file), qPrintable(reason));
        return false;
    };
    for (int round = 0; round < otherRounds; ++round) {
        for (int install = 1; install >= 0; --install) {
            if (install)
                selectAll();
            double runMs = 0;
            double gap = 0;
            if (!timedRun(install, runFiles, &runMs, &gap))
                return 1;
            figures.gap[install] << gap;
            std::printf("  round %d, %-9s %d files: %7.1f ms, longest event loop gap %7.1f ms\n", round + 1, what[install],
                        runFiles, runMs, gap);
            std::fflush(stdout);
        }
    }

    // Cancelled runs: the click comes once a tenth of the files are done.
    for (int round = 0; round < otherRounds; ++round) {
        for (int install = 1; install >= 0; --install) {
            // Every file installed first, so that the uninstall has all to do.
            if (!selectAll() || (!install && !runAfterYes(models.get(), window->installSelectionButton, true, [] {})))
                return 1;
            QAbstractButton *button = install ? window->installSelectionButton : window->uninstallSelectionButton;
            QElapsedTimer sinceClick;
            double filesStopped = -1;
            const bool done = runAfterYes(models.get(), button, install, [&] {
                const int installed = Bench::fileCount(userFonts);
                const bool tenthDone = install ? installed >= runFiles / 10 : installed <= runFiles - runFiles / 10;
                if (sinceClick.isValid() || !tenthDone)
                    return;
                // The run's own watcher tells when its last running file is done.
                const auto watchers = models->fonts->findChildren<QFutureWatcherBase *>();
                for (QFutureWatcherBase *watcher : watchers) {
                    if (watcher->isRunning())
                        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [&] {
                            if (filesStopped < 0)
                                filesStopped = Bench::milliseconds(sinceClick);
                        }, Qt::SingleShotConnection);
                }
                sinceClick.start();
                window->cancelButton->click();
            });
            const double cancel = filesStopped;
            const double windowBack = sinceClick.isValid() ? Bench::milliseconds(sinceClick) : -1;
            const int installed = Bench::fileCount(userFonts);
            if (!done || cancel < 0 || windowBack < 0) {
                std::fprintf(stderr, "the cancelled %s run did not go as planned\n", what[install]);
                return 1;
            }
            figures.cancel[install] << cancel;
            figures.windowBack[install] << windowBack;
            std::printf("  round %d, %-9s cancelled: last file done %7.1f ms after the click, window back after the "
                        "font cache refresh %7.1f ms, %d of %d files installed\n",
                        round + 1, what[install], cancel, windowBack, installed, runFiles);
            std::fflush(stdout);
            // What the cancelled run left is uninstalled before the next round.
            if (installed > 0 && (!selectAll() || !runAfterYes(models.get(), window->uninstallSelectionButton, false, [] {})))
                return 1;
        }
    }

    // Many fonts through the window against the same work by hand in this
    // run: copies flushed one by one and fc-cache over the folder (for an
    // uninstall: the backup copies flushed, the fonts removed, fc-cache).
    const QString many = QuillaryTest::Sandbox::path(QStringLiteral("very-many-fonts"));
    const QString handFonts = QuillaryTest::Sandbox::path(QStringLiteral("by-hand/fonts"));
    const QString handBackups = QuillaryTest::Sandbox::path(QStringLiteral("by-hand/backups"));
    // Fonts a user gathers: numbered copies of about 200 small fonts of
    // Debian's packages, each of bytes of its own; one in four keeps its
    // source's family, which its other such copies share.
    if (Bench::writeNumberedCopies(Bench::smallPackageFonts(), many, speedFiles, 0, 4).size() != speedFiles
        || !QDir().mkpath(handFonts) || !QDir().mkpath(handBackups)) {
        std::fprintf(stderr, "could not build the folder of %d font files (a font package missing?)\n", speedFiles);
        return 1;
    }
    if (!collectionOnly)
        showFolder(many);
    const QStringList manyFiles = Bench::filesIn(many);
    // Every family without previews.
    const auto selectEvery = [&] {
        settle();
        window->selectWithoutPreviewAction->trigger();
        QCoreApplication::processEvents();
    };
    QList<double> speedRatio[2];
    QList<double> speedGap[2];
    for (int round = 0; round < otherRounds; ++round) {
        for (int install = 1; install >= 0; --install) {
            selectEvery();
            double runMs = 0;
            double gap = 0;
            if (!timedRun(install, speedFiles, &runMs, &gap))
                return 1;
            const double ended = gapEnded;
            double byHand = 0;
            double unflushed = 0;
            if (install) {
                byHand = Bench::copyByHand(manyFiles, handFonts, true, false);
                const double cache = Bench::fcCache(handFonts);
                QDir(handFonts).removeRecursively();
                QDir().mkpath(handFonts);
                unflushed = Bench::copyByHand(manyFiles, handFonts, false, false);
                byHand += cache;
                unflushed += cache;
            } else {
                const QStringList installedByHand = Bench::filesIn(handFonts);
                byHand = Bench::copyByHand(installedByHand, handBackups, true, true);
                byHand += Bench::fcCache(handFonts);
                QDir(handBackups).removeRecursively();
                QDir().mkpath(handBackups);
                // Unflushed: the same again from copies put back.
                Bench::copyByHand(manyFiles, handFonts, false, false);
                unflushed = Bench::copyByHand(installedByHand, handBackups, false, true) + Bench::fcCache(handFonts);
                QDir(handBackups).removeRecursively();
                QDir().mkpath(handBackups);
            }
            const double ratio = runMs / byHand;
            speedRatio[install] << ratio;
            speedGap[install] << gap;
            std::printf("  round %d, %-9s %d files: %8.1f ms; by hand %8.1f ms (%8.1f ms without flushes): ratio %.2f, "
                        "longest event loop gap %7.1f ms, ending %8.1f ms after the click\n",
                        round + 1, what[install], speedFiles, runMs, byHand, unflushed, ratio, gap, ended);
            std::fflush(stdout);
        }
    }

    if (!collectionOnly) {
        bool passed = true;
        std::printf("Runs of %d files against the same work by hand, on %d cores: %d rounds each\n", speedFiles,
                    Bench::coresInUse(), rounds);
        for (int install = 1; install >= 0; --install) {
            const double ratio = Bench::median(speedRatio[install]);
            const double gap = *std::max_element(speedGap[install].cbegin(), speedGap[install].cend());
            std::printf("  %-9s: ratio to by hand %.2f-%.2f, median %.2f (required: at most %.1f), longest event loop "
                        "gap %7.1f ms (required: at most %.0f)\n",
                        what[install], *std::min_element(speedRatio[install].cbegin(), speedRatio[install].cend()),
                        *std::max_element(speedRatio[install].cbegin(), speedRatio[install].cend()), ratio, speedBar,
                        gap, gapBarMs);
            if (ratio > speedBar) {
                std::printf("FAIL: the %s run took more than %.1f times the work by hand\n", what[install], speedBar);
                passed = false;
            }
            if (gap > gapBarMs) {
                std::printf("FAIL: the %s run of %d files froze the window for more than %.0f ms\n", what[install],
                            speedFiles, gapBarMs);
                passed = false;
            }
        }
        std::printf("Install runs in the main window: %d files, %d rounds each\n", runFiles, rounds);
        for (int install = 1; install >= 0; --install) {
            const double gap = *std::max_element(figures.gap[install].cbegin(), figures.gap[install].cend());
            const double cancel = *std::max_element(figures.cancel[install].cbegin(), figures.cancel[install].cend());
            const double windowBack =
                *std::max_element(figures.windowBack[install].cbegin(), figures.windowBack[install].cend());
            std::printf("  %-9s: longest event loop gap %7.1f ms (required: at most %.0f), Cancel to the run's end "
                        "%7.1f ms (required: at most %.0f), of which to its last file %7.1f ms\n",
                        what[install], gap, gapBarMs, windowBack, cancelBarMs, cancel);
            if (gap > gapBarMs) {
                std::printf("FAIL: the %s run froze the window for more than %.0f ms\n", what[install], gapBarMs);
                passed = false;
            }
            if (windowBack > cancelBarMs) {
                std::printf("FAIL: the %s run ended more than %.0f ms after Cancel\n", what[install], cancelBarMs);
                passed = false;
            }
        }
        window.reset();
        Zeta::TaskPool::waitForAll();
        // The large collection is there before its program starts.
        std::fflush(stdout);
        QProcess collection;
        collection.setProcessChannelMode(QProcess::ForwardedChannels);
        collection.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--collection-only")});
        if (!collection.waitForFinished(-1) || collection.exitStatus() != QProcess::NormalExit
            || collection.exitCode() != 0)
            passed = false;
        return passed ? 0 : 1;
    }

    // The collection chooser, with the inline preview on: each switch's
    // longest event loop gap, from the choice until the collection is listed
    // and drawn.
    models->folders->addFolder(arrivals);
    for (const QString &shown : std::as_const(unseen))
        models->folders->addFolder(shown);
    // The collection's fonts have no Latin letters (the six small Noto fonts
    // share only the space), and Qt's look-up of a replacement font for a
    // missing letter grows with the square of the installed families: the
    // rows' preview text is a space, which each row's own font draws.
    window->inlinePreviewCheckbox->setChecked(true);
    models->fonts->setPreviewText(QStringLiteral(" "));
    settle();
    const auto choose = [&](int row) {
        window->fontCollection->setCurrentIndex(row);
        emit window->fontCollection->activated(row);
        settle();
    };
    // The window starts on the installed fonts, as a user's does: their first
    // page is drawn once before the switches.
    choose(0);
    enum Switch { NewFolder, InstalledAfterFolder, FolderAgain, InstalledAfterInstall, InstalledAfterUninstall, Switches };
    const char *switchNames[Switches] = {"a folder never shown before, after another folder",
                                         "\"Installed fonts\" after a folder", "the folder of the new fonts again",
                                         "\"Installed fonts\" after installing the folder's fonts",
                                         "\"Installed fonts\" after uninstalling them from the folder's view"};
    QList<double> switchGap[Switches];
    // The rows of the list that the window draws.
    const auto rowsDrawn = [&] {
        const QRect shown = window->fontsView->viewport()->rect();
        int drawn = 0;
        for (int row = 0; row < window->fontsView->model()->rowCount(); ++row)
            drawn += window->fontsView->visualRect(window->fontsView->model()->index(row, 0)).intersects(shown) ? 1 : 0;
        return drawn;
    };
    int newFolderRows = 0;
    // Each folder never shown before against the plain program right after
    // it, so that both meet the machine alike.
    QList<double> plainPage;
    QList<double> plainAfterRemoval;
    QList<double> newFolderRatio;
    // Chooses the folder (empty: the installed fonts), counts the switch's
    // gap; false when the collection was not shown.
    const auto switchTo = [&](Switch kind, const QString &shown) {
        const bool installed = shown.isEmpty();
        meter.start();
        choose(installed ? 0 : models->folderSelection->rowForFolder(shown));
        switchGap[kind] << meter.stop();
        const bool listed = installed ? models->fonts->source() == Quillary::Fonts::SourceInstalled
                                            && models->fonts->rowCount() >= collectionFonts
                                      : models->fonts->source() == Quillary::Fonts::SourceFolder
                                            && models->fonts->folder() == shown
                                            && models->fonts->rowCount() == speedFiles;
        if (!listed) {
            std::fprintf(stderr, "the chooser did not list %s\n", installed ? "the installed fonts" : qPrintable(shown));
            return false;
        }
        std::printf("  %s: longest event loop gap %7.1f ms\n", switchNames[kind], switchGap[kind].last());
        std::fflush(stdout);
        if (kind != NewFolder)
            return true;
        // The plain program draws as many rows as the window drew.
        newFolderRows = rowsDrawn();
        const Bench::PlainFigures plain =
            Bench::plainProgram(newFolderRows, models->fonts->previewFontSize(), Bench::filesIn(arrivals).value(0));
        if (plain.page <= 0) {
            std::fprintf(stderr, "the plain Qt program failed\n");
            return false;
        }
        plainPage << plain.page;
        plainAfterRemoval << plain.afterRemoval;
        newFolderRatio << switchGap[kind].last() / plain.page;
        std::printf("  a plain Qt program: a page of %d rows in installed families it has not drawn %7.1f ms (ratio "
                    "%.2f), %7.1f ms after it removed an application font\n",
                    newFolderRows, plain.page, newFolderRatio.last(), plain.afterRemoval);
        std::fflush(stdout);
        return true;
    };
    // The folder of the new fonts, never shown before, after the first folder.
    if (!switchTo(NewFolder, arrivals))
        return 1;
    const QStringList arrivalFiles = Bench::filesIn(arrivals);
    QStringList arrivedFiles;
    for (const QString &file : arrivalFiles)
        arrivedFiles << userFonts + QLatin1Char('/') + QFileInfo(file).fileName();
    heldFonts = collectionFonts;
    QList<double> collectionMs[2];
    QList<double> collectionByHand[2];
    QList<double> collectionRatio[2];
    QList<double> collectionGap[2];
    for (int round = 0; round < rounds; ++round) {
        if (!switchTo(NewFolder, unseen.at(round)) || !switchTo(InstalledAfterFolder, QString())
            || !switchTo(FolderAgain, arrivals))
            return 1;
        double runMs[2] = {0, 0};
        double byHand[2] = {0, 0};
        double gap[2] = {0, 0};
        double ended[2] = {0, 0};
        // The window first in one round, by hand first in the next: neither
        // always finds the disk as the other left it.
        for (int turn = 0; turn < 2; ++turn) {
            settle();
            if ((round + turn) % 2 == 0) {
                for (int install = 1; install >= 0; --install) {
                    selectEvery();
                    if (!timedRun(install, speedFiles, &runMs[install], &gap[install]))
                        return 1;
                    ended[install] = gapEnded;
                    const int entries = Bench::storeEntries();
                    if (entries != collectionFonts + (install ? speedFiles : 0)) {
                        std::fprintf(stderr, "the %s run left %d entries in the store\n", what[install], entries);
                        return 1;
                    }
                    if (!switchTo(install ? InstalledAfterInstall : InstalledAfterUninstall, QString())
                        || !switchTo(FolderAgain, arrivals))
                        return 1;
                }
                continue;
            }
            const double copies = Bench::copyByHand(arrivalFiles, userFonts, true, false);
            const double installCache = Bench::fcCache(userFonts);
            const double backups = Bench::copyByHand(arrivedFiles, collectionBackups, true, true);
            const double uninstallCache = Bench::fcCache(userFonts);
            QDir(collectionBackups).removeRecursively();
            QDir().mkpath(collectionBackups);
            if (copies < 0 || installCache < 0 || backups < 0 || uninstallCache < 0
                || Bench::fileCount(userFonts) != collectionFonts) {
                std::fprintf(stderr, "the work by hand on the collection did not go through\n");
                return 1;
            }
            byHand[1] = copies + installCache;
            byHand[0] = backups + uninstallCache;
        }
        for (int install = 1; install >= 0; --install) {
            const double ratio = runMs[install] / byHand[install];
            collectionMs[install] << runMs[install];
            collectionByHand[install] << byHand[install];
            collectionRatio[install] << ratio;
            collectionGap[install] << gap[install];
            std::printf("  round %d, %-9s %d fonts with %d installed: %8.1f ms; by hand %8.1f ms: ratio %.2f, longest "
                        "event loop gap %7.1f ms, ending %8.1f ms after the click\n",
                        round + 1, what[install], speedFiles, collectionFonts, runMs[install], byHand[install], ratio,
                        gap[install], ended[install]);
        }
        std::fflush(stdout);
    }

    bool passed = true;
    std::printf("Runs of %d fonts with %d fonts installed against the same work by hand, on %d cores: %d rounds each\n",
                speedFiles, collectionFonts, Bench::coresInUse(), rounds);
    for (int install = 1; install >= 0; --install) {
        const double ratio = Bench::median(collectionRatio[install]);
        const double gap = *std::max_element(collectionGap[install].cbegin(), collectionGap[install].cend());
        std::printf("  %-9s: median %8.1f ms, by hand %8.1f ms, ratio to by hand %.2f-%.2f, median %.2f (required: at "
                    "most %.1f), longest event loop gap %7.1f ms (required: at most %.0f)\n",
                    what[install], Bench::median(collectionMs[install]), Bench::median(collectionByHand[install]),
                    *std::min_element(collectionRatio[install].cbegin(), collectionRatio[install].cend()),
                    *std::max_element(collectionRatio[install].cbegin(), collectionRatio[install].cend()), ratio,
                    collectionBar, gap, collectionGapBarMs);
        if (ratio > collectionBar) {
            std::printf("FAIL: the %s run with a collection of %d fonts took more than %.1f times the work "
                        "by hand\n",
                        what[install], collectionFonts, collectionBar);
            passed = false;
        }
        if (gap > collectionGapBarMs) {
            std::printf("FAIL: the %s run with a collection of %d fonts froze the window for more than %.0f ms\n",
                        what[install], collectionFonts, collectionGapBarMs);
            passed = false;
        }
    }
    std::printf("Switches of the collection chooser with %d fonts installed, folders of %d fonts, the inline preview "
                "on\n",
                collectionFonts, speedFiles);
    // A folder never shown before draws rows in families the window has not
    // drawn, as the plain program's pages do.
    const double plain = Bench::median(plainPage);
    const double newFolder = Bench::median(switchGap[NewFolder]);
    const double ratio = Bench::median(newFolderRatio);
    std::printf("  %s: median %7.1f ms, longest %7.1f ms; the plain Qt program's page of %d rows: median %7.1f ms "
                "(%7.1f ms after a removal); median ratio %.2f (required: at most %.1f, or at most %.0f ms)\n",
                switchNames[NewFolder], newFolder,
                *std::max_element(switchGap[NewFolder].cbegin(), switchGap[NewFolder].cend()), newFolderRows, plain,
                Bench::median(plainAfterRemoval), ratio, newFolderBarRatio, collectionGapBarMs);
    if (newFolder > collectionGapBarMs && ratio > newFolderBarRatio) {
        std::printf("FAIL: a folder never shown before froze the window for more than %.1f times the plain Qt "
                    "program's page\n",
                    newFolderBarRatio);
        passed = false;
    }
    for (int kind = NewFolder + 1; kind < Switches; ++kind) {
        const double gap = *std::max_element(switchGap[kind].cbegin(), switchGap[kind].cend());
        std::printf("  %s: longest event loop gap %7.1f ms (required: at most %.0f)\n", switchNames[kind], gap,
                    collectionGapBarMs);
        if (gap > collectionGapBarMs) {
            std::printf("FAIL: %s froze the window for more than %.0f ms\n", switchNames[kind], collectionGapBarMs);
            passed = false;
        }
    }

    window.reset();
    Zeta::TaskPool::waitForAll();
    return passed ? 0 : 1;
}
