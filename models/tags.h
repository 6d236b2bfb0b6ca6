#pragma once

#include "database/relationalcollection.h"
#include "database/relationalcollectionref.h"
#include "database/relationalobjectref.h"

#include <QList>
#include <QMap>
#include <QString>

namespace Zeta {

class ItemTags;

// All tags as a table model, and at the same time the tag engine: assigns tags
// to rows of any table (named by table name and id) and answers which tags a
// row carries. Assignments live only in the table "tags_items".
class Tags : public RelationalCollection
{
    Q_OBJECT

public:
    explicit Tags(QObject *parent = nullptr)
        : RelationalCollection(parent)
        , item()
        , itemTagIds()
    {
        init();
    }

    // Creates the tag tables in the process's database where they are missing.
    static void initTagEngine();

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void init() override;
    using RelationalCollection::getObject;
    RelationalObject *getObject() const override;

    using RelationalCollection::append;
    void append(QString name);

    void tag(RelationalObjectRef item, RelationalObjectRef tag);
    void untag(RelationalObjectRef item, RelationalObjectRef tag);
    void tag(QList<RelationalObjectRef> items, RelationalObjectRef tag);
    void untag(QList<RelationalObjectRef> items, RelationalObjectRef tag);
    bool itemTagged(RelationalObjectRef item, RelationalObjectRef tag);
    QMap<int, QString> itemTags(RelationalObjectRef item) const;

    RelationalObjectRef tagAt(QModelIndex index);
    ItemTags *itemTagsModelFactory(RelationalObjectRef item);
    void loadItemTags();

    RelationalCollectionRef tagItems(RelationalObjectRef tag);
    int tagItemCount(RelationalObjectRef tag);

    RelationalObjectRef item;
    QList<int> itemTagIds;

Q_SIGNALS:
    void tagAdded(RelationalObjectRef item, RelationalObjectRef tag);
    void tagRemoved(RelationalObjectRef item, RelationalObjectRef tag);
};

} // namespace Zeta
