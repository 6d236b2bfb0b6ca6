/*
 * Builds the damage message once from the finding, as UTF-8, so what() can return a buffer that
 * lives as long as the error.
 */
#include "database/damageddatabase.h"

namespace Zeta {

DamagedDatabase::DamagedDatabase(QString path, QString finding)
    : DatabaseFileError(std::move(path))
    , finding(std::move(finding))
{
    m_message = QStringLiteral("database disk image is malformed: %1").arg(this->finding).toUtf8();
}

DamagedDatabase::~DamagedDatabase() = default;

const char *DamagedDatabase::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
