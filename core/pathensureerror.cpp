#include "core/pathensureerror.h"

namespace Zeta {

pathEnsureError::pathEnsureError(const QString &reason, const QString &path)
    // One pass, so a "%1" inside the path stays as it is.
    : m_message(QStringLiteral("Error '%1' ensuring path '%2'.").arg(reason, path))
    , m_what(m_message.toLocal8Bit())
{
}

// Defined here so the type information lives in this library only and a catch
// in any other module matches it.
pathEnsureError::~pathEnsureError() = default;

const char *pathEnsureError::what() const noexcept
{
    return m_what.constData();
}

} // namespace Zeta
