/*
 * Formats the open failure message once from the inherited path, in Latin-1, so what() returns a
 * buffer as long-lived as the error.
 */
#include "database/erroropeningdatabase.h"

namespace Zeta {

ErrorOpeningDatabase::ErrorOpeningDatabase(QString path)
    : DatabaseFileError(std::move(path))
{
    m_message = QStringLiteral("Error opening database %1").arg(this->path).toLatin1();
}

ErrorOpeningDatabase::~ErrorOpeningDatabase() = default;

const char *ErrorOpeningDatabase::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
