#include "app/ui/fontitemdelegate.h"

#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

#include <algorithm>

namespace Quillary {

FontItemDelegate::FontItemDelegate(QObject *parent)
    : QItemDelegate(parent)
    , metrics(new QFontMetrics(QApplication::font()))
{
}

FontItemDelegate::~FontItemDelegate()
{
    delete metrics;
}

void FontItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool moreRow = filter && filter->isMoreRow(index);
    const bool preview = fonts && fonts->inlinePreview() && !moreRow;
    const QString family = preview ? index.data(Qt::UserRole).toString() : QString();
    if (preview)
        keepRowFont(family, option.font);
    QItemDelegate::paint(painter, option, index);
    if (moreRow && fonts) {
        paintMoreRow(painter, option);
        return;
    }
    if (!preview)
        return;

    // The box holds the whole name: a last glyph such as "f" reaches beyond
    // the name's advance.
    const int w = metrics->horizontalAdvance(family) +
                  (family.isEmpty() ? 0 : qMax(0, -metrics->rightBearing(family.back())));
    const int h = metrics->height();
    const int right = option.rect.right();
    const int bottom = option.rect.bottom();
    painter->save();
    painter->setBrush(QBrush(QColor(170, 255, 240), Qt::SolidPattern));
    // A stroked rectangle covers its size plus the pen's width: this one's
    // outline covers (right - w - 7, bottom - h - 7) to (right - 1, bottom - 1),
    // one pixel inside the row's corner.
    painter->drawRect(QRect(right - w - 7, bottom - h - 7, w + 6, h + 6));
    // One line: a name never wraps out of its box.
    QTextOption oneLine;
    oneLine.setWrapMode(QTextOption::NoWrap);
    painter->drawText(QRectF(QRect(QPoint(right - w - 3, bottom - h - 3), QPoint(right - 3, bottom - 3))), family,
                      oneLine);
    painter->restore();
}

void FontItemDelegate::keepRowFont(const QString &family, const QFont &listFont) const
{
    if (m_rowFontsSize != fonts->previewFontSize() || m_rowFontsListFont != listFont) {
        m_rowFonts.clear();
        m_rowFontsSize = fonts->previewFontSize();
        m_rowFontsListFont = listFont;
    }
    // Held by the name it is drawn under: a folder's family may be drawn
    // from another file than the installed family of the same name.
    const QString drawn = fonts->drawnFamily(family);
    if (m_rowFonts.object(drawn))
        return;
    // The font the row is painted in: its own over the list's, as the item
    // delegate makes it. Measuring it finds its font file now; the copies
    // that the painting makes share what was found while this one is held.
    auto *font = new QFont(fonts->previewFont(family).resolve(listFont));
    QFontMetrics(*font).height();
    m_rowFonts.insert(drawn, font);
}

const QFont *FontItemDelegate::keptRowFont(const QString &family) const
{
    return fonts ? m_rowFonts.object(fonts->drawnFamily(family)) : nullptr;
}

int FontItemDelegate::rowHeight(const QStyleOptionViewItem &option) const
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QFont font = option.font;
    const bool preview = fonts && fonts->inlinePreview();
    if (preview)
        font.setPointSize(fonts->previewFontSize());
    if (m_lineFont != font)
        m_lineFont = font;
    // A line of Latin text, as a row's text is laid out.
    const QRect line = textRectangle(nullptr, QRect(0, 0, 1 << 16, 1 << 16), m_lineFont, QStringLiteral("Xg"));
    static const int badge = QImage(QStringLiteral(":/tags/installed.png")).height();
    int height = std::max({line.height(), badge, style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget)});
    // The name's box: its outline ends one pixel inside the row's bottom.
    if (preview)
        height = qMax(height, metrics->height() + 8);
    return height;
}

void FontItemDelegate::paintMoreRow(QPainter *painter, const QStyleOptionViewItem &option) const
{
    const QString text = QStringLiteral("Showing %1 fonts. Show more...").arg(filter->shownFontCount());
    const int x = option.rect.right() - metrics->horizontalAdvance(text);
    const int y = option.rect.top() + metrics->height();
    painter->drawText(QPoint(x, y), text);
}

} // namespace Quillary
