#pragma once

#include <csignal>

#include <sys/resource.h>

namespace QuillaryTest {

// While it lives, no file of this process grows beyond the given size: a write
// past it really fails (EFBIG), as on a full disk. The signal the kernel sends
// for it is ignored meanwhile.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(long long bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = rlim_t(bytes);
        active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return active; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
    bool active = false;
};

} // namespace QuillaryTest
