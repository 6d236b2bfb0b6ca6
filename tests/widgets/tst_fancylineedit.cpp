#include "testsandbox.h"
#include "widgets/fancylineedit.h"

#include <QSignalSpy>
#include <QVBoxLayout>

#include <algorithm>

using Zeta::FancyLineEdit;

namespace {

const QString greyStyle = QStringLiteral("QLineEdit {color:gray}");
const QString blackStyle = QStringLiteral("QLineEdit {color:black}");

// The darkest grey level of the pixels in the left half of the field, inside
// its frame: where the hint or the typed text is drawn.
int darkestTextLevel(QWidget *w)
{
    const QImage image = w->grab().toImage();
    int darkest = 255;
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() / 2; ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// Pixels drawn in dark red (full coverage of the status text's glyphs).
QList<QPoint> darkRedPixels(QWidget *w)
{
    const QImage image = w->grab().toImage();
    QList<QPoint> points;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 100 && c.green() < 30 && c.blue() < 30)
                points.append(QPoint(x, y));
        }
    return points;
}

// A window with the field and a second field that can take the focus away.
struct Window
{
    QWidget window;
    FancyLineEdit *edit = new FancyLineEdit(&window);
    QLineEdit *other = new QLineEdit(&window);

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        QFont big = window.font();
        big.setPixelSize(20);
        edit->setFont(big);
        edit->setMinimumWidth(300);
    }

    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    bool focusEdit()
    {
        edit->setFocus(Qt::MouseFocusReason);
        return QTest::qWaitFor([this] { return edit->hasFocus(); });
    }

    bool focusOther()
    {
        other->setFocus(Qt::MouseFocusReason);
        return QTest::qWaitFor([this] { return other->hasFocus(); });
    }

    // Shows the window with the hint "Search", types the text into the field and leaves it.
    bool typeAndLeave(const QString &typed)
    {
        edit->setInstructionText(QStringLiteral("Search"));
        if (!show() || !focusEdit())
            return false;
        QTest::keyClicks(edit, typed);
        return focusOther();
    }
};

} // namespace

class TestFancyLineEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFieldHoldsAnEmptyGreyText()
    {
        FancyLineEdit edit;
        QCOMPARE(edit.QLineEdit::text(), QString());
        QCOMPARE(edit.styleSheet(), greyStyle);
        QVERIFY(edit.text().isNull());
    }

    void hintIsRealGreyTextThatIsNeverEdited()
    {
        FancyLineEdit edit;
        QSignalSpy changed(&edit, &QLineEdit::textChanged);
        QSignalSpy edited(&edit, &QLineEdit::textEdited);

        // The forms set the hint by property name.
        QVERIFY(edit.setProperty("instructionText", QStringLiteral("Search")));

        QCOMPARE(edit.property("instructionText").toString(), QStringLiteral("Search"));
        QCOMPARE(edit.QLineEdit::text(), QStringLiteral("Search"));
        QCOMPARE(edit.styleSheet(), greyStyle);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("Search"));
        QCOMPARE(edited.count(), 0);
        QCOMPARE(edit.text(), QString());
    }

    void focusInAndOutWithoutTyping()
    {
        Window w;
        w.edit->setInstructionText(QStringLiteral("Search"));
        QVERIFY(w.show());
        QVERIFY(w.focusOther());
        const int hintLevel = darkestTextLevel(w.edit);
        // Grey is 128; the field's background and frame are lighter than that.
        QVERIFY2(hintLevel >= 110 && hintLevel <= 145, qPrintable(QString::number(hintLevel)));

        QVERIFY(w.focusEdit());
        QCOMPARE(w.edit->QLineEdit::text(), QString());
        QCOMPARE(w.edit->styleSheet(), blackStyle);

        QVERIFY(w.focusOther());
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("Search"));
        QCOMPARE(w.edit->styleSheet(), greyStyle);
        QCOMPARE(w.edit->text(), QString());
    }

    void typedTextStaysBlackAndErasingItBringsTheHintBack()
    {
        Window w;
        w.edit->setInstructionText(QStringLiteral("Search"));
        QSignalSpy edited(w.edit, &QLineEdit::textEdited);
        QVERIFY(w.show());
        QVERIFY(w.focusEdit());

        QTest::keyClicks(w.edit, QStringLiteral("abc"));
        QCOMPARE(edited.count(), 3);
        QCOMPARE(edited.last().at(0).toString(), QStringLiteral("abc"));
        QVERIFY(w.focusOther());
        QCOMPARE(w.edit->text(), QStringLiteral("abc"));
        QCOMPARE(w.edit->styleSheet(), blackStyle);
        QVERIFY2(darkestTextLevel(w.edit) < 40, "typed text is drawn in black");

        QVERIFY(w.focusEdit());
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("abc"));
        w.edit->end(false);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(w.edit, Qt::Key_Backspace);
        QCOMPARE(w.edit->text(), QString());
        QVERIFY(w.focusOther());
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("Search"));
        QCOMPARE(w.edit->styleSheet(), greyStyle);
        // Only the keys were edits; the hint coming back is not one.
        QCOMPARE(edited.count(), 6);
        QCOMPARE(edited.last().at(0).toString(), QString());
    }

    void resetDropsTypedText()
    {
        Window w;
        QVERIFY(w.typeAndLeave(QStringLiteral("xy")));

        w.edit->reset();
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("Search"));
        QCOMPARE(w.edit->styleSheet(), greyStyle);
        QCOMPARE(w.edit->text(), QString());
    }

    void newHintKeepsTypedText()
    {
        Window w;
        QVERIFY(w.typeAndLeave(QStringLiteral("abc")));

        w.edit->setInstructionText(QStringLiteral("Find"));
        QCOMPARE(w.edit->instructionText(), QStringLiteral("Find"));
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("abc"));
        QCOMPARE(w.edit->text(), QStringLiteral("abc"));
        QCOMPARE(w.edit->styleSheet(), blackStyle);

        // The remembered hint shows once the typed text is gone.
        w.edit->reset();
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("Find"));
    }

    // The program calls resetSearchTooltip() after changing the hint, whether
    // or not the user has typed something, in the field or away from it.
    void resettingTheHintKeepsTypedText_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::newRow("away from the field") << false;
        QTest::newRow("in the field") << true;
    }

    void resettingTheHintKeepsTypedText()
    {
        QFETCH(bool, focused);
        Window w;
        QVERIFY(w.typeAndLeave(QStringLiteral("abc")));
        if (focused)
            QVERIFY(w.focusEdit());

        w.edit->resetSearchTooltip();
        QCOMPARE(w.edit->text(), QStringLiteral("abc"));
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("abc"));
        QCOMPARE(w.edit->styleSheet(), blackStyle);
    }

    void focusedFieldNeverTakesTheHintAsTypedText()
    {
        Window w;
        QVERIFY(w.typeAndLeave(QStringLiteral("abc")));
        QVERIFY(w.focusEdit());
        QSignalSpy edited(w.edit, &QLineEdit::textEdited);

        // Dropping the text or changing the hint while the user is in the field.
        w.edit->reset();
        QCOMPARE(w.edit->QLineEdit::text(), QString());
        w.edit->setInstructionText(QStringLiteral("Find"));
        QCOMPARE(w.edit->QLineEdit::text(), QString());
        QCOMPARE(w.edit->styleSheet(), blackStyle);

        QTest::keyClicks(w.edit, QStringLiteral("xy"));
        QCOMPARE(edited.last().at(0).toString(), QStringLiteral("xy"));
        QCOMPARE(w.edit->text(), QStringLiteral("xy"));

        w.edit->reset();
        QVERIFY(w.focusOther());
        QCOMPARE(w.edit->QLineEdit::text(), QStringLiteral("Find"));
        QCOMPARE(w.edit->styleSheet(), greyStyle);
        QCOMPARE(w.edit->text(), QString());
    }

    void statusTextIsPaintedInDarkRedAtTheRightEnd()
    {
        Window w;
        w.edit->setInstructionText(QStringLiteral("Search"));
        QVERIFY(darkRedPixels(w.edit).isEmpty());

        const QString status = QStringLiteral("Found 12 fonts");
        w.edit->setStatusText(status);
        const QList<QPoint> red = darkRedPixels(w.edit);
        QVERIFY(!red.isEmpty());

        const int textWidth = QFontMetrics(w.edit->font()).horizontalAdvance(status);
        const int right = w.edit->width() - 6;
        const int baseLine = w.edit->height() - 6;
        int minX = INT_MAX, maxX = 0, maxY = 0;
        for (const QPoint &p : red) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            maxY = std::max(maxY, p.y());
        }
        // The ink lies within the advance that ends 6 pixels from the right
        // edge, and sits on a base line 6 pixels above the bottom.
        QVERIFY2(maxX < right && maxX >= right - 4, qPrintable(QString::number(maxX)));
        QVERIFY2(minX >= right - textWidth && minX <= right - textWidth + 4, qPrintable(QString::number(minX)));
        QVERIFY2(maxY < baseLine && maxY >= baseLine - 2, qPrintable(QString::number(maxY)));

        w.edit->setStatusText(QString());
        QVERIFY(darkRedPixels(w.edit).isEmpty());
    }
};

QUILLARY_TEST_MAIN(TestFancyLineEdit)
#include "tst_fancylineedit.moc"
