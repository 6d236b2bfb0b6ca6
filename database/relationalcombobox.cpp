/*
 * Wraps a combo box whose model is a relational collection, or a proxy over one, and turns its
 * current index into an object reference. Every lookup first passes the box's model and row
 * through collectionOf and collectionRowOf to reach the collection and its row, so results follow
 * whatever model setModel installed. Each change of the current index is re-emitted as
 * objectSelected.
 */
#include "database/relationalcombobox.h"

#include "database/collectionlookup.h"
#include "database/relationalcollection.h"


namespace Zeta {

RelationalComboBox::RelationalComboBox(QWidget *parent)
    : QComboBox(parent)
{
    // Every change of the current index, including to -1 when the box is cleared, is routed
    // through selectionChanged.
    connect(this, &QComboBox::currentIndexChanged, this, &RelationalComboBox::selectionChanged);
}

RelationalComboBox::~RelationalComboBox() = default;

void RelationalComboBox::setModel(QAbstractItemModel *model, int column)
{
    QComboBox::setModel(model);
    // Picks which model column supplies the item text shown in the box.
    setModelColumn(column);
}

RelationalCollection *RelationalComboBox::relationalCollection() const
{
    return collectionOf(model());
}

int RelationalComboBox::collectionRow(int row) const
{
    return collectionRowOf(model(), row);
}

QModelIndex RelationalComboBox::selectedIndex() const
{
    RelationalCollection *collection = relationalCollection();
    // -1 means nothing is chosen; without a collection behind the model there is no row to map to.
    if (currentIndex() == -1 || !collection)
        return QModelIndex();
    return collection->index(collectionRow(currentIndex()), 0);
}

RelationalObjectRef RelationalComboBox::selectedObject() const
{
    RelationalCollection *collection = relationalCollection();
    const QModelIndex index = selectedIndex();
    if (!collection || !index.isValid())
        return RelationalObjectRef();
    return collection->getObjectRef(index.row());
}

void RelationalComboBox::selectionChanged(int index)
{
    RelationalCollection *collection = relationalCollection();
    if (!collection)
        return;
    // No signal is sent when the model has no collection behind it; a cleared box sends the
    // default, invalid reference.
    emit objectSelected(index == -1 ? RelationalObjectRef() : collection->getObjectRef(collectionRow(index)));
}

} // namespace Zeta
