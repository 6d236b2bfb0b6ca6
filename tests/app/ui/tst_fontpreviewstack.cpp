/*
 * Tests the preview stack: a FontPreview editor inside a container whose bar holds Sync and close
 * buttons, with a family caption laid over the editor. The tests reach the members container, bar,
 * syncButton, closeButton, familyLabel and syncContent directly, click the buttons, and check the
 * flag, the button colour and the signals that pass the stack. Content changes are reported only
 * for edits made while the editor has the focus. The caption's place depends on whether the
 * editor's vertical scroll bar shows.
 */
#include "app/collection/settings.h"
#include "app/ui/fontpreview.h"
#include "app/ui/fontpreviewbar.h"
#include "app/ui/fontpreviewcontainer.h"
#include "app/ui/fontpreviewstack.h"
#include "testsandbox.h"
#include "widgets/label.h"

#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>

using Quillary::FontPreviewStack;

class TestFontPreviewStack : public QObject
{
    Q_OBJECT

private:
    static QColor syncButtonColour(const FontPreviewStack &stack)
    {
        // Reads the Button colour of the active palette, which is green while syncing is on and
        // the bar's own colour while it is off.
        return stack.container->bar->syncButton->palette().color(QPalette::Active, QPalette::Button);
    }

private slots:
    void cleanupTestCase()
    {
        QFile::remove(Quillary::Settings::settingsFilePath());
    }

    void newStack()
    {
        FontPreviewStack stack;
        // A new stack asks for 200 by 60 and starts with syncing on.
        QCOMPARE(stack.sizeHint(), QSize(200, 60));
        QVERIFY(stack.syncContent);
        QVERIFY(stack.container->bar->syncButton->isChecked());
        QCOMPARE(syncButtonColour(stack), QColor(Qt::green));
        QCOMPARE(stack.container->bar->closeButton->text(), QStringLiteral("X"));
        QCOMPARE(stack.container->bar->syncButton->text(), QStringLiteral("Sync"));
        QCOMPARE(stack.container->bar->closeButton->toolTip(), QStringLiteral("Close preview"));
        QTextDocument tip;
        // Reading the rich-text tooltip through a QTextDocument compares only its text, not its
        // markup.
        tip.setHtml(stack.container->bar->syncButton->toolTip());
        QCOMPARE(tip.toPlainText(), QStringLiteral("Sync content with\nother previews"));
    }

    void syncButtonSwitchesFlagAndColour()
    {
        FontPreviewStack stack;
        const QColor barColour = stack.container->bar->palette().color(QPalette::Active, QPalette::Button);
        // The bar's colour must differ from green for the colour checks below to tell the two
        // states apart.
        QVERIFY(barColour != QColor(Qt::green));

        stack.container->bar->syncButton->click();
        QVERIFY(!stack.syncContent);
        QCOMPARE(syncButtonColour(stack), barColour);

        stack.container->bar->syncButton->click();
        QVERIFY(stack.syncContent);
        QCOMPARE(syncButtonColour(stack), QColor(Qt::green));
    }

    void closeButtonRequestsClose()
    {
        FontPreviewStack stack;
        QSignalSpy close(&stack, &FontPreviewStack::previewCloseRequested);
        stack.container->bar->closeButton->click();
        QCOMPARE(close.count(), 1);
        // The signal carries the stack itself, as a QWidget pointer.
        QCOMPARE(close.first().at(0).value<QWidget *>(), &stack);
    }

    void setFontNamesCaptionAndEditor()
    {
        FontPreviewStack stack;
        // Both the caption and the editor take the family given.
        stack.setFont(QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Sans"));
        QCOMPARE(stack.familyLabel->text(), QStringLiteral("Liberation Sans"));
        QCOMPARE(stack.editor()->family(), QStringLiteral("Liberation Sans"));
        stack.setFont(QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Serif"));
        QCOMPARE(stack.family(), QStringLiteral("DejaVu Serif"));
    }

    void onlyFocusedEditsAreReported()
    {
        QWidget window;
        auto *stack = new FontPreviewStack(&window);
        auto *other = new Quillary::FontPreview(&window);
        other->move(0, 100);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy changed(stack, &FontPreviewStack::previewContentChanged);
        QSignalSpy textChanged(stack->editor(), &QTextEdit::textChanged);

        // A copy made while another box has the focus reports nothing.
        other->setFocus();
        other->setText(QStringLiteral("copied"));
        // The copy changes the editor's text, but with the focus on the other box it gives no
        // previewContentChanged.
        stack->editor()->copyContentFrom(other);
        QVERIFY(textChanged.count() > 0);
        QCOMPARE(changed.count(), 0);

        stack->editor()->setFocus();
        QVERIFY(stack->editor()->hasFocus());
        QTest::keyClicks(stack->editor(), QStringLiteral("ab"));
        // Each typed character gives one report, so "ab" gives two, each carrying the stack.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.first().at(0).value<QWidget *>(), stack);
    }

    void containerFillsStackAndCaptionSitsInCorner()
    {
        QWidget window;
        auto *stack = new FontPreviewStack(&window);
        stack->setFont(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans"));
        window.show();
        stack->resize(320, 150);
        // The container fills the whole stack.
        QCOMPARE(stack->container->size(), QSize(320, 150));

        const Quillary::FontPreview *editor = stack->editor();
        const Zeta::Label *caption = stack->familyLabel;
        QCOMPARE(caption->size(), caption->sizeHint());
        // At its size hint, the caption sits 1 pixel in from the editor's right and bottom edges.
        QCOMPARE(caption->x(), editor->width() - caption->width() - 1);
        QCOMPARE(caption->y(), editor->height() - caption->height() - 1);

        // With the scroll bar showing, the caption moves left of it.
        stack->editor()->setText(QString(QStringLiteral("line\n")).repeated(60));
        QTRY_VERIFY(editor->verticalScrollBar()->isVisible());
        // The caption moves only when updateLayout runs after the scroll bar has appeared.
        stack->updateLayout();
        // The right margin grows from 1 to 17 pixels, 16 more, so that the caption clears the
        // scroll bar.
        QCOMPARE(caption->x(), editor->width() - caption->width() - 17);
    }

    void barSizeHint()
    {
        Quillary::FontPreviewBar bar;
        const QFontMetrics metrics(QApplication::font());
        // The bar is as wide as an "X" plus 10 pixels, and 30 pixels high.
        QCOMPARE(bar.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("X")) + 10, 30));
    }
};

QUILLARY_TEST_MAIN(TestFontPreviewStack)
#include "tst_fontpreviewstack.moc"
