/*
 * Tests an editor made of an outer ExtendedEditor and an inner ExtendedEditorPart child, with keys
 * typed into the part and the results checked on the outer editor's signals, text, mode and
 * geometry. Shown builds an editor, finds its part and brings focus into it. Each test uses show()
 * before typing. Answerer clicks the question box that Escape can open. That box runs its own
 * event loop while the key click is still being handled, so the test can only answer it from a
 * timer that fires inside that loop.
 */
#include "testsandbox.h"
#include "widgets/extendededitor.h"
#include "widgets/extendededitorpart.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

using Zeta::ExtendedEditor;
using Zeta::ExtendedEditorPart;

namespace {

// Answers the question box that the editor opens, from inside its event loop.
class Answerer : public QObject
{
public:
    // The timer fires every 10 ms and does nothing until a QMessageBox is the active modal widget.
    // It then records the box's title and text, counts the question and clicks the chosen button,
    // which closes the box and lets the pending key click return.
    explicit Answerer(QMessageBox::StandardButton answer)
        : answer(answer)
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            ++asked;
            box->button(this->answer)->click();
        });
        // Started in the constructor, so it is already polling when the Escape key is sent.
        timer.start(10);
    }

    QMessageBox::StandardButton answer;
    QTimer timer;
    QString title;
    QString text;
    int asked = 0;
};

// The member order matters: editor is declared before part, so part's initialiser searches an
// editor that is already constructed.
struct Shown
{
    ExtendedEditor editor;
    ExtendedEditorPart *part = editor.findChild<ExtendedEditorPart *>();

    // Returns false if the window never becomes active or the part never takes the focus.
    // grabFocus() is expected to pass the focus from the editor to its part.
    bool show()
    {
        editor.show();
        editor.activateWindow();
        if (!QTest::qWaitForWindowActive(&editor))
            return false;
        editor.grabFocus();
        return QTest::qWaitFor([this] { return part->hasFocus(); });
    }
};

} // namespace

class TestExtendedEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void returnSubmitsInSingleLineMode()
    {
        Shown s;
        QVERIFY(s.part);
        QVERIFY(s.show());
        QSignalSpy submitted(&s.editor, &ExtendedEditor::inputSubmitted);
        QSignalSpy changed(&s.editor, &ExtendedEditor::textChanged);

        QTest::keyClicks(s.part, QStringLiteral("hello"));
        QTest::keyClick(s.part, Qt::Key_Return);
        QCOMPARE(submitted.count(), 1);
        QCOMPARE(submitted.at(0).at(0).toString(), QStringLiteral("hello"));
        QCOMPARE(s.editor.text(), QStringLiteral("hello"));
        // One textChanged for each of the five letters of "hello". Return submits without changing
        // the text, so the count stays at 5 and the text is kept after submission.
        QCOMPARE(changed.count(), 5);

        // Any modifier submits while the editor is one line high.
        QTest::keyClick(s.part, Qt::Key_Return, Qt::ShiftModifier);
        // Shift+Return counts as a second submission, with the text unchanged and the editor still
        // in single-line mode.
        QCOMPARE(submitted.count(), 2);
        QCOMPARE(s.editor.text(), QStringLiteral("hello"));
        QVERIFY(!s.editor.isMultiMode());
    }

    // Keypad Enter inserts a line break even in single-line mode and does not switch modes. Typing
    // "a", the break and "b" gives "a\nb" with no submission.
    void keypadEnterBreaksTheLine()
    {
        Shown s;
        QVERIFY(s.show());
        QSignalSpy submitted(&s.editor, &ExtendedEditor::inputSubmitted);
        QTest::keyClicks(s.part, QStringLiteral("a"));
        QTest::keyClick(s.part, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClicks(s.part, QStringLiteral("b"));
        QCOMPARE(submitted.count(), 0);
        QCOMPARE(s.editor.text(), QStringLiteral("a\nb"));
        QVERIFY(!s.editor.isMultiMode());
    }

    // Ctrl+M makes the editor 8 times its one-line height, so 30 px becomes 240. It also turns the
    // scroll bar from always off to always on and sets the vertical policy to Minimum. A second
    // Ctrl+M changes nothing, and multiLineEnabled is emitted only once.
    void ctrlMGrowsTheEditorOnce()
    {
        Shown s;
        QVERIFY(s.show());
        QSignalSpy enabled(&s.editor, &ExtendedEditor::multiLineEnabled);
        const int oneLine = s.editor.height();
        QCOMPARE(s.editor.sizeHint(), s.part->sizeHint());
        QCOMPARE(s.part->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        QTest::keyClick(s.part, Qt::Key_M, Qt::ControlModifier);
        QVERIFY(s.editor.isMultiMode());
        QCOMPARE(s.editor.height(), 8 * oneLine);
        QCOMPARE(s.editor.sizeHint().height(), 8 * oneLine);
        QCOMPARE(s.part->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(s.editor.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

        QTest::keyClick(s.part, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(s.editor.height(), 8 * oneLine);
        QCOMPARE(enabled.count(), 1);
    }

    // In multi-line mode a plain Return breaks the line, and only Ctrl+Return submits the whole
    // text, "one\ntwo".
    void multiLineReturnBreaksAndCtrlReturnSubmits()
    {
        Shown s;
        QVERIFY(s.show());
        QSignalSpy submitted(&s.editor, &ExtendedEditor::inputSubmitted);
        QTest::keyClick(s.part, Qt::Key_M, Qt::ControlModifier);
        QTest::keyClicks(s.part, QStringLiteral("one"));
        QTest::keyClick(s.part, Qt::Key_Return);
        QTest::keyClicks(s.part, QStringLiteral("two"));
        QCOMPARE(submitted.count(), 0);
        QTest::keyClick(s.part, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(submitted.count(), 1);
        QCOMPARE(submitted.at(0).at(0).toString(), QStringLiteral("one\ntwo"));
    }

    void wrappingFirstParagraphSwitchesToMultiLine()
    {
        Shown s;
        // The width of 200 is set before showing. The first 12 characters fit on one line, but 6 ×
        // 20 more characters make the first paragraph wrap, which switches the mode without
        // Ctrl+M.
        s.editor.resize(200, s.editor.height());
        QVERIFY(s.show());
        QSignalSpy enabled(&s.editor, &ExtendedEditor::multiLineEnabled);
        QTest::keyClicks(s.part, QStringLiteral("a few words "));
        QVERIFY(!s.editor.isMultiMode());
        QTest::keyClicks(s.part, QString(QStringLiteral("and some more words ")).repeated(6));
        QVERIFY(s.editor.isMultiMode());
        QCOMPARE(enabled.count(), 1);
        QVERIFY(s.part->isMultiLine());
    }

    // Escape asks a question only for a multi-line editor holding text. resetEditor is emitted in
    // every case except when the answer is No.
    void escapeAsksOnlyForAMultiLineMessage_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("resets");

        QTest::newRow("single line with text") << false << "hello" << int(QMessageBox::No) << false << true;
        QTest::newRow("multi-line, empty") << true << "" << int(QMessageBox::No) << false << true;
        QTest::newRow("multi-line, answered no") << true << "hello" << int(QMessageBox::No) << true << false;
        QTest::newRow("multi-line, answered yes") << true << "hello" << int(QMessageBox::Yes) << true << true;
    }

    void escapeAsksOnlyForAMultiLineMessage()
    {
        QFETCH(bool, multi);
        QFETCH(QString, text);
        QFETCH(int, answer);
        QFETCH(bool, asks);
        QFETCH(bool, resets);

        Shown s;
        QVERIFY(s.show());
        if (multi)
            QTest::keyClick(s.part, Qt::Key_M, Qt::ControlModifier);
        QTest::keyClicks(s.part, text);
        const int height = s.editor.height();
        QSignalSpy reset(&s.editor, &ExtendedEditor::resetEditor);

        // Created just before the Escape key so that it polls during the box's loop. It is stopped
        // right after, so it cannot click anything later in the test.
        Answerer answerer{QMessageBox::StandardButton(answer)};
        QTest::keyClick(s.part, Qt::Key_Escape);
        answerer.timer.stop();

        QCOMPARE(answerer.asked, asks ? 1 : 0);
        if (asks) {
            QCOMPARE(answerer.title, QStringLiteral("Are you sure ?"));
            QCOMPARE(answerer.text, QStringLiteral("Are you sure you want to cancel this message ?"));
        }
        // The editor only emits resetEditor. It keeps its text, mode and height, as the
        // comparisons below show.
        QCOMPARE(reset.count(), resets ? 1 : 0);
        // The editor only reports the cancel; it keeps its text and mode.
        QCOMPARE(s.editor.text(), text);
        QCOMPARE(s.editor.isMultiMode(), multi);
        QCOMPARE(s.editor.height(), height);
    }

    // Tested without showing the editor. The mode follows line feeds: a text with a line feed
    // selects multi-line, and 320 characters without one stay single-line even at 150 px wide. In
    // single-line mode the editor's size hint again matches the part's.
    void setTextChoosesTheMode()
    {
        ExtendedEditor editor;
        editor.resize(150, editor.height());
        editor.setText(QStringLiteral("first line\nsecond line"));
        QVERIFY(editor.isMultiMode());
        QCOMPARE(editor.text(), QStringLiteral("first line\nsecond line"));

        editor.setText(QString(QStringLiteral("a long text without a line feed ")).repeated(10));
        QVERIFY(!editor.isMultiMode());
        QCOMPARE(editor.sizeHint(), editor.findChild<ExtendedEditorPart *>()->sizeHint());
    }

    void resetEmptiesAndReturnsToOneLine()
    {
        Shown s;
        QVERIFY(s.show());
        const int oneLine = s.editor.height();
        QTest::keyClick(s.part, Qt::Key_M, Qt::ControlModifier);
        QTest::keyClicks(s.part, QStringLiteral("draft"));
        QSignalSpy disabled(&s.editor, &ExtendedEditor::multiLineDisabled);

        // Called by name, so reset must be a slot or be invokable. It empties the text, restores
        // the one-line height and the Maximum vertical policy, and emits multiLineDisabled once.
        QVERIFY(QMetaObject::invokeMethod(&s.editor, "reset"));
        QCOMPARE(s.editor.text(), QString());
        QVERIFY(!s.editor.isMultiMode());
        QCOMPARE(s.editor.height(), oneLine);
        QCOMPARE(s.editor.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(disabled.count(), 1);
    }

    void partSizeHintIsThirtyWideCharactersByOneLine()
    {
        ExtendedEditorPart part;
        const QFontMetrics metrics(part.font());
        // The width is 30 of the widest character plus 6, and the height is the line spacing, at
        // least 14, plus 8. For example, maxWidth 12 and lineSpacing 15 give 366 × 23. The minimum
        // height equals this hint height, and a new part has no current word.
        QCOMPARE(part.sizeHint(), QSize(30 * metrics.maxWidth() + 6, std::max(metrics.lineSpacing(), 14) + 8));
        QCOMPARE(part.minimumHeight(), part.sizeHint().height());
        QCOMPARE(part.currentWord(), QString());
    }
};

QUILLARY_TEST_MAIN(TestExtendedEditor)
#include "tst_extendededitor.moc"
