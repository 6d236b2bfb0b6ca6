#include "widgets/fancylineedit.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

namespace Zeta {

FancyLineEdit::FancyLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    resetSearchTooltip();
    connect(this, &QLineEdit::textEdited, this, &FancyLineEdit::updateHasTextState);
}

FancyLineEdit::~FancyLineEdit() = default;

void FancyLineEdit::resetSearchTooltip()
{
    // The user's own text is never swapped for the hint: text() would then
    // answer the hint as if it had been typed.
    if (hasText)
        return;
    // While the user is in the field the hint must not be put there: typing
    // would add to it and the hint would read as typed text. It comes back
    // when the field loses the focus.
    if (hasFocus()) {
        setStyleSheet(QStringLiteral("QLineEdit {color:black}"));
        QLineEdit::setText(QString());
        return;
    }
    // The ordinary setter emits textChanged but not textEdited.
    QLineEdit::setText(m_instructionText);
    setStyleSheet(QStringLiteral("QLineEdit {color:gray}"));
}

QString FancyLineEdit::text() const
{
    return hasText ? QLineEdit::text() : QString();
}

void FancyLineEdit::reset()
{
    hasText = false;
    resetSearchTooltip();
}

void FancyLineEdit::updateHasTextState(const QString &new_text)
{
    hasText = !new_text.isEmpty();
}

void FancyLineEdit::focusInEvent(QFocusEvent *event)
{
    // The line edit's own handling keeps the cursor blinking and the selection
    // behaviour; the hint rules come after it so the field ends up empty.
    QLineEdit::focusInEvent(event);
    if (!hasText) {
        setStyleSheet(QStringLiteral("QLineEdit {color:black}"));
        QLineEdit::setText(QString());
    }
    event->accept();
}

void FancyLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!hasText)
        resetSearchTooltip();
}

void FancyLineEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);

    QPainter painter(this);
    const QFontMetrics metrics(font());
    painter.setPen(QColor(Qt::darkRed));
    const int textWidth = metrics.horizontalAdvance(m_statusText);
    painter.drawText(QPoint(width() - textWidth - 6, height() - 6), m_statusText);
    painter.end();
}

} // namespace Zeta
