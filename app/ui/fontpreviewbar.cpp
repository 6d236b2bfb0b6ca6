/*
 * Builds the narrow bar from its generated form, keeps the sync button's colour in step with its
 * checked state, and passes each toggle on as syncStateChanged.
 */
#include "app/ui/fontpreviewbar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>

namespace Quillary {

FontPreviewBar::FontPreviewBar(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    QWidget::setFont(QApplication::font());
    // Colours the button once for its starting state, since toggled only reports later changes.
    upadteSyncButtonColor();
    connect(syncButton, &QPushButton::toggled, this, &FontPreviewBar::upadteSyncButtonColor);
    connect(syncButton, &QPushButton::toggled, this, &FontPreviewBar::syncStateChanged);
}

FontPreviewBar::~FontPreviewBar() = default;

QSize FontPreviewBar::sizeHint() const
{
    const QFontMetrics metrics(QApplication::font());
    // One X of the application font plus 10 pixels wide, 30 pixels high.
    return QSize(metrics.horizontalAdvance(QStringLiteral("X")) + 10, 30);
}

void FontPreviewBar::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
}

void FontPreviewBar::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
}

void FontPreviewBar::upadteSyncButtonColor()
{
    // Starts from the bar's own palette, so an unchecked button gets the bar's colours back.
    QPalette colours = palette();
    if (syncButton->isChecked())
        colours.setBrush(QPalette::All, QPalette::Button, QBrush(Qt::green, Qt::SolidPattern));
    syncButton->setPalette(colours);
}

} // namespace Quillary
