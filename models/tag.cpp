/*
 * Tag holds one name, stored in the table "tags" under the field name "tag"; an empty name makes
 * it invalid, and removal also deletes its related tags_items rows.
 */
#include "models/tag.h"

namespace Zeta {

QString Tag::name() const
{
    return m_name;
}

void Tag::setName(const QString &name)
{
    m_name = name;
}

void Tag::setDefaults()
{
    RelationalObject::setDefaults();
    m_name = tr("Short name for tag");
}

QString Tag::table() const
{
    return QStringLiteral("tags");
}

QString Tag::fieldName() const
{
    return QStringLiteral("tag");
}

bool Tag::isValid() const
{
    return !m_name.isEmpty();
}

void Tag::removeDependencies()
{
    deleteRelated(QStringLiteral("tags_items"), QString());
}

} // namespace Zeta
