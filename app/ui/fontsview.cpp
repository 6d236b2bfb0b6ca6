#include "app/ui/fontsview.h"

#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/fontitemdelegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace Quillary {

FontsView::FontsView(QWidget *parent)
    : QTableView(parent)
    , delegate(new FontItemDelegate(this))
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

FontsView::~FontsView() = default;

void FontsView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    setItemDelegate(delegate);
    if (auto *filter = qobject_cast<FontFilter *>(model)) {
        delegate->filter = filter;
        delegate->fonts = qobject_cast<Fonts *>(filter->sourceModel());
    }
    // Each row is as high as its contents, but measured only when it arrives
    // or changes: a header that resizes to its contents measures every shown
    // row again at any change of one, which makes long lists slow.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const QMetaObject::Connection &connection : std::as_const(measuring))
        disconnect(connection);
    measuring.clear();
    if (!model)
        return;
    const auto measureAll = [this] { measureRows(0, this->model()->rowCount() - 1); };
    measuring << connect(model, &QAbstractItemModel::modelReset, this, measureAll)
              << connect(model, &QAbstractItemModel::layoutChanged, this, measureAll)
              << connect(model, &QAbstractItemModel::rowsInserted, this,
                         [this](const QModelIndex &parent, int first, int last) {
                             if (!parent.isValid())
                                 measureRows(first, last);
                         })
              << connect(model, &QAbstractItemModel::dataChanged, this,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             // A check box takes the same room checked or not.
                             if (!topLeft.parent().isValid() && roles != QList<int>{Qt::CheckStateRole})
                                 measureRows(topLeft.row(), bottomRight.row());
                         });
    measureAll();
}

void FontsView::measureRows(int first, int last)
{
    QHeaderView *header = verticalHeader();
    // What a header resizing to its contents gives each row.
    for (int row = std::max(first, 0); row <= last && row < header->count(); ++row) {
        const int height = std::max(sizeHintForRow(row), header->sectionSizeHint(row));
        header->resizeSection(row, std::clamp(height, header->minimumSectionSize(), header->maximumSectionSize()));
    }
}

Fonts *FontsView::fontsModel() const
{
    if (auto *filter = qobject_cast<FontFilter *>(model()))
        return qobject_cast<Fonts *>(filter->sourceModel());
    return nullptr;
}

QString FontsView::stateMessage() const
{
    const Fonts *fonts = fontsModel();
    if (!fonts)
        return QString();
    if (fonts->source() == Fonts::SourceNone)
        return QStringLiteral("No font collection selected. Select one from the list above.");
    if (fonts->rowCount() == 0)
        return fonts->loading() ? QStringLiteral("Loading fonts...") : QStringLiteral("No fonts found in folder.");
    const auto *filter = qobject_cast<const FontFilter *>(model());
    if (filter->rowCount() > 0 || filter->searchText().isEmpty())
        return QString();
    return QStringLiteral("No search results.");
}

void FontsView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    const QString message = stateMessage();
    if (message.isEmpty())
        return;
    QPainter painter(viewport());
    QFont messageFont = font();
    messageFont.setPointSize(20);
    painter.setFont(messageFont);
    painter.drawText(QRectF(10, 10, width() - 20, height() - 20), message, QTextOption());
}

void FontsView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    Fonts *fonts = fontsModel();
    auto *filter = qobject_cast<FontFilter *>(model());
    if (!fonts || !filter || selected.indexes().isEmpty())
        return;
    const QModelIndex index = selected.indexes().first();
    if (!index.isValid())
        return;
    if (filter->isMoreRow(index)) {
        filter->showMore();
        return;
    }
    const int row = filter->mapToSource(index).row();
    {
        Settings settings;
        if (!settings.previewHighlighted())
            return;
    }
    if (row < 0 || row >= fonts->families().size())
        return;
    const QString family = fonts->families().at(row);
    if (fonts->selectedRows().contains(row))
        emit selectedFontHighlighted(family);
    else
        emit unselectedFontHighlighted(family);
}

} // namespace Quillary
