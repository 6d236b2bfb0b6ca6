// The font list of the main window (offscreen) over long collections.
//
// "Show more": a folder of more than 3,000 families; the list starts at its
// first page and the more row is clicked until 3,000 rows show. The click that
// brings the list to 200 rows is the reference for the one that brings it to
// 3,000 rows: the last may cost at most 1.5 times the first, with the inline
// preview off and with it on.
//
// Select all and Clear selection over a folder of 600 families, every row
// shown: with the inline preview on each may cost at most 1.2 times the same
// with it off, and Clear selection at most one second. These run in blocks of
// one setting, the settings taking turns; the first round of each block warms
// up and is not counted. A round right after the setting changed finds Qt's
// replacement-font lists of the 600 families gone (its cache holds fewer), and
// redoes them as the first Select all of the session does.
//
// The families are copies of the smallest Debian font files, each under a
// family name of its own, in a temporary folder; a tenth of them also lie in
// the sandbox's user fonts folder, so that the installed badges have work to
// do. Rounds alternate the two inline preview settings; medians are printed.
#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/appresources.h"
#include "app/ui/fontpreviewstack.h"
#include "app/ui/fontsview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "benchfolders.h"
#include "core/taskpool.h"
#include "testsandbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

const int showMoreTarget = 3000;
const int showMoreFamilies = 3100;
const int selectionFamilies = 600;
const int sourceFonts = 60;
const int showMoreRounds = 9;
const int selectionBlocks = 3;
const int selectionRoundsPerBlock = 2;
const double showMoreBar = 1.5;
const double selectionBar = 1.2;
const double clearBarMs = 1000.0;

bool hardLink(const QString &source, const QString &target)
{
    return ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0
        || QFile::copy(source, target);
}

// Lets the window do everything that the last step left for it: layouts,
// paints and deferred deletions.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool loadFolder(Quillary::ModelSet *models, const QString &folder)
{
    Zeta::TaskPool::instance()->waitForDone();
    QEventLoop loop;
    const auto connection = QObject::connect(models->fonts, &Quillary::Fonts::loadingFontsComplete, &loop, &QEventLoop::quit);
    models->fonts->setFolder(folder);
    if (models->fonts->loading())
        loop.exec();
    QObject::disconnect(connection);
    settle();
    return !models->fonts->loading();
}

// Switches the inline preview with the list at its top: the switch returns
// the list to its first page, and at the old place at the end of a long list
// it would paint the rows that the first click of the next round brings on
// screen, before that click is timed.
void setInlinePreview(Quillary::MainWindow &window, bool on)
{
    window.fontsView->scrollToTop();
    settle();
    window.inlinePreviewCheckbox->setChecked(on);
    settle();
}

// Clicks the more row once; its time until the window has settled, in ms.
double clickMoreRow(Quillary::MainWindow &window)
{
    const QModelIndex more = window.models->filter->moreRowIndex();
    if (!more.isValid())
        return -1;
    QElapsedTimer timer;
    timer.start();
    window.fontsView->selectRow(more.row());
    settle();
    return Bench::milliseconds(timer);
}

// One round of "show more" from the first page: the first click (to 200 rows)
// and the last (to showMoreTarget rows).
bool showMoreRound(Quillary::MainWindow &window, double *first, double *last)
{
    Quillary::FontFilter *filter = window.models->filter;
    filter->setFilterFixedString(QString());
    window.fontsView->scrollToTop();
    settle();
    *first = clickMoreRow(window);
    while (filter->shownFontCount() + 100 < showMoreTarget) {
        if (clickMoreRow(window) < 0)
            return false;
    }
    *last = clickMoreRow(window);
    return *first >= 0 && *last >= 0 && filter->shownFontCount() == showMoreTarget;
}

// Select all, then Clear selection, with every row of the list shown.
bool selectionRound(Quillary::MainWindow &window, double *selectAll, double *clear)
{
    Quillary::Fonts *fonts = window.models->fonts;
    while (clickMoreRow(window) >= 0) {
    }
    QElapsedTimer timer;
    timer.start();
    window.selectWithPreviewAction->trigger();
    // The boxes fill a slice at a time, the window answering between slices.
    while (!std::all_of(window.previews.cbegin(), window.previews.cend(), [](QWidget *box) { return box->isVisible(); }))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    settle();
    *selectAll = Bench::milliseconds(timer);
    const bool allSelected = fonts->selectedRows().size() == fonts->rowCount();
    timer.start();
    window.clearFontSelectionButton->click();
    settle();
    *clear = Bench::milliseconds(timer);
    return allSelected && fonts->selectedRows().isEmpty() && window.previews.isEmpty();
}

// Runs each round twice, with the inline preview off and on, the order
// changing from round to round.
bool alternatingRounds(Quillary::MainWindow &window, int rounds, const std::function<bool(int on)> &round)
{
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            const int on = (r + turn) % 2;
            setInlinePreview(window, on);
            if (!round(on))
                return false;
        }
    }
    return true;
}

// Runs blocks of rounds with the inline preview off, then on, blocks times
// each; the first round of each block is told it warms up.
bool blockRounds(Quillary::MainWindow &window, int blocks, int roundsPerBlock,
                 const std::function<bool(int on, bool warmUp)> &round)
{
    for (int block = 0; block < 2 * blocks; ++block) {
        const int on = block % 2;
        setInlinePreview(window, on);
        for (int r = 0; r <= roundsPerBlock; ++r) {
            if (!round(on, r == 0))
                return false;
        }
    }
    return true;
}

struct Figures
{
    QList<double> first[2];
    QList<double> last[2];
    QList<double> selectAll[2];
    QList<double> clear[2];
};

} // namespace

