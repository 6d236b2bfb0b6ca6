/*
 * Holds a fixed message in a member, so the pointer what() returns stays valid while the error
 * exists.
 */
#include "database/errorreadingsqlscript.h"

namespace Zeta {

ErrorReadingSQLScript::ErrorReadingSQLScript()
{
    m_message = QByteArrayLiteral("Error opening sql setup script");
}

ErrorReadingSQLScript::~ErrorReadingSQLScript() = default;

const char *ErrorReadingSQLScript::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
