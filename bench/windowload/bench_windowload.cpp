// The window the user sees, offscreen, over two folders of 3,000 font files
// (hard links to the Debian fonts under a temporary folder):
// 1. A folder picked in the font collection box, until the list shows it,
//    against the same load by a family model with no window (rounds
//    interleaved, medians compared; each load starts from an empty collection).
// 2. Switching between the two folders in the window: the longest stall of the
//    GUI thread, measured by a timer that ticks every 5 ms, from the pick to
//    the end of the new folder's load.
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/appresources.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "benchfolders.h"
#include "core/taskpool.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using Quillary::Fonts;

namespace {

const int files = 3000;
// The load with no window varies by a third from one round to the next on a
// busy machine: a median of few rounds swings across the bar.
const int rounds = 11;
const int switches = 8;
const double loadBar = 1.15;
const double stallBar = 50.0;
const int tickMs = 5;

// Runs the event loop until the model's load has ended.
void waitForLoad(Fonts &fonts)
{
    if (!fonts.loading())
        return;
    QEventLoop loop;
    QObject::connect(&fonts, &Fonts::loadingFontsComplete, &loop, &QEventLoop::quit);
    loop.exec();
}

void forget(Fonts &fonts)
{
    waitForLoad(fonts);
    fonts.clear(true);
    Zeta::TaskPool::instance()->waitForDone();
    QCoreApplication::processEvents();
}

void pick(Quillary::MainWindow &window, Quillary::ModelSet &models, const QString &folder)
{
    const int row = models.folderSelection->rowForFolder(folder);
    window.fontCollection->setCurrentIndex(row);
    emit window.fontCollection->activated(row);
}

// From the pick to the list showing the folder's families, in milliseconds.
double windowLoad(Quillary::MainWindow &window, Quillary::ModelSet &models, const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    pick(window, models, folder);
    waitForLoad(*models.fonts);
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

double modelLoad(Fonts &fonts, const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    fonts.setFolder(folder);
    waitForLoad(fonts);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOwnDataFolder();
    initAppResources();
    QApplication app(argc, argv);

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QStringList debian = Bench::copyDebianFonts(work.filePath(QStringLiteral("debian")));
    const QString first = work.filePath(QStringLiteral("first"));
    const QString second = work.filePath(QStringLiteral("second"));
    if (debian.isEmpty() || !Bench::fillFolder(first, files, debian, QStringLiteral("a"))
        || !Bench::fillFolder(second, files, debian, QStringLiteral("b"))) {
        std::fprintf(stderr, "cannot build the test folders\n");
        return 1;
    }
    {
        Quillary::Settings settings;
        settings.setFontPaths({first, second});
        settings.setDonated(true);
    }

    Quillary::ModelSet *models = Quillary::Startup::prepare();
    waitForLoad(*models->fonts);
    Quillary::Startup::setStyle();
    Quillary::MainWindow *window = Quillary::Startup::openMainWindow(models);
    QCoreApplication::processEvents();
    Fonts reference;

    // 1. The window's load against the model's.
    QList<double> inWindow, alone;
    int families = 0;
    for (int round = 0; round <= rounds; ++round) {
        const QString &folder = round % 2 ? second : first;
        forget(reference);
        const double shown = windowLoad(*window, *models, folder);
        families = models->fonts->rowCount();
        forget(*models->fonts);
        const double loaded = modelLoad(reference, folder);
        if (round == 0)
            continue;
        inWindow << shown;
        alone << loaded;
    }
    forget(reference);
    const double ratio = Bench::median(inWindow) / Bench::median(alone);
    std::printf("folder of %d files, %d families (median of %d interleaved rounds)\n", files, families, rounds);
    std::printf("  picked in the window until the list shows it: %8.1f ms\n", Bench::median(inWindow));
    std::printf("  the same load with no window:                 %8.1f ms\n", Bench::median(alone));
    std::printf("  ratio: %.2f (bar: at most %.2f)\n", ratio, loadBar);

    // 2. Switching between the two folders.
    pick(*window, *models, first);
    waitForLoad(*models->fonts);
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(tickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QList<double> stalls;
    for (int i = 0; i < switches; ++i) {
        const QString folder = i % 2 ? first : second;
        ticker.start();
        sinceTick.start();
        QEventLoop settle;
        QTimer::singleShot(4 * tickMs, &settle, &QEventLoop::quit);
        settle.exec();
        longest = 0;
        QTimer::singleShot(0, window, [&] { pick(*window, *models, folder); });
        QEventLoop loaded;
        QObject::connect(models->fonts, &Fonts::loadingFontsComplete, &loaded, &QEventLoop::quit);
        loaded.exec();
        // The reset at the end of the load and the list's repaint count too.
        QTimer::singleShot(4 * tickMs, &settle, &QEventLoop::quit);
        settle.exec();
        ticker.stop();
        stalls << longest;
    }
    const double stall = Bench::median(stalls);
    std::printf("switching between two folders of %d files, %d switches:\n", files, switches);
    std::printf("  longest GUI stall per switch: median %.1f ms, worst %.1f ms (ticks every %d ms; bar: median at most %.0f ms)\n",
                stall, *std::max_element(stalls.cbegin(), stalls.cend()), tickMs, stallBar);

    bool passed = true;
    if (ratio > loadBar) {
        std::printf("FAIL: the window's load is slower than the model's allows\n");
        passed = false;
    }
    if (stall > stallBar) {
        std::printf("FAIL: switching stalls the window\n");
        passed = false;
    }
    delete window;
    delete models;
    return passed ? 0 : 1;
}
