/*
 * Paints a caption on a gradient and sizes it from its own font rather than the widget's. Every
 * setter calls updateGeometry so that layouts ask sizeHint again. sizeHint swaps width and height
 * for the vertical orientation.
 */
#include "widgets/label.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace Zeta {

Label::Label(QWidget *parent)
    : QWidget(parent)
{
    init();
}

Label::Label(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    init();
    m_text = text;
    updateGeometry();
}

QString Label::fontFamily()
{
    return QStringLiteral("Arial");
}

void Label::init()
{
    setMargin(5);
    // This calls Label's own setFont, so only the caption font changes and the widget's font stays
    // as it is.
    setFont(QFont(fontFamily(), 12, QFont::Bold, false));
    setOrientation(Qt::Horizontal);
}

void Label::setOrientation(Qt::Orientation o)
{
    m_orientation = o;
    if (o == Qt::Horizontal)
        setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    else
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    updateGeometry();
}

QSize Label::textSize() const
{
    const QFontMetrics metrics(m_font);
    return QSize(metrics.horizontalAdvance(m_text), metrics.height());
}

QSize Label::sizeHint() const
{
    const QSize t = textSize();
    if (m_orientation == Qt::Horizontal)
        return QSize(t.width() + m_margin, t.height() + m_margin);
    // Example: text 80 wide and 15 high with margin 5 gives 85 by 20 horizontally and 20 by 85
    // vertically.
    return QSize(t.height() + m_margin, t.width() + m_margin);
}

void Label::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    const QSize t = textSize();

    QPainter painter(this);

    // The gradient runs left to right in both orientations.
    QLinearGradient gradient(0, 0, w, 0);
    gradient.setColorAt(0, QColor(100, 150, 255));
    gradient.setColorAt(1, QColor(255, 255, 255));
    painter.fillRect(0, 0, w, h, gradient);

    painter.setPen(QColor(Qt::black));
    painter.drawRect(0, 0, w - 1, h - 1);

    painter.translate(w / 2, h / 2);
    if (m_orientation == Qt::Vertical)
        painter.rotate(-90);

    painter.setFont(m_font);
    // Starting half the text's width to the left puts the middle of the text on the centre.
    painter.drawText(QPoint(-(t.width() / 2), t.height() / 2 - m_margin), m_text);
}

} // namespace Zeta
