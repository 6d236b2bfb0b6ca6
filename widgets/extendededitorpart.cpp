/*
 * ExtendedEditorPart is a QTextEdit sized for one line of about 30 wide characters. It turns
 * multi-line when its first paragraph wraps. Return submits in one-line mode, and Ctrl+Return
 * submits in multi-line mode.
 */
#include "widgets/extendededitorpart.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace Zeta {

ExtendedEditorPart::ExtendedEditorPart(QWidget *parent)
    : QTextEdit(parent)
{
    setMinimumHeight(sizeHint().height());
    connect(this, &QTextEdit::textChanged, this, &ExtendedEditorPart::switchToMultiLineOnWordWrap);
}

ExtendedEditorPart::~ExtendedEditorPart() = default;

QSize ExtendedEditorPart::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    // A widest glyph of 8 pixels and a line spacing of 12 give 246 by 22, since the height takes
    // at least 14, plus 8.
    const int w = 30 * metrics.maxWidth() + 6;
    const int h = std::max(metrics.lineSpacing(), 14) + 8;
    return QSize(w, h);
}

void ExtendedEditorPart::setMultiLine(bool value)
{
    // Signals fire only on a real change of mode.
    if (!multiLine && value)
        Q_EMIT multiLineEnabled();
    else if (multiLine && !value)
        Q_EMIT multiLineDisabled();
    multiLine = value;
    setVerticalScrollBarPolicy(value ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

QString ExtendedEditorPart::currentWord() const
{
    return QString();
}

void ExtendedEditorPart::switchToMultiLineOnWordWrap()
{
    if (multiLine)
        return;
    const QTextLayout *layout = document()->firstBlock().layout();
    // Only the first paragraph's line count is checked. A single line keeps the mode off without a
    // signal.
    setMultiLine(layout && layout->lineCount() > 1);
}

void ExtendedEditorPart::notifyCurrentWord()
{
}

void ExtendedEditorPart::keyPressEvent(QKeyEvent *event)
{
    // Only the main Return key submits; the keypad Enter key always breaks the line.
    if (event->key() == Qt::Key_Return && (!multiLine || event->modifiers().testFlag(Qt::ControlModifier))) {
        Q_EMIT inputSubmitted();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

} // namespace Zeta
