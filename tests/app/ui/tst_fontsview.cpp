#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/fontitemdelegate.h"
#include "app/ui/fontsview.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>

#include <algorithm>
#include <memory>

using Quillary::FontFilter;
using Quillary::Fonts;
using Quillary::FontsView;

namespace {

// The proxy of the list, noting every row whose font the list asks for.
class CountingFilter : public FontFilter
{
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::FontRole)
            fontRows.insert(index.row());
        return FontFilter::data(index, role);
    }
    mutable QSet<int> fontRows;
};

} // namespace

class TestFontsView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fonts> fonts;
    std::unique_ptr<CountingFilter> filter;
    std::unique_ptr<FontsView> view;
    QString fewFonts;
    QString manyFonts;
    QString noFonts;

    void load(const QString &folder)
    {
        QSignalSpy loaded(fonts.get(), &Fonts::loadingFontsComplete);
        fonts->setFolder(folder);
        QVERIFY(loaded.wait(60000));
    }

    QModelIndex rowOf(const QString &family) const
    {
        for (int row = 0; row < filter->rowCount(); ++row) {
            const QModelIndex index = filter->index(row, 0);
            if (index.data(Qt::UserRole).toString() == family)
                return index;
        }
        return QModelIndex();
    }

    // Lets the list finish its layouts and paint.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        view->viewport()->repaint();
    }

    QSet<int> rowsOnScreen() const
    {
        QSet<int> rows;
        for (int row = 0; row < filter->rowCount(); ++row) {
            if (view->visualRect(filter->index(row, 0)).intersects(view->viewport()->rect()))
                rows.insert(row);
        }
        return rows;
    }

    static QString rowList(const QSet<int> &rows)
    {
        QList<int> sorted(rows.cbegin(), rows.cend());
        std::sort(sorted.begin(), sorted.end());
        QStringList texts;
        for (int row : sorted)
            texts << QString::number(row);
        return texts.join(QLatin1Char(' '));
    }

    // The rows whose height differs from the one the reference list gives it.
    QString heightsDifferingFrom(QTableView &reference) const
    {
        QStringList differing;
        if (reference.model()->rowCount() != filter->rowCount())
            return QStringLiteral("row counts differ");
        for (int row = 0; row < filter->rowCount(); ++row) {
            if (view->rowHeight(row) != reference.rowHeight(row))
                differing << QStringLiteral("%1: %2 not %3").arg(row).arg(view->rowHeight(row)).arg(reference.rowHeight(row));
        }
        return differing.join(QStringLiteral(", "));
    }

    // The box of the painted message: the area of dark pixels in the viewport.
    QRect messageBox()
    {
        const QImage image = view->viewport()->grab().toImage();
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    }

