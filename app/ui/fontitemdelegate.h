#pragma once

#include <QCache>
#include <QFont>
#include <QItemDelegate>
#include <QString>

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
    // The font the row of the family was last painted in, as the list shows
    // it; null when the family's row was not painted since the list font or
    // the preview size last changed, or too many other rows were painted since.
    const QFont *keptRowFont(const QString &family) const;

    Fonts *fonts = nullptr;
    FontFilter *filter = nullptr;
    QFontMetrics *metrics;

    // How many of the last painted families keep their fonts.
    static constexpr int keptRowFonts = 256;

private:
    void keepRowFont(const QString &family, const QFont &listFont) const;

    // The fonts of the rows painted last, each holding what Qt found for it
    // (its font file, fallbacks and metrics): Qt's own font cache lets go of
    // fonts no one holds, and finding one again is slow with many fonts loaded.
    mutable QCache<QString, QFont> m_rowFonts{keptRowFonts};
    mutable QFont m_rowFontsListFont;
    mutable int m_rowFontsSize = 0;
    // The list font at the preview size, held for the same reason.
    mutable QFont m_lineFont;
};

} // namespace Quillary
