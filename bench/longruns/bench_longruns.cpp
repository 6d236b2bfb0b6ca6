// The main window (offscreen) through the other long runs a user starts: a
// folder of 15,000 font files picked in the collection box, Select all with
// previews over every family of the Debian fonts, and the folder search over
// /usr. A timer ticks every 10 ms on the window's event loop; the longest gap
// between two ticks, from the user's action to the run's end, is how long the
// window could not paint or answer. Bar: at most 100 ms for each.
#include "app/collection/folders.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/appresources.h"
#include "app/ui/fontpreviewstack.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "benchfolders.h"
#include "core/findfiles.h"
#include "core/taskpool.h"
#include "testsandbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

const int loadFiles = 15000;
const double gapBarMs = 100.0;

struct Measured
{
    double total = -1;
    double gap = -1;
};

// Starts the step, then runs the event loop until `ended` says the run is
// over, with a 10 ms timer measuring the longest gap between its ticks.
Measured measure(const std::function<void()> &step, const std::function<bool()> &ended)
{
    Measured result;
    QElapsedTimer total;
    QElapsedTimer since;
    double longest = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longest = std::max(longest, Bench::milliseconds(since));
        since.start();
        if (ended())
            loop.quit();
    });
    total.start();
    since.start();
    tick.start();
    step();
    loop.exec();
    result.total = Bench::milliseconds(total);
    result.gap = std::max(longest, Bench::milliseconds(since));
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QuillaryTest::Sandbox::prepare();
    initAppResources();
    QApplication app(argc, argv);

    const QStringList copies = Bench::copyDebianFonts(QuillaryTest::Sandbox::path(QStringLiteral("store")));
    const QString many = QuillaryTest::Sandbox::path(QStringLiteral("many"));
    const QString every = QuillaryTest::Sandbox::path(QStringLiteral("every-family"));
    if (copies.isEmpty() || !Bench::fillFolder(many, loadFiles, copies) || !Bench::fillFolder(every, int(copies.size()), copies)) {
        std::fprintf(stderr, "could not build the font folders (Debian font packages missing?)\n");
        return 1;
    }
    {
        Quillary::Settings settings;
        settings.setDonated(true);
        settings.setFontPaths({many, every});
    }
    std::unique_ptr<Quillary::ModelSet> models(Quillary::Startup::prepare());
    Quillary::Startup::setStyle();
    auto window = std::make_unique<Quillary::MainWindow>(models.get());
    window->resize(1100, 750);
    window->show();
    Quillary::Fonts *fonts = models->fonts;
    const auto settled = [&] {
        return !fonts->loading() && Zeta::TaskPool::instance()->activeThreadCount() == 0
            && Zeta::TaskPool::longWalks()->activeThreadCount() == 0
            && Zeta::TaskPool::fileRuns()->activeThreadCount() == 0;
    };
    measure([] {}, settled);

    const auto pick = [&](const QString &folder) {
        return [&window, &models, folder] {
            const int row = models->folderSelection->rowForFolder(folder);
            window->fontCollection->setCurrentIndex(row);
            emit window->fontCollection->activated(row);
        };
    };
    const Measured load = measure(pick(many), settled);
    const int loadedFamilies = fonts->rowCount();
    measure(pick(every), settled);
    const int families = fonts->rowCount();
    // Select all ends when every box shows its family.
    const Measured selectAll = measure([&] { window->selectWithPreviewAction->trigger(); }, [&] {
        return std::all_of(window->previews.cbegin(), window->previews.cend(), [](QWidget *box) { return box->isVisible(); });
    });
    const int previews = int(window->previews.size());
    window->finder->setRoot(QStringLiteral("/usr"));
    const Measured search = measure([&] { window->startFontFolderSearchButton->click(); },
                                    [&] { return !window->startFontFolderSearchButton->isHidden() && settled(); });

    bool passed = true;
    const auto report = [&](const char *what, const Measured &run, bool held) {
        std::printf("  %-58s %9.1f ms, longest event loop gap %8.1f ms%s\n", what, run.total, run.gap,
                    held ? " (required: at most 100)" : "");
        if (held && run.gap > gapBarMs) {
            std::printf("FAIL: %s froze the window for more than %.0f ms\n", what, gapBarMs);
            passed = false;
        }
    };
    std::printf("Long runs in the main window\n");
    report(qPrintable(QStringLiteral("load of %1 files (%2 families)").arg(loadFiles).arg(loadedFamilies)), load, true);
    report(qPrintable(QStringLiteral("Select all with previews, %1 families (%2 previews)").arg(families).arg(previews)),
           selectAll, true);
    report(qPrintable(QStringLiteral("folder search over /usr (%1 folders listed)").arg(models->folders->rowCount())), search,
           true);
    window.reset();
    Zeta::TaskPool::waitForAll();
    return passed ? 0 : 1;
}
