#pragma once

#include "database/relationalobjectref.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QString>

namespace Zeta {

class Tags;

// The tags of one item (a row of any table): tag id and tag name per row, in
// ascending id order, kept in step with the tag engine's signals. Its parent is
// the tag collection that does the tagging.
class ItemTags : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ItemTags(RelationalObjectRef item, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Assign or remove a tag through the engine; the rows follow its signals.
    void tag(RelationalObjectRef tag);
    void untag(RelationalObjectRef tag);

    void reload();
    void clear();
    void addTag(int id, QString name);
    void addTag(RelationalObjectRef tag);
    void removeTag(int id);
    void removeTag(QString name);

public Q_SLOTS:
    void updateAddedTag(RelationalObjectRef item, RelationalObjectRef tag);
    void updateRemovedTag(RelationalObjectRef item, RelationalObjectRef tag);

private:
    // The parent tag collection; throws NoTaggingEngine* without one.
    Tags *engine() const;
    // The same, after checking the item; throws InvalidObjectReference* first.
    Tags *engineForItem() const;

    QList<int> tagIds;
    QMap<int, QString> tagNames;
    RelationalObjectRef item;
};

} // namespace Zeta
