#pragma once

#include "database/relationalobjectref.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QModelIndex>
#include <QTableView>

namespace Zeta {

class RelationalCollection;

// A table view over a collection (or a proxy over one) with whole-row single
// selection; hides the id column and reports the chosen object.
class RelationalView : public QTableView
{
    Q_OBJECT

public:
    explicit RelationalView(QWidget *parent = nullptr);
    ~RelationalView() override;

    void setModel(QAbstractItemModel *model) override;
    RelationalCollection *relationalCollection() const;
    QModelIndex selectedIndex() const;
    RelationalObjectRef selectedObject() const;

    QHeaderView *header;

Q_SIGNALS:
    void objectSelected(RelationalObjectRef item);
    void indexSelected(int index);

public Q_SLOTS:
    virtual void setupHeaders();
    void removeSelection();
    void startEditor(QModelIndex index);

protected:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    // The collection's row of a row of the view's model.
    int collectionRow(int row) const;
};

} // namespace Zeta
