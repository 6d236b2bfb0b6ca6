/*
 * Turns an errno value into short words for the user, and appends those words to a reason for
 * withCause().
 */
#include "app/platform/systemcause.h"

#include <cerrno>
#include <cstring>

namespace Quillary {

QString causeOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("no space left on the disk");
    case EFBIG:
        return QStringLiteral("the file is too large for the disk");
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EIO:
        return QStringLiteral("the disk could not be read or written");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case ENOTDIR:
        return QStringLiteral("a file stands in its place");
    case EISDIR:
        return QStringLiteral("a folder stands in its place");
    case ENOENT:
        return QStringLiteral("it is not there");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many files are open");
    default:
        // Any other code takes the C library's message in the local encoding, lowercased to read
        // like the fixed phrases.
        return QString::fromLocal8Bit(std::strerror(error)).toLower();
    }
}

QString withCause(const QString &reason, int error)
{
    // Zero means no cause. Otherwise, withCause("could not write", ENOSPC) gives "could not write
    // (no space left on the disk)".
    if (error == 0)
        return reason;
    return QStringLiteral("%1 (%2)").arg(reason, causeOf(error));
}

} // namespace Quillary