int main(int argc, char *argv[])
{
    QuillaryTest::Sandbox::prepare();
    initAppResources();
    QApplication app(argc, argv);

    const QStringList sources = Bench::smallestDebianFonts(sourceFonts);
    const QString many = QuillaryTest::Sandbox::path(QStringLiteral("many"));
    const QString six = QuillaryTest::Sandbox::path(QStringLiteral("six-hundred"));
    QDir().mkpath(many);
    QDir().mkpath(six);
    const QStringList copies = Bench::writeRenamedCopies(sources, many, showMoreFamilies);
    if (copies.size() < showMoreFamilies) {
        std::fprintf(stderr, "could not write %d renamed font copies (Debian font packages missing?)\n", showMoreFamilies);
        return 1;
    }
    for (int i = 0; i < copies.size(); ++i) {
        const QString name = QFileInfo(copies.at(i)).fileName();
        if (i < selectionFamilies && !hardLink(copies.at(i), six + QLatin1Char('/') + name))
            return 1;
        if (i % 10 == 0 && !hardLink(copies.at(i), QuillaryTest::Sandbox::userFontsDir() + QLatin1Char('/') + name))
            return 1;
    }

    {
        Quillary::Settings settings;
        settings.setDonated(true);
        settings.setPreviewHighlighted(false);
    }
    std::unique_ptr<Quillary::ModelSet> models(Quillary::Startup::prepare());
    Quillary::Startup::setStyle();
    auto window = std::make_unique<Quillary::MainWindow>(models.get());
    window->resize(1000, 700);
    window->show();
    Zeta::TaskPool::waitForAll();
    settle();

    Figures figures;
    bool ok = loadFolder(models.get(), many) && models->fonts->rowCount() > showMoreTarget;
    const int manyFamilies = models->fonts->rowCount();
    ok = ok && alternatingRounds(*window, showMoreRounds, [&](int on) {
        double first = 0;
        double last = 0;
        const bool done = showMoreRound(*window, &first, &last);
        std::printf("  round, inline preview %-3s: to 200 rows %8.2f ms, to %d rows %8.2f ms\n", on ? "on" : "off", first,
                    showMoreTarget, last);
        std::fflush(stdout);
        figures.first[on] << first;
        figures.last[on] << last;
        return done;
    });
    if (!ok) {
        std::fprintf(stderr, "the list did not reach %d rows (%d families)\n", showMoreTarget, manyFamilies);
        return 1;
    }

    ok = loadFolder(models.get(), six) && models->fonts->rowCount() == selectionFamilies;
    const int sixFamilies = models->fonts->rowCount();
    ok = ok && blockRounds(*window, selectionBlocks, selectionRoundsPerBlock, [&](int on, bool warmUp) {
        double selectAll = 0;
        double clear = 0;
        const bool done = selectionRound(*window, &selectAll, &clear);
        std::printf("  round, inline preview %-3s: Select all %8.1f ms, Clear selection %8.1f ms%s\n", on ? "on" : "off",
                    selectAll, clear, warmUp ? " (warm-up, not counted)" : "");
        std::fflush(stdout);
        if (!warmUp) {
            figures.selectAll[on] << selectAll;
            figures.clear[on] << clear;
        }
        return done;
    });
    if (!ok) {
        std::fprintf(stderr, "select all and clear selection did not run through (%d families)\n", sixFamilies);
        return 1;
    }

    bool passed = true;
    std::printf("\"Show more\" in the main window: %d families, the list from its first page to %d rows "
                "(median of %d rounds)\n",
                manyFamilies, showMoreTarget, showMoreRounds);
    for (int on = 0; on < 2; ++on) {
        const double first = Bench::median(figures.first[on]);
        const double last = Bench::median(figures.last[on]);
        const double ratio = last / std::max(first, 1e-6);
        std::printf("  inline preview %-3s: click to 200 rows %8.2f ms, click to %d rows %8.2f ms, ratio %.2f "
                    "(required: at most %.1f)\n",
                    on ? "on" : "off", first, showMoreTarget, last, ratio, showMoreBar);
        if (ratio > showMoreBar) {
            std::printf("FAIL: with the inline preview %s the last click costs more than %.1f times the first\n",
                        on ? "on" : "off", showMoreBar);
            passed = false;
        }
    }
    std::printf("Select all and Clear selection in the main window: %d families, every row shown "
                "(median of %d rounds, in blocks of %d after a warm-up)\n",
                sixFamilies, selectionBlocks * selectionRoundsPerBlock, selectionRoundsPerBlock);
    const auto report = [&](const char *what, const QList<double> *times) {
        const double off = Bench::median(times[0]);
        const double on = Bench::median(times[1]);
        const double ratio = on / std::max(off, 1e-6);
        std::printf("  %-15s inline preview off %8.1f ms, on %8.1f ms, ratio on/off %.2f (required: at most %.1f)\n",
                    what, off, on, ratio, selectionBar);
        if (ratio > selectionBar) {
            std::printf("FAIL: %s with the inline preview on costs more than %.1f times the same with it off\n", what,
                        selectionBar);
            passed = false;
        }
        return std::max(off, on);
    };
    report("Select all:", figures.selectAll);
    const double slowestClear = report("Clear selection:", figures.clear);
    std::printf("  Clear selection at most %.0f ms: %s\n", clearBarMs, slowestClear <= clearBarMs ? "yes" : "no");
    if (slowestClear > clearBarMs) {
        std::printf("FAIL: Clear selection takes more than %.0f ms\n", clearBarMs);
        passed = false;
    }

    window.reset();
    models.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return passed ? 0 : 1;
}
