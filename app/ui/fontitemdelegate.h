#pragma once

#include <QItemDelegate>

class QFontMetrics;

namespace Quillary {

class Fonts;
class FontFilter;

// Paints the font list's trailing "show more" row and, while the list's inline
// preview is on, each family's name in a tinted box at the right end of its row.
class FontItemDelegate : public QItemDelegate
{
public:
    explicit FontItemDelegate(QObject *parent = nullptr);
    ~FontItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintMoreRow(QPainter *painter, const QStyleOptionViewItem &option) const;
    // The height of every row of a list in the option's font: a line of that
    // font beside the check box and badge or, while the inline preview is on,
    // a line at the preview size with the name's box.
    int rowHeight(const QStyleOptionViewItem &option) const;

    Fonts *fonts = nullptr;
    FontFilter *filter = nullptr;
    QFontMetrics *metrics;
};

} // namespace Quillary
