/*
 * Keeps the file path from which subclasses build their messages.
 */
#include "database/databasefileerror.h"

namespace Zeta {

DatabaseFileError::DatabaseFileError(QString path)
    : path(std::move(path))
{
}

DatabaseFileError::~DatabaseFileError() = default;

} // namespace Zeta
