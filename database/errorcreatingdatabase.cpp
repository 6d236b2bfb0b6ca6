/*
 * Formats the creation message once from the inherited path, in Latin-1, so what() can return its
 * buffer for the error's whole lifetime.
 */
#include "database/errorcreatingdatabase.h"

namespace Zeta {

ErrorCreatingDatabase::ErrorCreatingDatabase(QString path)
    : DatabaseFileError(std::move(path))
{
    m_message = QStringLiteral("Error creating database %1").arg(this->path).toLatin1();
}

ErrorCreatingDatabase::~ErrorCreatingDatabase() = default;

const char *ErrorCreatingDatabase::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
