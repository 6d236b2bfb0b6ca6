/*
 * Tests Label, a caption widget whose font is its own caption font (Arial, 12, bold) and not the
 * font QWidget keeps. It has a margin of 5 and a horizontal or vertical orientation that
 * transposes both its size hint and its size policies. Painting is checked pixel by pixel: a black
 * one-pixel outline, a gradient from blue at the left to white at the right, and dark text found
 * through inkBox().
 */
#include "testsandbox.h"
#include "widgets/label.h"

#include <QFontMetrics>

#include <algorithm>

using Zeta::Label;

namespace {

// The font expected from font(), from the font property and in every size calculation.
QFont captionFont()
{
    return QFont(QStringLiteral("Arial"), 12, QFont::Bold, false);
}

// Compares each channel separately within the tolerance, which allows for rounding in the painted
// gradient.
bool near(const QColor &a, const QColor &b, int tolerance = 4)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The box around the dark pixels inside the one-pixel outline: the text's ink.
QRect inkBox(const QImage &image)
{
    // The union of all pixels darker than grey level 60 inside the outline. It is null when no
    // text is drawn.
    QRect box;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (qGray(image.pixel(x, y)) < 60)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class TestLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultsAndSizeHint()
    {
        Label label(QStringLiteral("DejaVu Sans"));
        const QFontMetrics metrics(captionFont());
        QCOMPARE(label.text(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(label.margin(), 5);
        QCOMPARE(label.orientation(), Qt::Horizontal);
        QCOMPARE(label.font(), captionFont());
        QCOMPARE(label.property("font").value<QFont>(), captionFont());
        // The margin is added once to each axis. An advance of 90 and a height of 19 give 95 × 24.
        QCOMPARE(label.sizeHint(), QSize(metrics.horizontalAdvance(label.text()) + 5, metrics.height() + 5));
        QCOMPARE(label.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(label.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    }

    void verticalLabelIsTransposed()
    {
        Label label(QStringLiteral("Caption"));
        const QSize horizontal = label.sizeHint();
        QVERIFY(label.setProperty("orientation", QVariant::fromValue(Qt::Vertical)));
        QCOMPARE(label.orientation(), Qt::Vertical);
        // A 95 × 24 hint becomes 24 × 95, and the expanding policy moves to the vertical axis.
        QCOMPARE(label.sizeHint(), horizontal.transposed());
        QCOMPARE(label.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(label.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    }

    void emptyTextIsJustTheMargin()
    {
        Label label;
        // With no text, the width is the margin of 5 alone.
        QCOMPARE(label.sizeHint(), QSize(5, QFontMetrics(captionFont()).height() + 5));

        label.resize(60, 30);
        const QImage pixels = label.grab().toImage();
        QVERIFY(inkBox(pixels).isNull());
        // The top-left pixel belongs to the outline.
        QCOMPARE(pixels.pixelColor(0, 0), QColor(Qt::black));
    }

    void onlyTheCaptionFontCounts()
    {
        Label label(QStringLiteral("Caption"));
        label.resize(200, 40);
        const QSize before = label.sizeHint();
        const QImage look = label.grab().toImage();
        // QWidget::setFont bypasses the label's own setFont. Size hint, font() and painting all
        // stay the same, because only the caption font counts.
        label.QWidget::setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
        QCOMPARE(label.sizeHint(), before);
        QCOMPARE(label.font(), captionFont());
        QCOMPARE(label.grab().toImage(), look);

        QFont bigger = captionFont();
        bigger.setPointSize(24);
        label.setFont(bigger);
        QVERIFY(label.sizeHint().width() > before.width());
        QVERIFY(label.sizeHint().height() > before.height());
        QVERIFY(label.grab().toImage() != look);
        QCOMPARE(label.property("font").value<QFont>(), bigger);
    }

    void paintsGradientOutlineAndText_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::newRow("horizontal") << Qt::Horizontal;
        QTest::newRow("vertical") << Qt::Vertical;
    }

    void paintsGradientOutlineAndText()
    {
        QFETCH(Qt::Orientation, orientation);
        Label label(QStringLiteral("Caption"));
        label.setOrientation(orientation);
        const QSize size = orientation == Qt::Horizontal ? QSize(200, 40) : QSize(40, 200);
        label.resize(size);
        const QImage pixels = label.grab().toImage();
        const int w = size.width(), h = size.height();
        const QRect ink = inkBox(pixels);

        // The outline runs along all four edges.
        for (const QPoint &p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                                QPoint(w / 2, 0), QPoint(0, h / 2)})
            QCOMPARE(pixels.pixelColor(p), QColor(Qt::black));

        // Blue at the left to white at the right, in both orientations.
        const auto gradientAt = [w](int x) {
            // The colour is taken at the pixel's centre. With w = 200 and x = 100, t = 0.5025,
            // which gives (177, 202, 255). The gradient runs along x in both orientations.
            const double t = (x + 0.5) / w;
            return QColor(int(100 + 155 * t), int(150 + 105 * t), 255);
        };
        // Sample points that fall inside the ink box are skipped, so text pixels are not compared
        // with the gradient.
        for (int x : {1, w / 4, w / 2, w - 2})
            for (int y : {1, h / 2, h - 2})
                if (!ink.contains(x, y))
                    QVERIFY2(near(pixels.pixelColor(x, y), gradientAt(x), 3), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));

        // The text lies centred on the long axis and runs along it.
        QVERIFY(!ink.isNull());
        const QFontMetrics metrics(captionFont());
        const int textWidth = metrics.horizontalAdvance(label.text());
        // The ink is centred within 3 px on the long axis and is no longer than the text's
        // advance.
        if (orientation == Qt::Horizontal) {
            QVERIFY(ink.width() > ink.height());
            QVERIFY(std::abs(ink.center().x() - w / 2) <= 3);
            QVERIFY(ink.width() <= textWidth);
        } else {
            QVERIFY(ink.height() > ink.width());
            QVERIFY(std::abs(ink.center().y() - h / 2) <= 3);
            QVERIFY(ink.height() <= textWidth);
        }
    }

    // If the vertical label draws upwards, the bar of the "T" lands in the bottom half and the
    // dots in the top half.
    void verticalTextReadsUpwards()
    {
        // "T." has its bar at the start: reading upwards puts the bar at the
        // bottom and the dot at the top.
        Label label(QStringLiteral("T....."));
        label.setOrientation(Qt::Vertical);
        label.resize(40, 200);
        const QImage pixels = label.grab().toImage();
        const QRect ink = inkBox(pixels);
        QVERIFY(!ink.isNull());
        int inkTopHalf = 0, inkBottomHalf = 0;
        // Counts the dark pixels above and below the ink box's centre.
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x)
                if (qGray(pixels.pixel(x, y)) < 60)
                    (y < ink.center().y() ? inkTopHalf : inkBottomHalf)++;
        QVERIFY2(inkBottomHalf > inkTopHalf, qPrintable(QStringLiteral("%1 %2").arg(inkTopHalf).arg(inkBottomHalf)));
    }
};

QUILLARY_TEST_MAIN(TestLabel)
#include "tst_label.moc"
