#pragma once

#include <cerrno>
#include <cstddef>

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

// Reads up to size bytes from offset on, across short reads and
// interruptions: the number read, fewer at the end of the file or on an error.
inline std::size_t readAllAt(int fd, unsigned char *buffer, std::size_t size, unsigned long long offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

} // namespace Quillary
