/*
 * A table view with single-row selection over a relational collection, shown directly or through a
 * proxy, with column 0 hidden. Rows are passed through collectionRow before any lookup, so
 * selection, removal and objectSelected all work on collection rows even when a proxy sits
 * between. startEditor opens an editor on a chosen cell, moving off a hidden column first.
 * Selection changes produce two signals: the view row, and the object behind it.
 */
#include "database/relationalview.h"

#include "database/collectionlookup.h"
#include "database/relationalcollection.h"
#include "std/logger.h"

#include <QDebug>
#include <QEvent>
#include <QItemSelectionModel>

#include <exception>
#include <ostream>

namespace Zeta {

RelationalView::RelationalView(QWidget *parent)
    : QTableView(parent)
    , header(horizontalHeader())
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    header->setStretchLastSection(true);
    header->setCascadingSectionResizes(true);
    setSortingEnabled(true);
}

RelationalView::~RelationalView() = default;

void RelationalView::setModel(QAbstractItemModel *model)
{
    QTableView::setModel(model);
    // Runs after every model change so column 0 is hidden for the new model too.
    setupHeaders();
}

void RelationalView::setupHeaders()
{
    // Only column 0 is hidden; the other columns stay as the model gives them.
    header->hideSection(0);
}

RelationalCollection *RelationalView::relationalCollection() const
{
    return collectionOf(model());
}

int RelationalView::collectionRow(int row) const
{
    return collectionRowOf(model(), row);
}

QModelIndex RelationalView::selectedIndex() const
{
    if (!selectionModel())
        return QModelIndex();
    const QModelIndexList indexes = selectionModel()->selection().indexes();
    // With row selection every cell of the row is selected; only the row of the first listed index
    // is used by selectedObject.
    return indexes.isEmpty() ? QModelIndex() : indexes.first();
}

RelationalObjectRef RelationalView::selectedObject() const
{
    RelationalCollection *collection = relationalCollection();
    const QModelIndex index = selectedIndex();
    if (!collection || !index.isValid())
        return RelationalObjectRef();
    return collection->getObjectRef(collectionRow(index.row()));
}

void RelationalView::removeSelection()
{
    RelationalCollection *collection = relationalCollection();
    if (!collection || !selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    // Only the first selected row is removed, and its collection row is turned back into a column
    // 0 index of the collection for remove.
    collection->remove(collection->index(collectionRow(rows.first().row()), 0));
}

void RelationalView::startEditor(QModelIndex index)
{
    // An editor in a hidden column (a new row is announced in the id column)
    // would never show: take the row's first shown, editable cell instead.
    if (index.isValid() && isColumnHidden(index.column())) {
        // For example, an index in hidden column 0 with column 1 editable moves to column 1; if no
        // shown column is editable, the hidden index stays.
        for (int column = 0; column < index.model()->columnCount(index.parent()); ++column) {
            const QModelIndex cell = index.siblingAtColumn(column);
            if (!isColumnHidden(column) && (cell.flags() & Qt::ItemIsEditable)) {
                index = cell;
                break;
            }
        }
    }
    // Focus, current index and scrolling come first, so the editor opens in a focused, visible
    // cell.
    setFocus(Qt::OtherFocusReason);
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::EnsureVisible);
    QEvent event(QEvent::User);
    // Passing AllEditTriggers as the trigger lets edit open an editor whatever edit triggers the
    // view has set.
    const bool editing = edit(index, QAbstractItemView::AllEditTriggers, &event);
    qDebug().noquote() << "Editing" << (editing ? "true" : "false");
}

void RelationalView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows(0) : QModelIndexList();
    // indexSelected carries the view row, not the collection row, and -1 when nothing is selected.
    emit indexSelected(rows.isEmpty() ? -1 : rows.first().row());
    RelationalCollection *collection = relationalCollection();
    RelationalObjectRef object;
    if (!rows.isEmpty() && collection) {
        // Qt's event handling calls in here and must not see an exception: a
        // row that cannot be read selects no object.
        try {
            object = collection->getObjectRef(collectionRow(rows.first().row()));
        } catch (std::exception *error) {
            // The error was thrown as a pointer, so it is logged and freed here; object stays the
            // default, invalid reference.
            Logger::instance() << error->what() << std::endl;
            delete error;
        }
    }
    // Emitted on every selection change, with an invalid reference when nothing is selected or no
    // collection is found.
    emit objectSelected(object);
}

} // namespace Zeta
