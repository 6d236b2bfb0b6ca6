/*
 * Keeps a fixed message in a member, so what() returns a pointer that lives as long as the error.
 */
#include "database/erroraddingtodatabase.h"

namespace Zeta {

ErrorAddingToDatabase::ErrorAddingToDatabase()
{
    m_message = QByteArrayLiteral("Error adding record to database");
}

ErrorAddingToDatabase::~ErrorAddingToDatabase() = default;

const char *ErrorAddingToDatabase::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
