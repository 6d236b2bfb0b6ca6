/*
 * Builds its own Latin-1 message from the inherited table name; the overriding what() returns it
 * instead of the base class's message.
 */
#include "database/missingdatabasetable.h"

namespace Zeta {

MissingDatabaseTable::MissingDatabaseTable(QString table)
    : DatabaseTableError(std::move(table))
{
    m_message = QStringLiteral("Missing database table %1").arg(this->table).toLatin1();
}

MissingDatabaseTable::~MissingDatabaseTable() = default;

const char *MissingDatabaseTable::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
