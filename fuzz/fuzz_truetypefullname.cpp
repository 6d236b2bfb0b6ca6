// libFuzzer target: both name readers on arbitrary bytes. The sanitizers
// catch any read outside the input or the readers' buffers; the checks below
// catch names longer than the readers promise.
#include "app/collection/truetypefullname.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const QString mac = Quillary::trueTypeFullNameFromData(bytes, size);
    const QString windows = Quillary::trueTypeWindowsFullNameFromData(bytes, size);
    if (mac.size() > 255 || mac.contains(QChar(0)))
        std::abort();
    if (windows.size() > 255 || windows.contains(QChar(0)))
        std::abort();
    return 0;
}
