/*
 * Formats the table error's message once, in Latin-1, so what() returns a pointer valid for the
 * error's whole lifetime.
 */
#include "database/databasetableerror.h"

namespace Zeta {

DatabaseTableError::DatabaseTableError(QString table)
    : table(std::move(table))
{
    m_message = QStringLiteral("Error creating database table %1").arg(this->table).toLatin1();
}

DatabaseTableError::~DatabaseTableError() = default;

const char *DatabaseTableError::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
