/*
 * Tests the font preview box through its own calls and through simulated key, wheel and clipboard
 * input. Each test builds a fresh FontPreview, gives it a family and text, then formats, zooms or
 * pastes, and reads the result back as character formats through a cursor. The box keeps the size
 * in the document's default font and the family on every character. Init and cleanup delete the
 * settings file so that each test starts from default settings. Zooming depends on the box
 * tracking Ctrl from its own key events, checked against the modifiers the wheel event carries.
 */
#include "app/collection/settings.h"
#include "app/ui/fontpreview.h"
#include "testsandbox.h"

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using Quillary::FontPreview;

class TestFontPreview : public QObject
{
    Q_OBJECT

private:
    // The character format of the character at the position (1 = the first).
    static QTextCharFormat formatAt(FontPreview &box, int position)
    {
        // A cursor reports the format of the character just before its position, so position 1
        // reads the first character and position 0 would read none.
        QTextCursor cursor(box.document());
        cursor.setPosition(position);
        return cursor.charFormat();
    }

    static void sendWheel(FontPreview &box, int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        // One wheel notch is a delta of 120. Ctrl is the default modifier, and the point 5,5 lies
        // inside the viewport.
        QWheelEvent event(QPointF(5, 5), box.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        // The event goes to the viewport rather than the box, since that is where the text edit
        // receives its wheel events.
        QCoreApplication::sendEvent(box.viewport(), &event);
    }

private slots:
    void init()
    {
        QFile::remove(Quillary::Settings::settingsFilePath());
    }

    void cleanup()
    {
        // Deleting the file again after the test keeps a settings file written by a test from
        // reaching the next one.
        QFile::remove(Quillary::Settings::settingsFilePath());
    }

    void textTakesFamilyAndDefaultSize()
    {
        {
            // The Settings object lives only in this scope, so it is gone before the box is built
            // and reads the default size of 17.
            Quillary::Settings settings;
            settings.setDefaultSize(17);
        }
        FontPreview box;
        box.setFont(QStringLiteral("Liberation Serif"));
        box.setText(QStringLiteral("Hello"));

        QCOMPARE(box.family(), QStringLiteral("Liberation Serif"));
        QCOMPARE(box.toPlainText(), QStringLiteral("Hello"));
        QCOMPARE(box.document()->defaultFont().family(), QStringLiteral("Liberation Serif"));
        QCOMPARE(box.document()->defaultFont().pointSize(), 17);
        const QTextCharFormat format = formatAt(box, 1);
        QCOMPARE(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Liberation Serif")});
        // The characters carry the family but no point size of their own, so they show at the
        // document's default size.
        QVERIFY(!format.hasProperty(QTextFormat::FontPointSize));
        // The widget's own font is not the box's family.
        QVERIFY(box.font().family() != QStringLiteral("Liberation Serif"));
    }

    void copyKeepsFormatsAndTakesOwnFamily()
    {
        FontPreview source;
        source.setFont(QStringLiteral("Liberation Mono"));
        source.setText(QStringLiteral("Bold text"));
        source.selectAll();
        source.setBoldFormat(true);
        source.setSize(20);

        FontPreview target;
        target.setFont(QStringLiteral("DejaVu Serif"));
        target.setText(QStringLiteral("old"));
        QSignalSpy changed(&target, &QTextEdit::textChanged);
        // The copy replaces the target's old text with the source's text and formats, but gives
        // every character the target's own family.
        target.copyContentFrom(&source);

        QCOMPARE(target.toPlainText(), QStringLiteral("Bold text"));
        QVERIFY(changed.count() > 0);
        // Positions 1, 5 and 9 read the first, a middle and the last character of the
        // nine-character text.
        for (int position : {1, 5, 9}) {
            const QTextCharFormat format = formatAt(target, position);
            QCOMPARE(format.fontWeight(), int(QFont::Bold));
            QCOMPARE(format.fontPointSize(), 20.0);
            QCOMPARE(format.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
        }
    }

    void formatCommandsAndSelectionReport()
    {
        FontPreview box;
        box.setFont(QStringLiteral("DejaVu Sans"));
        box.setText(QStringLiteral("one two"));
        QSignalSpy formatting(&box, &FontPreview::formattingChanged);
        QSignalSpy bold(&box, &FontPreview::selectionBold);
        QSignalSpy italic(&box, &FontPreview::selectionItalic);
        QSignalSpy underlined(&box, &FontPreview::selectionUnderlined);
        QSignalSpy sizeText(&box, qOverload<QString>(&FontPreview::selectionSize));
        QSignalSpy sizeValue(&box, qOverload<qreal>(&FontPreview::selectionSize));

        QTextCursor cursor(box.document());
        cursor.setPosition(0);
        // Selects "one", positions 0 to 3, so that " two" stays unformatted for the checks below.
        cursor.setPosition(3, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        box.setBoldFormat(true);
        box.setItalicFormat(true);
        box.setUnderlineFormat(true);
        box.setSize(12);
        // Each of the four format calls emits formattingChanged once.
        QCOMPARE(formatting.count(), 4);
        QCOMPARE(formatAt(box, 2).fontWeight(), int(QFont::Bold));
        // Position 6 reads the "w" of "two", outside the selection.
        QCOMPARE(formatAt(box, 6).fontWeight(), int(QFont::Normal));

        // Selecting the formatted word again reports its format.
        bold.clear();
        sizeText.clear();
        cursor.setPosition(3);
        // A backward selection from 3 to 1 covers "ne" inside the formatted word, and the reports
        // describe that part.
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        // Setting the cursor once gives exactly one bold report.
        QCOMPARE(bold.count(), 1);
        QCOMPARE(bold.last().at(0).toBool(), true);
        QCOMPARE(italic.last().at(0).toBool(), true);
        QCOMPARE(underlined.last().at(0).toBool(), true);
        QCOMPARE(sizeValue.last().at(0).toReal(), 12.0);
        QCOMPARE(sizeText.last().at(0).toString(), QStringLiteral("12"));

        // A size of 0 (a size box text that is no number) leaves the
        // characters at the default size.
        box.setSize(0);
        QVERIFY(!formatAt(box, 2).hasProperty(QTextFormat::FontPointSize));
        // Removing the size leaves the other properties in place, here the bold weight.
        QCOMPARE(formatAt(box, 2).fontWeight(), int(QFont::Bold));
        box.setBoldFormat(false);
        QCOMPARE(formatAt(box, 2).fontWeight(), int(QFont::Normal));

        // An unformatted word reports the size it shows at: the default size.
        cursor.setPosition(4);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        QCOMPARE(bold.last().at(0).toBool(), false);
        // 14 is the default size here, because init deleted the settings file and this test writes
        // none.
        QCOMPARE(sizeValue.last().at(0).toReal(), 14.0);
        QCOMPARE(sizeText.last().at(0).toString(), QStringLiteral("14"));
    }

    void fractionalSizeIsReportedWithDecimals()
    {
        FontPreview box;
        box.setText(QStringLiteral("abc"));
        box.selectAll();
        QTextCharFormat format;
        format.setFontPointSize(10.5);
        // With everything selected, the merge gives all of "abc" a size of 10.5.
        box.mergeFormat(format);
        QSignalSpy sizeText(&box, qOverload<QString>(&FontPreview::selectionSize));
        QTextCursor cursor(box.document());
        cursor.setPosition(1);
        cursor.setPosition(2, QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        // A fractional size keeps its decimals, 10.5 giving "10.5", while a whole size such as 12
        // shows with none.
        QCOMPARE(sizeText.last().at(0).toString(), QStringLiteral("10.5"));
    }

    void wheelZoom_data()
    {
        QTest::addColumn<int>("startSize");
        QTest::addColumn<bool>("ctrlKeyPressed");
        QTest::addColumn<Qt::KeyboardModifiers>("wheelModifiers");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("expectedFirst");
        QTest::addColumn<int>("expectedLast");

        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        // The first character starts at startSize and the second at 30. A zoom step resizes the
        // whole text from the first character's size, so in "in" both end at 11. Rows that do not
        // zoom leave the second character at 30.
        QTest::newRow("in") << 10 << true << ctrl << QList<int>{120} << 11 << 11;
        QTest::newRow("out") << 10 << true << ctrl << QList<int>{-120} << 9 << 9;
        // 2 goes to 1 and then stays at 1: zooming out stops at 1 point.
        QTest::newRow("out to 1, no further") << 2 << true << ctrl << QList<int>{-120, -120} << 1 << 1;
        // 2, then 1, then 1 again, then 2: the step held back at 1 point is not counted.
        QTest::newRow("out to 1, then in") << 2 << true << ctrl << QList<int>{-120, -120, 120} << 2 << 2;
        QTest::newRow("zero delta") << 10 << true << ctrl << QList<int>{0} << 10 << 30;
        // The wheel event carries Ctrl, but the key press went elsewhere.
        QTest::newRow("ctrl pressed elsewhere") << 10 << false << ctrl << QList<int>{120} << 10 << 30;
        // Ctrl went down in the box, but its release went elsewhere: the wheel
        // event tells that it is no longer held.
        QTest::newRow("ctrl released elsewhere")
            << 10 << true << Qt::KeyboardModifiers(Qt::NoModifier) << QList<int>{120} << 10 << 30;
        // Shift held with Ctrl does not stop the zoom.
        QTest::newRow("ctrl and shift") << 10 << true << (ctrl | Qt::ShiftModifier) << QList<int>{120} << 11 << 11;
    }

    void wheelZoom()
    {
        QFETCH(int, startSize);
        QFETCH(bool, ctrlKeyPressed);
        QFETCH(Qt::KeyboardModifiers, wheelModifiers);
        QFETCH(QList<int>, deltas);
        QFETCH(int, expectedFirst);
        QFETCH(int, expectedLast);

        FontPreview box;
        box.setFont(QStringLiteral("DejaVu Sans"));
        box.setText(QStringLiteral("ab"));
        // First character at startSize, the last one larger.
        QTextCursor cursor(box.document());
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontPointSize(startSize);
        cursor.mergeCharFormat(format);
        cursor.setPosition(1);
        cursor.setPosition(2, QTextCursor::KeepAnchor);
        format.setFontPointSize(30);
        cursor.mergeCharFormat(format);

        // The press goes to the box itself, which is what lets it count Ctrl as held.
        if (ctrlKeyPressed)
            QTest::keyPress(&box, Qt::Key_Control);
        for (int delta : deltas)
            sendWheel(box, delta, wheelModifiers);
        if (ctrlKeyPressed)
            QTest::keyRelease(&box, Qt::Key_Control);

        // Converting to int is enough, since every expected size is whole.
        QCOMPARE(int(formatAt(box, 1).fontPointSize()), expectedFirst);
        QCOMPARE(int(formatAt(box, 2).fontPointSize()), expectedLast);
    }

    void releasedCtrlStopsZoom()
    {
        FontPreview box;
        box.setText(QStringLiteral("a"));
        box.resizeAllText(10);
        QTest::keyPress(&box, Qt::Key_Control);
        QTest::keyRelease(&box, Qt::Key_Control);
        // Ctrl went down and up in the box, so this wheel event, carrying Ctrl by default, does
        // not zoom.
        sendWheel(box, 120);
        QCOMPARE(formatAt(box, 1).fontPointSize(), 10.0);
    }

    // A box that loses the focus forgets Ctrl: its release goes to the widget
    // that has the focus then.
    void focusLossForgetsCtrl()
    {
        QWidget window;
        auto *box = new FontPreview(&window);
        auto *other = new QLineEdit(&window);
        other->move(0, 200);
        window.show();
        // A shown, active window is needed for focus to move between the two widgets.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setText(QStringLiteral("a"));
        box->resizeAllText(10);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QTest::keyPress(box, Qt::Key_Control);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        // The wheel event still carries Ctrl, yet the box no longer counts it as held.
        sendWheel(*box, 120);
        QCOMPARE(formatAt(*box, 1).fontPointSize(), 10.0);
    }

    void zoomWithoutSizeStartsFromDefaultSize()
    {
        FontPreview box;
        box.setFont(QStringLiteral("DejaVu Sans"));
        box.setText(QStringLiteral("plain"));
        QSignalSpy sizeText(&box, qOverload<QString>(&FontPreview::selectionSize));
        QTest::keyPress(&box, Qt::Key_Control);
        sendWheel(box, 120);
        // No character has a size of its own, so the step starts from the default 14 and gives
        // every character 15.
        QCOMPARE(formatAt(box, 1).fontPointSize(), 15.0);
        QCOMPARE(formatAt(box, 5).fontPointSize(), 15.0);
        // Zooming leaves the cursor at the start of the document and reports
        // the new size there.
        QCOMPARE(box.textCursor().position(), 0);
        QVERIFY(!sizeText.isEmpty());
        QCOMPARE(sizeText.last().at(0).toString(), QStringLiteral("15"));
    }

    void pasteTakesOwnFamilyKeepsStyles()
    {
        FontPreview box;
        box.setFont(QStringLiteral("DejaVu Serif"));
        box.setText(QStringLiteral("A"));
        box.moveCursor(QTextCursor::End);

        auto *mime = new QMimeData;
        mime->setHtml(QStringLiteral("<span style=\"font-family:'Liberation Mono'; font-size:20pt; "
                                     "font-weight:700;\">XY</span>"));
        mime->setText(QStringLiteral("XY"));
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        box.paste();

        QCOMPARE(box.toPlainText(), QStringLiteral("AXY"));
        const QTextCharFormat pasted = formatAt(box, 3);
        QCOMPARE(pasted.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
        QCOMPARE(pasted.fontPointSize(), 20.0);
        QCOMPARE(pasted.fontWeight(), int(QFont::Bold));
        // The "A" typed before the paste keeps the box's family as well.
        QCOMPARE(formatAt(box, 1).fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
    }

    // A paste reloads the whole text (so that the other previews take it
    // whole): typing then goes on right after what was pasted.
    void typingAfterAPasteFollowsThePastedText_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // Each row types "Hello", puts the cursor at the given position, pastes " world", then
        // types "Z".
        QTest::newRow("text at the end") << 5 << QString() << QStringLiteral("Hello worldZ");
        // At 2 the paste splits "He" from "llo", and Z must land right after " world" even though
        // the paste reloads the text.
        QTest::newRow("text in the middle") << 2 << QString() << QStringLiteral("He worldZllo");
        // When the clipboard holds HTML, the paste takes it instead of the plain text. Its two
        // paragraphs show as "one\ntwo", and Z follows the second.
        QTest::newRow("styled paragraphs in the middle")
            << 2 << QStringLiteral("<p><b>one</b></p><p><i>two</i></p>") << QStringLiteral("Heone\ntwoZllo");
    }

    void typingAfterAPasteFollowsThePastedText()
    {
        QFETCH(int, position);
        QFETCH(QString, html);
        QFETCH(QString, expected);
        FontPreview box;
        box.setFont(QStringLiteral("DejaVu Serif"));
        box.show();
        // The box is shown and exposed so that the simulated key clicks reach it.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClicks(&box, QStringLiteral("Hello"));
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(position);
        box.setTextCursor(cursor);

        auto *mime = new QMimeData;
        mime->setText(QStringLiteral(" world"));
        if (!html.isEmpty())
            mime->setHtml(html);
        QGuiApplication::clipboard()->setMimeData(mime);
        // Ctrl+V is sent as a key event, so the paste goes through the keyboard path rather than a
        // direct paste call.
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(&box, QStringLiteral("Z"));

        QCOMPARE(box.toPlainText(), expected);
        // indexOf gives Z's index, and the cursor position one past it reads Z through formatAt,
        // so typed text takes the box's family.
        QCOMPARE(formatAt(box, int(expected.indexOf(QLatin1Char('Z'))) + 1).fontFamilies().toStringList(),
                 QStringList{QStringLiteral("DejaVu Serif")});
    }
};

QUILLARY_TEST_MAIN(TestFontPreview)
#include "tst_fontpreview.moc"
