/*
 * Fixed message kept in a member, so what() stays valid while the error lives.
 */
#include "database/nodatabasenamegiven.h"

namespace Zeta {

NoDatabaseNameGiven::NoDatabaseNameGiven()
{
    m_message = QByteArrayLiteral("No database name given");
}

NoDatabaseNameGiven::~NoDatabaseNameGiven() = default;

const char *NoDatabaseNameGiven::what() const noexcept
{
    return m_message.constData();
}

} // namespace Zeta