private slots:
    void initTestCase()
    {
        fewFonts = QuillaryTest::Sandbox::path(QStringLiteral("few"));
        manyFonts = QuillaryTest::Sandbox::path(QStringLiteral("many"));
        noFonts = QuillaryTest::Sandbox::path(QStringLiteral("none"));
        for (const QString &folder : {fewFonts, manyFonts, noFonts})
            QVERIFY(QDir().mkpath(folder));
        for (const char *name : {"DejaVuSerif.ttf", "LiberationSans-Regular.ttf", "LiberationMono-Regular.ttf"})
            QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(QString::fromLatin1(name)), fewFonts).isEmpty());
        QFile text(QDir(noFonts).filePath(QStringLiteral("readme.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no font here\n");
        text.close();
        // Well over a hundred families, for the trailing row.
        const QStringList regular =
            QDir(QStringLiteral("/usr/share/fonts/truetype/noto")).entryList({QStringLiteral("*-Regular.ttf")}, QDir::Files);
        QVERIFY2(regular.size() >= 150, "fonts-noto-core is not installed");
        for (const QString &name : regular)
            QVERIFY(!QuillaryTest::copyInto(QStringLiteral("/usr/share/fonts/truetype/noto/") + name, manyFonts).isEmpty());
    }

    void init()
    {
        QFile::remove(Quillary::Settings::settingsFilePath());
        fonts = std::make_unique<Fonts>();
        filter = std::make_unique<CountingFilter>();
        filter->setSourceModel(fonts.get());
        view = std::make_unique<FontsView>();
        view->setModel(filter.get());
        view->horizontalHeader()->hide();
        view->verticalHeader()->hide();
        view->resize(500, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!fonts->loading(), 60000);
        view.reset();
        filter.reset();
        fonts.reset();
        QFile::remove(Quillary::Settings::settingsFilePath());
    }

    void stateMessages()
    {
        QCOMPARE(view->fontsModel(), fonts.get());
        QCOMPARE(view->stateMessage(), QStringLiteral("No font collection selected. Select one from the list above."));
        // Painted in large type, 10 pixels in from the top left.
        const QRect box = messageBox();
        QVERIFY2(box.left() >= 10 && box.left() <= 14, qPrintable(QString::number(box.left())));
        QVERIFY2(box.top() >= 10 && box.top() <= 22, qPrintable(QString::number(box.top())));
        QVERIFY(box.height() > 20);
        QVERIFY(box.right() < view->viewport()->width() - 10);

        fonts->setFolder(noFonts);
        QVERIFY(fonts->loading());
        QCOMPARE(view->stateMessage(), QStringLiteral("Loading fonts..."));
        QTRY_VERIFY_WITH_TIMEOUT(!fonts->loading(), 60000);
        QCOMPARE(view->stateMessage(), QStringLiteral("No fonts found in folder."));

        load(fewFonts);
        QCOMPARE(filter->rowCount(), 3);
        QCOMPARE(view->stateMessage(), QString());

        filter->setFilterFixedString(QStringLiteral("zzz"));
        QCOMPARE(view->stateMessage(), QStringLiteral("No search results."));
        filter->setFilterFixedString(QString());
        QCOMPARE(view->stateMessage(), QString());
    }

    void highlightedFamily()
    {
        load(fewFonts);
        QSignalSpy unselected(view.get(), &FontsView::unselectedFontHighlighted);
        QSignalSpy selected(view.get(), &FontsView::selectedFontHighlighted);

        view->selectRow(rowOf(QStringLiteral("DejaVu Serif")).row());
        QCOMPARE(unselected.count(), 1);
        QCOMPARE(unselected.first().at(0).toString(), QStringLiteral("DejaVu Serif"));

        QVERIFY(filter->setData(rowOf(QStringLiteral("Liberation Mono")), Qt::Checked, Qt::CheckStateRole));
        view->selectRow(rowOf(QStringLiteral("Liberation Mono")).row());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().at(0).toString(), QStringLiteral("Liberation Mono"));

        // With the option off, nothing is reported.
        Quillary::Settings().setPreviewHighlighted(false);
        view->selectRow(rowOf(QStringLiteral("Liberation Sans")).row());
        view->selectRow(rowOf(QStringLiteral("Liberation Mono")).row());
        QCOMPARE(unselected.count(), 1);
        QCOMPARE(selected.count(), 1);
    }

    void inlinePreviewBox()
    {
        load(fewFonts);
        fonts->setInlinePreview(true);
        // The last row, so that no row below paints over the bottom of its box.
        const QModelIndex index = filter->index(filter->rowCount() - 1, 0);
        // The rows take their new heights in a later layout pass: read the row
        // where it was painted.
        QRect row;
        QImage image;
        QTRY_VERIFY((row = view->visualRect(index), image = view->viewport()->grab().toImage(),
                     row == view->visualRect(index)));
        const auto colour = [&image](int x, int y) { return QColor(image.pixel(x, y)); };
        const QColor fill(170, 255, 240);
        const int r = row.right();
        const int b = row.bottom();
        QCOMPARE(colour(r - 3, b - 3), fill);
        QCOMPARE(colour(r - 2, b - 2), fill);
        // The box's outer edge lies one pixel inside the row's bottom right corner.
        const QColor outline = colour(r - 1, b - 1);
        QVERIFY(outline != fill);
        QCOMPARE(colour(r - 1, b - 2), outline);
        QCOMPARE(colour(r - 2, b - 1), outline);
        for (const QColor &outside : {colour(r, b - 2), colour(r - 2, b), colour(r, b)}) {
            QVERIFY(outside != fill);
            QVERIFY(outside != outline);
        }
        // Its left edge lies the name's width and 7 pixels left of the row's right edge.
        const int w = QFontMetrics(QApplication::font()).horizontalAdvance(index.data(Qt::UserRole).toString());
        QCOMPARE(colour(r - w - 7, b - 2), outline);
        QCOMPARE(colour(r - w - 6, b - 2), fill);
        // Its top edge lies inside the row, at the smallest preview size too.
        fonts->setPreviewFontSize(6);
        QTRY_VERIFY((row = view->visualRect(index), image = view->viewport()->grab().toImage(),
                     row == view->visualRect(index)));
        int top = row.bottom() - 3;
        while (top > 0 && colour(row.right() - 3, top - 1) == fill)
            --top;
        QCOMPARE(colour(row.right() - 3, top - 1), colour(row.right() - 1, row.bottom() - 1));
        QVERIFY2(top - 1 >= row.top(), qPrintable(QStringLiteral("box from %1, row from %2").arg(top - 1).arg(row.top())));
    }

    // Every family's name shows whole in its box: it ends at the box's right
    // side, however its last glyph overhangs ("DejaVu Serif" once showed as
    // "DejaVu").
    void inlinePreviewNamesShowWhole_data()
    {
        QTest::addColumn<qreal>("pointSize");
        for (qreal size : {8.0, 8.5, 9.0, 9.5, 10.0, 10.5, 11.0})
            QTest::addRow("%.1f pt", size) << size;
    }

    void inlinePreviewNamesShowWhole()
    {
        QFETCH(qreal, pointSize);
        // An unhinted font, as on many desktops: names have fractional widths.
        const QFont hinted = QApplication::font();
        QFont unhinted = hinted;
        unhinted.setHintingPreference(QFont::PreferNoHinting);
        unhinted.setPointSizeF(pointSize);
        QApplication::setFont(unhinted);
        const auto restore = qScopeGuard([&hinted] { QApplication::setFont(hinted); });
        view = std::make_unique<FontsView>();
        view->setModel(filter.get());
        view->resize(500, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));

        load(fewFonts);
        // Rows higher than the boxes, so that no row paints over another's box.
        fonts->setPreviewFontSize(24);
        fonts->setInlinePreview(true);
        const QFontMetrics metrics(QApplication::font());
        for (int row = 0; row < filter->rowCount(); ++row) {
            const QModelIndex index = filter->index(row, 0);
            const QString family = index.data(Qt::UserRole).toString();
            // The rows take their new heights in a later layout pass: read the
            // row where it was painted.
            QRect rect;
            QImage image;
            QTRY_VERIFY((rect = view->visualRect(index), image = view->viewport()->grab().toImage(),
                          rect == view->visualRect(index)));
            // The box's inside, left of the right outline.
            const int r = rect.right() - 2;
            const QColor fill(170, 255, 240);
            QVERIFY2(QColor(image.pixel(r, rect.bottom() - 2)) == fill,
                     qPrintable(QStringLiteral("%1 %2").arg(family, QColor(image.pixel(r, rect.bottom() - 2)).name())));
            int left = r;
            while (left > rect.left() && QColor(image.pixel(left - 1, rect.bottom() - 2)) == fill)
                --left;
            int inkRight = -1;
            for (int y = rect.bottom() - metrics.height() - 6; y <= rect.bottom() - 2; ++y)
                for (int x = left; x <= r; ++x)
                    if (qGray(image.pixel(x, y)) < 128)
                        inkRight = qMax(inkRight, x);
            QVERIFY2(inkRight >= r - 4, qPrintable(QStringLiteral("%1: ink ends at %2, the box at %3").arg(family).arg(inkRight).arg(r)));
        }
    }

    // The heights of the list's rows, each once.
    QSet<int> rowHeights() const
    {
        QSet<int> heights;
        for (int row = 0; row < filter->rowCount(); ++row)
            heights.insert(view->rowHeight(row));
        return heights;
    }

    // Every row is as high as the others: with the inline preview off, a line
    // of the list font, as a list that measures its rows gives Latin families;
    // with it on, a line at the preview size that holds the name's box.
    void rowHeightFollowsListFontAndPreviewSize()
    {
        load(fewFonts);
        QTableView reference;
        auto *delegate = new Quillary::FontItemDelegate(&reference);
        delegate->fonts = fonts.get();
        delegate->filter = filter.get();
        reference.setItemDelegate(delegate);
        reference.setModel(filter.get());
        reference.verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        reference.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        reference.verticalHeader()->hide();
        reference.resize(view->size());
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        QString differing;
        QVERIFY2((differing = heightsDifferingFrom(reference)).isEmpty(), qPrintable(differing));
        const int line = view->rowHeight(0);
        QCOMPARE(rowHeights(), QSet<int>{line});

        QFont larger = view->font();
        larger.setPointSize(larger.pointSize() * 2);
        view->setFont(larger);
        QCOMPARE(rowHeights().size(), 1);
        QVERIFY(view->rowHeight(0) >= QFontMetrics(larger).height());
        QVERIFY(view->rowHeight(0) > line);
        view->setFont(QFont());
        QCOMPARE(rowHeights(), QSet<int>{line});

        fonts->setInlinePreview(true);
        const int box = QFontMetrics(QApplication::font()).height() + 8;
        int smaller = 0;
        for (int size : {6, 12, 28, 48}) {
            fonts->setPreviewFontSize(size);
            const QSet<int> heights = rowHeights();
            QVERIFY2(heights.size() == 1, qPrintable(QStringLiteral("%1 pt: %2 heights").arg(size).arg(heights.size())));
            const int height = view->rowHeight(0);
            QFont previewFont = view->font();
            previewFont.setPointSize(size);
            QVERIFY(height >= QFontMetrics(previewFont).height());
            QVERIFY(height >= box);
            QVERIFY(height >= smaller);
            smaller = height;
        }
        QVERIFY(smaller > box);
        fonts->setInlinePreview(false);
        QCOMPARE(rowHeights(), QSet<int>{line});
    }

    // Families whose fonts have lines of other heights, or no Latin letters,
    // take the same height as Latin ones, whatever happens to the list.
    void rowHeightIsTheSameForEveryFamily()
    {
        load(fewFonts);
        const int line = view->rowHeight(0);
        fonts->setInlinePreview(true);
        fonts->setPreviewFontSize(28);
        const int large = view->rowHeight(0);
        fonts->setPreviewFontSize(9);
        const int small = view->rowHeight(0);
        fonts->setInlinePreview(false);

        load(manyFonts);
        QCOMPARE(rowHeights(), QSet<int>{line});
        fonts->setInlinePreview(true);
        fonts->setPreviewFontSize(28);
        QCOMPARE(rowHeights(), QSet<int>{large});
        fonts->setPreviewText(QStringLiteral("Sphinx of black quartz"));
        QCOMPARE(rowHeights(), QSet<int>{large});
        view->selectRow(filter->moreRowIndex().row());
        QCOMPARE(filter->rowCount(), fonts->rowCount());
        QCOMPARE(rowHeights(), QSet<int>{large});
        QVERIFY(filter->setData(filter->index(150, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(rowHeights(), QSet<int>{large});
        fonts->setPreviewFontSize(9);
        QCOMPARE(rowHeights(), QSet<int>{small});
        fonts->setInlinePreview(false);
        QCOMPARE(rowHeights(), QSet<int>{line});
    }

    // No row off screen is asked for its font: not when rows are checked,
    // all are selected or the selection cleared, more are shown or the
    // preview size changes.
    void onlyRowsOnScreenAreAskedForTheirFonts_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"check rows", "select all", "clear selection", "show more", "preview size"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void onlyRowsOnScreenAreAskedForTheirFonts()
    {
        QFETCH(QString, change);
        // The column as the main window sets it.
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        load(manyFonts);
        fonts->setInlinePreview(true);
        if (change != QLatin1String("show more"))
            view->selectRow(filter->moreRowIndex().row());
        view->scrollToTop();
        settle();
        QVERIFY(filter->rowCount() > 100);
        filter->fontRows.clear();
        if (change == QLatin1String("check rows")) {
            for (int row : {1, 120, 140, 1, 120, 140})
                QVERIFY(filter->setData(filter->index(row, 0), Qt::Checked, Qt::CheckStateRole));
            QVERIFY(fonts->selectedRows().isEmpty());
        } else if (change == QLatin1String("select all")) {
            fonts->selectAll();
            QCOMPARE(fonts->selectedRows().size(), fonts->rowCount());
        } else if (change == QLatin1String("clear selection")) {
            fonts->selectAll();
            fonts->clearSelection();
            QVERIFY(fonts->selectedRows().isEmpty());
        } else if (change == QLatin1String("show more")) {
            view->selectRow(filter->moreRowIndex().row());
            QCOMPARE(filter->rowCount(), fonts->rowCount());
        } else {
            fonts->setPreviewFontSize(20);
        }
        settle();
        QVERIFY(!filter->fontRows.isEmpty());
        const QSet<int> onScreen = rowsOnScreen();
        const QSet<int> others = filter->fontRows - onScreen;
        // On the way to the picked more row the list paints the rows it passes.
        if (change == QLatin1String("show more"))
            QVERIFY2(others.size() <= onScreen.size(), qPrintable(rowList(others)));
        else
            QVERIFY2(others.isEmpty(), qPrintable(rowList(others)));
    }

    // The rows on screen keep the fonts they were painted in from one paint
    // to the next, whatever happens to the selection, and look the same; a
    // new preview size gives them new fonts.
    void rowFontsAreKeptBetweenPaints()
    {
        load(manyFonts);
        fonts->setInlinePreview(true);
        settle();
        const auto *delegate = dynamic_cast<Quillary::FontItemDelegate *>(view->itemDelegate());
        QVERIFY(delegate);
        QHash<QString, const QFont *> kept;
        for (int row : rowsOnScreen()) {
            const QString family = filter->index(row, 0).data(Qt::UserRole).toString();
            const QFont *font = delegate->keptRowFont(family);
            QVERIFY2(font, qPrintable(family));
            // The font the row is painted in.
            QCOMPARE(*font, fonts->previewFont(family).resolve(view->font()));
            kept.insert(family, font);
        }
        QVERIFY(kept.size() > 3);
        const QImage before = view->viewport()->grab().toImage();

        fonts->selectAll();
        settle();
        QVERIFY(view->viewport()->grab().toImage() != before);
        fonts->clearSelection();
        settle();
        QCOMPARE(view->viewport()->grab().toImage(), before);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QVERIFY2(delegate->keptRowFont(it.key()) == it.value(), qPrintable(it.key()));

        fonts->setPreviewFontSize(20);
        settle();
        for (int row : rowsOnScreen()) {
            const QString family = filter->index(row, 0).data(Qt::UserRole).toString();
            const QFont *font = delegate->keptRowFont(family);
            QVERIFY2(font && font->pointSize() == 20, qPrintable(family));
        }
    }

    void moreRow()
    {
        load(manyFonts);
        QVERIFY(fonts->rowCount() > 100);
        QCOMPARE(filter->rowCount(), 101);
        const QModelIndex more = filter->index(100, 0);
        QVERIFY(filter->isMoreRow(more));

        // The row's text ends at the row's right edge.
        settle();
        view->scrollTo(more);
        const QRect row = view->visualRect(more);
        QVERIFY(view->viewport()->rect().contains(row));
        const QImage image = view->viewport()->grab().toImage();
        bool darkNearRightEdge = false;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.right() - 12; x <= row.right(); ++x)
                darkNearRightEdge |= qGray(image.pixel(x, y)) < 128;
        QVERIFY(darkNearRightEdge);

        QSignalSpy unselected(view.get(), &FontsView::unselectedFontHighlighted);
        QSignalSpy selected(view.get(), &FontsView::selectedFontHighlighted);
        view->selectRow(100);
        // The next hundred families show.
        const int families = fonts->rowCount();
        QCOMPARE(filter->rowCount(), families > 200 ? 201 : families);
        QVERIFY(!filter->isMoreRow(filter->index(filter->rowCount() - 1, 0)) || families > 200);
        QCOMPARE(unselected.count(), 0);
        QCOMPARE(selected.count(), 0);
    }
};

QUILLARY_TEST_MAIN(TestFontsView)
#include "tst_fontsview.moc"
