/*
 * Runs the tag engine as prepared SQL on the default connection. tag and untag write rows of
 * tags_items and emit tagAdded or tagRemoved only when a row really changed, while itemTagged,
 * itemTags and tagItemCount read them back. itemTagsModelFactory hands out ItemTags models
 * parented to this collection and wired to those two signals, so each follows later assignments.
 * initTagEngine has to run before any of these statements, since they all need the tag tables.
 */
#include "models/tags.h"

#include "database/database.h"
#include "models/itemtags.h"
#include "models/tag.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace Zeta {

namespace {

// Every engine statement runs prepared on the process's default connection,
// with its values bound.
QSqlQuery prepared(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(statement);
    return query;
}

// A statement about one assignment: the tag's id and the item's id and table.
QSqlQuery assignment(const QString &statement, const RelationalObjectRef &item, const RelationalObjectRef &tag)
{
    QSqlQuery query = prepared(statement);
    query.bindValue(QStringLiteral(":tag_id"), tag.id);
    query.bindValue(QStringLiteral(":item_id"), item.id);
    query.bindValue(QStringLiteral(":item_table"), item.table);
    return query;
}

bool succeeded(QSqlQuery &query)
{
    // A statement counts as done only when it executed and left no error; callers treat failure
    // like an empty result.
    return query.exec() && !query.lastError().isValid();
}

} // namespace

void Tags::initTagEngine()
{
    Database::runSqlScript(QStringLiteral(":/scripts/tags.sql"));
}

QVariant Tags::data(const QModelIndex &index, int role) const
{
    return QSqlTableModel::data(index, role);
}

Qt::ItemFlags Tags::flags(const QModelIndex &index) const
{
    return RelationalCollection::flags(index);
}

void Tags::init()
{
    // The flag is set after the base init has run.
    CollectionBase::init();
    // Tags stand on their own: they are added without any relation filter.
    requiresRelationFilter = false;
}

RelationalObject *Tags::getObject() const
{
    // The caller owns the returned object.
    return new Tag();
}

void Tags::append(QString name)
{
    // Owned here, so it is freed also when the insertion throws.
    std::unique_ptr<Tag> tag(new Tag());
    tag->setName(name);
    // The cast selects the inherited append that takes an object; the pointer stays owned by the
    // unique_ptr.
    append(static_cast<RelationalObject *>(tag.get()));
}

void Tags::tag(RelationalObjectRef item, RelationalObjectRef tag)
{
    // The values fill the table's columns in order, NULL first, so this statement depends on that
    // column order.
    QSqlQuery query = assignment(QStringLiteral("insert into tags_items values (NULL, :tag_id, :item_id, :item_table)"),
                                 item, tag);
    // A repeated assignment is refused by the unique index: no signal then.
    if (succeeded(query))
        Q_EMIT tagAdded(item, tag);
}

void Tags::untag(RelationalObjectRef item, RelationalObjectRef tag)
{
    QSqlQuery query = assignment(
        QStringLiteral("delete from tags_items where tag_id = :tag_id and item_id = :item_id and item_table = :item_table"),
        item, tag);
    // A delete that matched nothing still succeeds; the row count keeps the signal for real
    // removals only.
    if (succeeded(query) && query.numRowsAffected() != 0)
        Q_EMIT tagRemoved(item, tag);
}

void Tags::tag(QList<RelationalObjectRef> items, RelationalObjectRef tag)
{
    // Each item gets its own statement and signal with no shared transaction, so a failure for one
    // item does not undo the others.
    for (const RelationalObjectRef &item : std::as_const(items))
        this->tag(item, tag);
}

void Tags::untag(QList<RelationalObjectRef> items, RelationalObjectRef tag)
{
    for (const RelationalObjectRef &item : std::as_const(items))
        untag(item, tag);
}

bool Tags::itemTagged(RelationalObjectRef item, RelationalObjectRef tag)
{
    QSqlQuery query = assignment(
        QStringLiteral("select * from tags_items where item_id = :item_id and item_table = :item_table and tag_id =:tag_id"),
        item, tag);
    // Any returned row means the assignment exists.
    return succeeded(query) && query.next();
}

QMap<int, QString> Tags::itemTags(RelationalObjectRef item) const
{
    QMap<int, QString> tags;
    QSqlQuery query = prepared(QStringLiteral(
        "select tags.id, tags.name from tags join tags_items on tags.id == tags_items.tag_id "
        "where item_id = :item_id and item_table = :item_table"));
    query.bindValue(QStringLiteral(":item_id"), item.id);
    query.bindValue(QStringLiteral(":item_table"), item.table);
    // A failed query gives the same empty map as an item with no tags.
    if (!succeeded(query))
        return tags;
    while (query.next())
        tags.insert(query.value(QStringLiteral("id")).toInt(), query.value(QStringLiteral("name")).toString());
    return tags;
}

RelationalObjectRef Tags::tagAt(QModelIndex index)
{
    // Only the row counts; the column of the index is ignored.
    return getObjectRef(index.row());
}

ItemTags *Tags::itemTagsModelFactory(RelationalObjectRef item)
{
    // The collection as parent is how the model's engine() finds it again, and it frees the model
    // along with the collection.
    ItemTags *model = new ItemTags(item, this);
    // The model is filled before it is connected, so only later assignments arrive through the
    // signals.
    model->reload();
    connect(this, SIGNAL(tagAdded(RelationalObjectRef, RelationalObjectRef)), model,
            SLOT(updateAddedTag(RelationalObjectRef, RelationalObjectRef)));
    connect(this, SIGNAL(tagRemoved(RelationalObjectRef, RelationalObjectRef)), model,
            SLOT(updateRemovedTag(RelationalObjectRef, RelationalObjectRef)));
    return model;
}

void Tags::loadItemTags()
{
    if (!item.isValid()) {
        itemTagIds.clear();
        return;
    }
    // itemTagIds takes the ascending ids from itemTags; an invalid item empties it.
    itemTagIds = itemTags(item).keys();
}

RelationalCollectionRef Tags::tagItems(RelationalObjectRef)
{
    // The items of one tag may lie in several tables, which one list of ids of
    // one class cannot name.
    return RelationalCollectionRef();
}

int Tags::tagItemCount(RelationalObjectRef tag)
{
    QSqlQuery query = prepared(QStringLiteral("select count(*) from tags_items where tag_id = :tag_id"));
    query.bindValue(QStringLiteral(":tag_id"), tag.id);
    // A failed count reads as zero.
    if (!succeeded(query) || !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace Zeta
