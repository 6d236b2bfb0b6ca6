// An uninstall run over a large collection, through the main window
// (offscreen), against the same work by hand.
//
// The fonts are those a user gathers: about 200 small fonts of Debian's
// packages (fonts-dejavu-core, fonts-liberation2, fonts-cantarell,
// fonts-noto-core), copied round robin, each file named with a number that
// its full name carries too, so that each holds bytes of its own; one in four
// keeps its source's family, which installed fonts of other bytes share, the
// others have a family of their own. The user fonts folder holds 23,000 of
// them, each with its entry in the store, and fontconfig's cache of them is
// written before the program starts, as a user meets it. 3,000 of them came
// from a folder; the window shows that folder, every family is selected and
// the Uninstall button is clicked (the question answered Yes) until the run
// ends. By hand: for each of the 3,000 files a backup copy, flushed (fsync),
// then the file removed; then fc-cache over the fonts folder. Between turns
// the 3,000 fonts are put back with their entries (not timed). The window
// first in one round, by hand first in the next. Bars: the median ratio of
// the window's run to the work by hand at most 1.5; the longest gap of the
// window's event loop (a timer ticks every 10 ms), from the click until the
// folder is listed again, at most 150 ms.
//
// With "--two-cores" the benchmark, the programs it starts and the work by
// hand run on the two idlest of its cores, as on a small machine.
//
// Also printed: when the run's last file was done (the rest is the run's
// entries and the refresh of fontconfig's cache of the fonts folder), and how
// often fontconfig's list of fonts was read during the window's runs (once
// per run at most, not once per file).
#include "app/collection/fontfileoperations.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/fontregistrations.h"
#include "app/platform/platform.h"
#include "app/ui/appresources.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const int collectionFonts = 23000;
const int leavingFonts = 3000;
// One copy in this many keeps its source's family.
const int sharedFamilyEvery = 4;
const int rounds = 3;
const double bar = 1.5;
const double gapBarMs = 150.0;

// Clicks Uninstall, answers its question with Yes and runs the event loop
// until the run ends; *filesDone receives when its last file was done (-1
// when that was not seen), as the run's own watcher tells. False when no
// question came or the run did not end.
bool uninstallAfterYes(Quillary::ModelSet *models, QAbstractButton *button, const QElapsedTimer &since, double *filesDone)
{
    *filesDone = -1;
    {
        QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
        button->click();
        if (!yes.answered())
            return false;
    }
    const auto watchers = models->fonts->findChildren<QFutureWatcherBase *>();
    for (QFutureWatcherBase *watcher : watchers) {
        if (watcher->isRunning())
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [&since, filesDone] {
                if (*filesDone < 0)
                    *filesDone = Bench::milliseconds(since);
            }, Qt::SingleShotConnection);
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    QObject::connect(models->fonts, &Quillary::Fonts::fontsUninstalled, &loop, [&loop] { loop.exit(0); });
    // A failure box at the run's end is answered too.
    QuillaryTest::ModalAnswer ok(QuillaryTest::pressButton(QMessageBox::Ok));
    limit.start(600000);
    return loop.exec() == 0;
}

double lowest(const QList<double> &values)
{
    return *std::min_element(values.cbegin(), values.cend());
}

double highest(const QList<double> &values)
{
    return *std::max_element(values.cbegin(), values.cend());
}

} // namespace

