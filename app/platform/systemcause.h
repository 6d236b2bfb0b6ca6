#pragma once

#include <QString>

namespace Quillary {

// Why a system call failed, in plain words for the user: "no space left on
// the disk", "no permission", "the disk is read-only", else the system's own
// words.
QString causeOf(int error);
// The reason followed by its cause in parentheses, so that failures of one
// kind and one cause read alike (and are grouped together).
QString withCause(const QString &reason, int error);

} // namespace Quillary
