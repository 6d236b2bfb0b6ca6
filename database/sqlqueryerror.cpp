#include "database/sqlqueryerror.h"

#include <QSqlError>

namespace Zeta {

SqlQueryError::SqlQueryError(QSqlQuery query)
    : query(std::move(query))
{
    // Both markers in one pass, so a "%2" inside the error text stays as it is.
    m_message = QStringLiteral("SQL Error %1, Executing query %2").arg(this->query.lastError().text(), this->query.lastQuery()).toLatin1();
}

SqlQueryError::~SqlQueryError() = default;

const char *SqlQueryError::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
