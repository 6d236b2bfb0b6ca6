#pragma once

#include <cerrno>

#include <unistd.h>

namespace Quillary {

// Writes every byte, across short writes and interruptions: false, errno
// set, when the file could not take them.
inline bool writeAll(int fd, const char *data, long long size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace Quillary
