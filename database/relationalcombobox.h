#pragma once

#include "database/relationalobjectref.h"

#include <QComboBox>
#include <QModelIndex>

namespace Zeta {

class RelationalCollection;

// A combo box over a collection (or a proxy over one) that reports the chosen object.
class RelationalComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit RelationalComboBox(QWidget *parent = nullptr);
    ~RelationalComboBox() override;

    using QComboBox::setModel;
    void setModel(QAbstractItemModel *model, int column);
    RelationalCollection *relationalCollection() const;
    QModelIndex selectedIndex() const;
    RelationalObjectRef selectedObject() const;

Q_SIGNALS:
    void objectSelected(RelationalObjectRef object);

private Q_SLOTS:
    void selectionChanged(int index);

private:
    int collectionRow(int row) const;
};

} // namespace Zeta