int main(int argc, char *argv[])
{
    if (!Bench::takeTwoCoresWhenAsked(argc, argv)) {
        std::fprintf(stderr, "could not bind the benchmark to two cores\n");
        return 1;
    }
    QuillaryTest::Sandbox::prepare();
    const QString userFonts = QuillaryTest::Sandbox::userFontsDir();
    const QString leaving = QuillaryTest::Sandbox::path(QStringLiteral("collection-leaving"));
    const QString backups = QuillaryTest::Sandbox::path(QStringLiteral("backups"));
    const QString handBackups = QuillaryTest::Sandbox::path(QStringLiteral("by-hand/backups"));

    // The collection, its entries and fontconfig's cache of it, before the
    // program starts.
    const QStringList smallFonts = Bench::smallPackageFonts();
    QElapsedTimer preparing;
    preparing.start();
    const QStringList leavingFiles = Bench::writeNumberedCopies(smallFonts, leaving, leavingFonts, 0, sharedFamilyEvery);
    if (smallFonts.isEmpty() || Bench::fileCount(userFonts) != 0 || leavingFiles.size() != leavingFonts
        || Bench::writeNumberedCopies(smallFonts, userFonts, collectionFonts - leavingFonts, leavingFonts,
                                      sharedFamilyEvery)
                   .size()
            != collectionFonts - leavingFonts
        || Bench::copyByHand(leavingFiles, userFonts, false, false) < 0 || Bench::fileCount(userFonts) != collectionFonts
        || !Bench::storeCollection(userFonts) || !QDir().mkpath(handBackups)) {
        std::fprintf(stderr, "could not build the collection of %d fonts (a font package missing?)\n", collectionFonts);
        return 1;
    }
    long peakKiB = 0;
    int exitCode = -1;
    const QString fcCacheProgram = QStandardPaths::findExecutable(QStringLiteral("fc-cache"));
    if (fcCacheProgram.isEmpty() || Bench::runMeasured(fcCacheProgram, {userFonts}, &peakKiB, &exitCode) < 0
        || exitCode != 0) {
        std::fprintf(stderr, "fc-cache over the collection failed\n");
        return 1;
    }
    std::printf("A collection of %d installed fonts made from %d small fonts of Debian's packages, %d of them from a "
                "folder: written, stored and cached in %.1f s\n",
                collectionFonts, int(smallFonts.size()), leavingFonts, Bench::milliseconds(preparing) / 1000);
    std::fflush(stdout);

    initAppResources();
    QApplication app(argc, argv);
    {
        Quillary::Settings settings;
        settings.setDonated(true);
        settings.setFontPaths({leaving});
        settings.setFontBackupFolder(backups);
    }
    std::unique_ptr<Quillary::ModelSet> models(Quillary::Startup::prepare());
    Quillary::Startup::setStyle();
    auto window = std::make_unique<Quillary::MainWindow>(models.get());
    window->resize(1100, 750);
    window->show();
    Zeta::TaskPool::waitForAll();
    {
        QEventLoop loop;
        QObject::connect(models->fonts, &Quillary::Fonts::loadingFontsComplete, &loop, &QEventLoop::quit);
        models->fonts->setFolder(leaving);
        if (models->fonts->loading())
            loop.exec();
    }
    const auto settle = [&] {
        while (models->fonts->loading() || models->fonts->changingInstalledFonts())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    };
    // The 3,000 fonts back in the fonts folder with their entries, as before
    // the first round, and the window's list of installed fonts read again.
    const auto putBack = [&] {
        settle();
        QDir(backups).removeRecursively();
        QDir(handBackups).removeRecursively();
        if (Bench::copyByHand(leavingFiles, userFonts, false, false) < 0 || !Bench::storeCollection(userFonts)
            || Bench::fcCache(userFonts) < 0 || !QDir().mkpath(handBackups))
            return false;
        // As after an install run: the entries of the fonts are known again.
        if (!QMetaObject::invokeMethod(models->fonts, "reloadWindowsFontRegistry", Qt::DirectConnection))
            return false;
        settle();
        return Bench::fileCount(userFonts) == collectionFonts && Bench::storeEntries() == collectionFonts;
    };
    QStringList installedFiles;
    for (const QString &file : leavingFiles)
        installedFiles << userFonts + QLatin1Char('/') + QFileInfo(file).fileName();

    QList<double> windowMs;
    QList<double> byHandMs;
    QList<double> ratios;
    QList<double> listings;
    QList<double> gaps;
    Bench::GapMeter meter;
    for (int round = 0; round < rounds; ++round) {
        double runMs = 0;
        double filesMs = -1;
        double handMs = 0;
        double gapEnded = 0;
        double runCpu = 0;
        double handCpu = 0;
        double handCacheMs = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if (!putBack()) {
                std::fprintf(stderr, "the fonts could not be put back\n");
                return 1;
            }
            if ((round + turn) % 2 == 0) {
                window->selectWithoutPreviewAction->trigger();
                QCoreApplication::processEvents();
                if (models->fonts->selectedFontFiles().size() != leavingFonts) {
                    std::fprintf(stderr, "the folder did not list its %d fonts\n", leavingFonts);
                    return 1;
                }
                const int listedBefore = Quillary::FontRegistrations::fontconfigListings();
                QElapsedTimer run;
                const double cpuBefore = Bench::processorMs();
                run.start();
                meter.start();
                const bool done = uninstallAfterYes(models.get(), window->uninstallSelectionButton, run, &filesMs);
                runMs = Bench::milliseconds(run);
                runCpu = Bench::processorMs() - cpuBefore;
                // The run ends with the folder listed again.
                settle();
                gaps << meter.stop();
                gapEnded = meter.longestEnded();
                listings << Quillary::FontRegistrations::fontconfigListings() - listedBefore;
                const int left = Bench::fileCount(userFonts);
                const int entries = Bench::storeEntries();
                if (!done || left != collectionFonts - leavingFonts || entries != collectionFonts - leavingFonts
                    || Bench::fileCount(backups) != leavingFonts) {
                    std::fprintf(stderr, "the uninstall run did not go through (%d fonts and %d entries left)\n", left,
                                 entries);
                    for (const auto &[file, reason] : models->fonts->runFailures())
                        std::fprintf(stderr, "  %s: %s\n", qPrintable(file), qPrintable(reason));
                    return 1;
                }
            } else {
                const double cpuBefore = Bench::processorMs();
                const double copies = Bench::copyByHand(installedFiles, handBackups, true, true);
                const double cache = Bench::fcCache(userFonts);
                handCpu = Bench::processorMs() - cpuBefore;
                handCacheMs = cache;
                if (copies < 0 || cache < 0 || Bench::fileCount(userFonts) != collectionFonts - leavingFonts) {
                    std::fprintf(stderr, "the work by hand did not go through\n");
                    return 1;
                }
                handMs = copies + cache;
            }
        }
        windowMs << runMs;
        byHandMs << handMs;
        ratios << runMs / handMs;
        std::printf("  round %d, uninstall %d of %d fonts: %8.1f ms (its last file done after %8.1f ms, then the "
                    "entries and the font cache); by hand %8.1f ms (of which fc-cache %7.1f ms): ratio %.2f; processor "
                    "time %7.1f ms against %7.1f ms by hand; longest event loop gap %7.1f ms, ending %8.1f ms after "
                    "the click; fontconfig's fonts listed %d times\n",
                    round + 1, leavingFonts, collectionFonts, runMs, filesMs, handMs, handCacheMs, runMs / handMs,
                    runCpu, handCpu, gaps.last(), gapEnded, int(listings.last()));
        std::fflush(stdout);
    }

    const double ratio = Bench::median(ratios);
    std::printf("Uninstall of %d of %d installed fonts on %d cores, %d rounds: window %.1f-%.1f ms, by hand "
                "%.1f-%.1f ms, ratio %.2f-%.2f, median %.2f (required: at most %.1f); longest event loop gap %.1f ms "
                "(required: at most %.0f); fontconfig's fonts listed at most %d times a run\n",
                leavingFonts, collectionFonts, Bench::coresInUse(), rounds, lowest(windowMs), highest(windowMs),
                lowest(byHandMs), highest(byHandMs), lowest(ratios), highest(ratios), ratio, bar, highest(gaps),
                gapBarMs, int(highest(listings)));
    bool passed = true;
    if (ratio > bar) {
        std::printf("FAIL: the uninstall run took more than %.1f times the work by hand\n", bar);
        passed = false;
    }
    if (highest(gaps) > gapBarMs) {
        std::printf("FAIL: the uninstall run froze the window for more than %.0f ms\n", gapBarMs);
        passed = false;
    }
    window.reset();
    Zeta::TaskPool::waitForAll();
    return passed ? 0 : 1;
}
