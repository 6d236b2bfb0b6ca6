#include "app/ui/fontpreview.h"

#include "app/collection/settings.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextDocument>
#include <QVariant>
#include <QWheelEvent>

namespace Quillary {

FontPreview::FontPreview(QWidget *parent)
    : QTextEdit(parent)
{
    connect(this, &QTextEdit::selectionChanged, this, &FontPreview::getSelectionFormat);
}

FontPreview::~FontPreview() = default;

void FontPreview::setFont(QFont font)
{
    setFont(font.family());
}

void FontPreview::setFont(QString font)
{
    m_family = font;
    applyFontFamily();
}

void FontPreview::applyFontFamily()
{
    int size;
    {
        Settings settings;
        size = settings.defaultSize();
    }
    QFont font(m_family);
    // A zero or negative size would be refused by QFont; the toolkit's default applies then.
    if (size > 0)
        font.setPointSize(size);
    m_defaultFont = font;
    document()->setDefaultFont(font);

    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    // Qt 6's HTML import stores families as a list, which wins over the single family.
    format.setFontFamilies({m_family});
    cursor.mergeCharFormat(format);
    followTextFormat();
}

void FontPreview::followTextFormat()
{
    // A new cursor has no format of its own: it takes the text's.
    const QTextCursor current = textCursor();
    QTextCursor cursor(document());
    cursor.setPosition(current.anchor());
    cursor.setPosition(current.position(), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void FontPreview::scrollToStart()
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

void FontPreview::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // QTextEdit gives its document the widget's font, which the box inherits
    // from the widgets around it (the previews area's larger font): the
    // document keeps its own default, the family shown at the default size.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) && !m_family.isEmpty())
        document()->setDefaultFont(m_defaultFont);
}

void FontPreview::copyContentFrom(FontPreview *other)
{
    if (!other || other == this)
        return;
    setHtml(other->document()->toHtml());
    applyFontFamily();
}

void FontPreview::setText(QString text)
{
    clear();
    insertPlainText(text);
    applyFontFamily();
}

void FontPreview::mergeFormat(const QTextCharFormat &format)
{
    mergeCurrentCharFormat(format);
    emit formattingChanged();
}

void FontPreview::setBoldFormat(bool enabled)
{
    QTextCharFormat format;
    format.setFontWeight(enabled ? QFont::Bold : QFont::Normal);
    mergeFormat(format);
}

void FontPreview::setUnderlineFormat(bool enabled)
{
    QTextCharFormat format;
    format.setUnderlineStyle(enabled ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    mergeFormat(format);
}

void FontPreview::setItalicFormat(bool enabled)
{
    QTextCharFormat format;
    format.setFontItalic(enabled);
    mergeFormat(format);
}

// A size of 0 or less is no size the toolkit can show (it warns and falls
// back to the document's default size): such a size removes the characters'
// own size, which shows them at the default size without the warnings.
static void clearPointSize(QTextCursor cursor)
{
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QTextCursor part(cursor.document());
    for (QTextBlock block = cursor.document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = qMax(start, fragment.position());
            const int to = qMin(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            QTextCharFormat format = fragment.charFormat();
            format.clearProperty(QTextFormat::FontPointSize);
            part.setPosition(from);
            part.setPosition(to, QTextCursor::KeepAnchor);
            part.setCharFormat(format);
        }
    }
}

void FontPreview::setSize(int size)
{
    if (size > 0) {
        QTextCharFormat format;
        format.setFontPointSize(size);
        mergeFormat(format);
        return;
    }
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        clearPointSize(cursor);
    } else {
        QTextCharFormat format = currentCharFormat();
        format.clearProperty(QTextFormat::FontPointSize);
        setCurrentCharFormat(format);
    }
    emit formattingChanged();
}

void FontPreview::resizeAllText(int size)
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    if (size <= 0) {
        clearPointSize(cursor);
        followTextFormat();
        return;
    }
    QTextCharFormat format;
    format.setFontPointSize(size);
    cursor.mergeCharFormat(format);
    followTextFormat();
}

void FontPreview::getSelectionFormat()
{
    reportSelectionFormat();
}

void FontPreview::reportSelectionFormat()
{
    const QTextCharFormat format = textCursor().charFormat();
    // Characters without a size of their own show at the document's default
    // size: that is the size the user sees, not 0.
    qreal size = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : 0;
    if (size <= 0)
        size = qMax(document()->defaultFont().pointSizeF(), qreal(0));
    emit selectionBold(format.fontWeight() == QFont::Bold);
    emit selectionUnderlined(format.underlineStyle() != QTextCharFormat::NoUnderline);
    emit selectionItalic(format.fontItalic());
    emit selectionSize(size);
    emit selectionSize(QVariant(size).toString());
}

int FontPreview::currentFontSize()
{
    moveCursor(QTextCursor::Start);
    const QTextCharFormat format = textCursor().charFormat();
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        return int(format.fontPointSize());
    // Text without a size of its own shows at the document's default size:
    // zooming starts from what the user sees, not from 0.
    return document()->defaultFont().pointSize() > 0 ? document()->defaultFont().pointSize() : 0;
}

// Zooming changes the size at the selection without changing the selection:
// the size is reported again, so that the size box does not keep the old one.
void FontPreview::zoomIn()
{
    resizeAllText(currentFontSize() + 1);
    reportSelectionFormat();
}

void FontPreview::zoomOut()
{
    const int size = currentFontSize();
    if (size <= 1)
        return;
    resizeAllText(size - 1);
    reportSelectionFormat();
}

void FontPreview::pasteHTML()
{
}

void FontPreview::wheelEvent(QWheelEvent *event)
{
    QTextEdit::wheelEvent(event);
    // Zoom needs Ctrl pressed in this box and still held now: the wheel event
    // carries the real modifier state, the flag can miss a release that went
    // to another widget.
    if (!ctrlPressed || !event->modifiers().testFlag(Qt::ControlModifier))
        return;
    const int delta = event->angleDelta().y();
    if (delta > 0)
        zoomIn();
    else if (delta < 0)
        zoomOut();
}

void FontPreview::keyPressEvent(QKeyEvent *event)
{
    QTextEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Control)
        ctrlPressed = true;
}

void FontPreview::keyReleaseEvent(QKeyEvent *event)
{
    QTextEdit::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Control)
        ctrlPressed = false;
}

// The release of Ctrl goes to whichever widget has the focus then (Ctrl+F
// moves it to the search box): a box without the focus holds no Ctrl.
void FontPreview::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    ctrlPressed = false;
}

void FontPreview::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->globalPos());
    menu->exec(event->globalPos());
    delete menu;
}

void FontPreview::insertFromMimeData(const QMimeData *source)
{
    QTextEdit::insertFromMimeData(source);
    const int pastedEnd = textCursor().position();
    setHtml(toHtml());
    applyFontFamily();
    // The reload put the cursor at the start: typing goes on after the paste.
    QTextCursor cursor(document());
    cursor.setPosition(qMin(pastedEnd, document()->characterCount() - 1));
    setTextCursor(cursor);
}

} // namespace Quillary
