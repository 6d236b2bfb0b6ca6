/*
 * Tests an Instructions panel built on a QStackedWidget. Page 0 is an InstructionImage that paints
 * the instruction text inside a dark cyan rounded frame. Page 1 is a single tool widget, once one
 * is given. The tests find the stack with findChild and switch pages through slots called by name.
 * They check the painted pixels against instructionsRect() and border(), and they send drag events
 * straight to the image.
 */
#include "testsandbox.h"
#include "widgets/instructionimage.h"
#include "widgets/instructions.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>

using Zeta::InstructionImage;
using Zeta::Instructions;

namespace {

// The frame colour that the pixel checks look for, compared exactly.
const QColor darkCyan(Qt::darkCyan);

// Exact colour equality, so antialiased pixels at the edges of lines do not count.
int countColour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

// Returns null if the panel has no stack, which the first test checks.
QStackedWidget *stackOf(Instructions &panel)
{
    return panel.findChild<QStackedWidget *>();
}

} // namespace

class TestInstructions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new panel has one page showing the image, which accepts drops and has a border of 5, and
    // no tool widget.
    void newPanelShowsTheEmptyImage()
    {
        Instructions panel;
        panel.resize(300, 200);
        QStackedWidget *stack = stackOf(panel);
        QVERIFY(stack);
        QCOMPARE(stack->count(), 1);
        QCOMPARE(stack->currentIndex(), 0);
        auto *image = qobject_cast<InstructionImage *>(stack->currentWidget());
        QVERIFY(image);
        QVERIFY(image->acceptDrops());
        QCOMPARE(image->border(), 5);
        QVERIFY(panel.currentToolWidget() == nullptr);

        // Nothing but the background: no frame, no text.
        const QImage pixels = image->grab().toImage();
        // Every pixel matches the top-left one. At 300 × 200 that makes 60000, so an empty text
        // paints neither a frame nor text.
        QCOMPARE(countColour(pixels, pixels.pixelColor(0, 0)), pixels.width() * pixels.height());
    }

    void slotsAndPropertyWorkByName()
    {
        Instructions panel;
        QWidget *tool = new QWidget;
        panel.setToolWidget(tool);
        QStackedWidget *stack = stackOf(panel);

        QPushButton show, back;
        // The string-based SIGNAL/SLOT connect returns false unless showToolWidget and
        // showInstructions are declared as slots.
        QVERIFY(connect(&show, SIGNAL(clicked()), &panel, SLOT(showToolWidget())));
        QVERIFY(connect(&back, SIGNAL(clicked()), &panel, SLOT(showInstructions())));
        show.click();
        QCOMPARE(stack->currentWidget(), tool);
        back.click();
        QCOMPARE(stack->currentIndex(), 0);

        const QString text = QStringLiteral("Begin by selecting a font to preview from the list.");
        // The instructions property of the panel is passed on to the image on page 0.
        QVERIFY(panel.setProperty("instructions", text));
        QCOMPARE(panel.property("instructions").toString(), text);
        auto *image = qobject_cast<InstructionImage *>(stack->widget(0));
        QCOMPARE(image->instructions(), text);
    }

    // The second setToolWidget is ignored: the stack keeps two pages with a at index 1, and b
    // stays without a parent. Adding a tool widget does not change the current page.
    void onlyTheFirstToolWidgetIsTaken()
    {
        Instructions panel;
        QWidget *a = new QWidget;
        QWidget b;
        panel.setToolWidget(a);
        panel.setToolWidget(&b);

        QStackedWidget *stack = stackOf(panel);
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->widget(1), a);
        QCOMPARE(panel.currentToolWidget(), a);
        QVERIFY(b.parent() == nullptr);
        QCOMPARE(stack->currentIndex(), 0);
    }

    // Without a tool widget, showToolWidget leaves page 0 showing.
    void showingAMissingToolWidgetKeepsThePage()
    {
        Instructions panel;
        panel.showToolWidget();
        QCOMPARE(stackOf(panel)->currentIndex(), 0);
    }

    void textIsPaintedInsideARoundedFrame()
    {
        Instructions panel;
        panel.resize(400, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *image = qobject_cast<InstructionImage *>(stackOf(panel)->widget(0));
        panel.setInstructions(QStringLiteral("Begin by selecting a font to preview from the list."));

        const QRect r = image->instructionsRect();
        QCOMPARE(r.topLeft(), QPoint(0, 0));
        // The text rectangle starts at the origin and fits in the widget minus two borders of 5.
        QVERIFY(r.width() > 0 && r.width() <= image->width() - 10);

        const QImage pixels = image->grab().toImage();
        const int b = image->border();
        // The 4 pixel wide frame line runs along the frame rectangle's edges:
        // left and top at b, right and bottom at b + size + 4 beyond the text.
        const int left = r.left() + b, top = r.top() + b;
        // With b = 5 and a 300 × 40 text rectangle, the lines are at left 5, top 5, right 5 + 300
        // + 5 + 4 = 314 and bottom 5 + 40 + 5 + 4 = 54. The midpoints are 159 and 29.
        const int right = left + r.width() + b + 4, bottom = top + r.height() + b + 4;
        const int midY = (top + bottom) / 2, midX = (left + right) / 2;
        QCOMPARE(pixels.pixelColor(left, midY), darkCyan);
        QCOMPARE(pixels.pixelColor(right, midY), darkCyan);
        QCOMPARE(pixels.pixelColor(midX, top), darkCyan);
        QCOMPARE(pixels.pixelColor(midX, bottom), darkCyan);
        // Round corners: the corner point itself is outside the line.
        QVERIFY(pixels.pixelColor(left, top) != darkCyan);
        // Nothing of the frame beyond it.
        for (int x = right + 3; x < pixels.width(); ++x)
            QVERIFY(pixels.pixelColor(x, midY) != darkCyan);

        // The text, in the widget's foreground colour, starts b + 4 inside.
        int darkInside = 0, darkOutside = 0;
        // With b = 5, the text rectangle is moved to start at (9, 9).
        const QRect textRect = r.translated(b + 4, b + 4);
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                // Light pixels (grey level 60 or more) and frame pixels are skipped. Dark pixels
                // are counted either inside the text rectangle or more than 2 px past the frame
                // lines. The band between these areas is not checked.
                if (qGray(pixels.pixel(x, y)) >= 60 || pixels.pixelColor(x, y) == darkCyan)
                    continue;
                if (textRect.contains(x, y))
                    ++darkInside;
                else if (x > right + 2 || y > bottom + 2)
                    ++darkOutside;
            }
        QVERIFY(darkInside > 20);
        QCOMPARE(darkOutside, 0);
    }

    // Widths around the one at which the text just fits on one line: the
    // frame's right side is always drawn inside the widget.
    void frameStaysInsideTheWidget_data()
    {
        QTest::addColumn<int>("extraWidth");
        // Extra widths around the text's advance, where the text switches between one line and
        // wrapping.
        for (int extra : {0, 6, 10, 11, 16, 40})
            QTest::addRow("text width + %d", extra) << extra;
    }

    void frameStaysInsideTheWidget()
    {
        QFETCH(int, extraWidth);
        const QString text = QStringLiteral("Begin by selecting a font to preview from the list.");
        Instructions panel;
        panel.setInstructions(text);
        auto *image = qobject_cast<InstructionImage *>(stackOf(panel)->widget(0));
        // Sized from the image's own font metrics before showing, so the layout is fixed at the
        // width under test.
        panel.resize(image->fontMetrics().horizontalAdvance(text) + extraWidth, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        const QRect r = image->instructionsRect();
        const int b = image->border();
        const int right = r.left() + b + r.width() + b + 4;
        const int midY = (r.top() + b + r.top() + r.height() + 2 * b + 4) / 2;
        // The line, 4 pixels wide around x = right, is inside.
        QVERIFY2(right + 2 <= image->width(), qPrintable(QStringLiteral("%1 of %2").arg(right).arg(image->width())));
        const QImage pixels = image->grab().toImage();
        QCOMPARE(pixels.pixelColor(right, midY), darkCyan);
    }

    void dropsAreAcceptedAndForwarded()
    {
        InstructionImage image;
        image.setAcceptDrops(true);
        image.resize(100, 100);
        QList<QDropEvent *> forwarded;
        connect(&image, &InstructionImage::forwardDropEvent, this, [&](QDropEvent *e) { forwarded.append(e); });

        QMimeData data;
        data.setText(QStringLiteral("anything"));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The events are ignored beforehand, so their accepted state afterwards must come from the
        // image.
        enter.ignore();
        QApplication::sendEvent(&image, &enter);
        QVERIFY(enter.isAccepted());

        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(&image, &drop);
        // The same event pointer is passed on once through forwardDropEvent, and the drop is
        // accepted with its proposed action.
        QCOMPARE(forwarded.size(), 1);
        QCOMPARE(forwarded.first(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), drop.proposedAction());
    }
};

QUILLARY_TEST_MAIN(TestInstructions)
#include "tst_instructions.moc"
