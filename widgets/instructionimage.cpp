/*
 * Paints the instructions text inside a thick rounded frame and passes drops on to listeners. The
 * text is first measured, word-wrapped, in an area shrunk by the border and the frame's reach. The
 * frame is then drawn around that measured rectangle and the text inside it. Measuring and drawing
 * use the same flags, so the text wraps at the same places in both.
 */
#include "widgets/instructionimage.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace Zeta {

namespace {
// Used both to measure and to draw the text, so that both wrap it at the same places.
constexpr int textFlags = Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft;
constexpr int framePenWidth = 4;
// The frame's outer edge lies this far beyond the text area's own width (and
// height) plus twice the border: 4 pixels of frame rectangle, half the pen.
constexpr int frameReach = 4 + framePenWidth / 2;
} // namespace

InstructionImage::InstructionImage(QWidget *parent)
    : QWidget(parent)
{
}

InstructionImage::~InstructionImage() = default;

QString InstructionImage::instructions() const
{
    return m_instructions;
}

void InstructionImage::setInstructions(const QString &text)
{
    m_instructions = text;
    update();
}

int InstructionImage::border() const
{
    return m_border;
}

void InstructionImage::setBorder(int value)
{
    m_border = value;
    update();
}

QRect InstructionImage::instructionsRect() const
{
    // The text wraps early enough for its frame to stay inside the widget.
    const QRect area(0, 0, width() - 2 * m_border - frameReach, height() - 2 * m_border - frameReach);
    // Example: a 200 by 100 widget with border 5 gives an area of 184 by 84; the result is only as
    // large as the wrapped text needs, anchored at the top left.
    return fontMetrics().boundingRect(area, textFlags, m_instructions);
}

QSize InstructionImage::sizeHint() const
{
    return minimumSizeHint();
}

void InstructionImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_instructions.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);

    const int b = m_border;
    const QRect r = instructionsRect();
    const QRect textRect = r.translated(b + 4, b + 4);

    const QPen textPen = painter.pen();
    QPen framePen(textPen);
    framePen.setWidth(framePenWidth);
    framePen.setColor(Qt::darkCyan);
    painter.setPen(framePen);
    const QRectF frame(r.left() + b, r.top() + b, r.width() + b + 4, r.height() + b + 4);
    // The corners are rounded with a radius of twice the border in pixels, so a zero border gives
    // square corners.
    painter.drawRoundedRect(frame, 2 * b, 2 * b, Qt::AbsoluteSize);

    painter.setPen(textPen);
    painter.drawText(textRect, textFlags, m_instructions);
}

void InstructionImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

void InstructionImage::dragEnterEvent(QDragEnterEvent *event)
{
    event->accept();
}

void InstructionImage::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void InstructionImage::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void InstructionImage::dropEvent(QDropEvent *event)
{
    // The event is valid only during this call, so receivers must use it at once and not keep it.
    Q_EMIT forwardDropEvent(event);
    event->acceptProposedAction();
}

} // namespace Zeta
