#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/fontsview.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using Quillary::FontFilter;
using Quillary::Fonts;
using Quillary::FontsView;

class TestFontsView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fonts> fonts;
    std::unique_ptr<FontFilter> filter;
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
        if (regular.size() < 150)
            QSKIP("fonts-noto-core is not installed");
        for (const QString &name : regular)
            QVERIFY(!QuillaryTest::copyInto(QStringLiteral("/usr/share/fonts/truetype/noto/") + name, manyFonts).isEmpty());
    }

    void init()
    {
        QFile::remove(Quillary::Settings::settingsFilePath());
        fonts = std::make_unique<Fonts>();
        filter = std::make_unique<FontFilter>();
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

    void moreRow()
    {
        load(manyFonts);
        QVERIFY(fonts->rowCount() > 100);
        QCOMPARE(filter->rowCount(), 101);
        const QModelIndex more = filter->index(100, 0);
        QVERIFY(filter->isMoreRow(more));

        // The row's text ends at the row's right edge.
        view->scrollTo(more);
        const QRect row = view->visualRect(more);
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
