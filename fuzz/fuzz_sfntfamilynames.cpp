// libFuzzer target: the family name reader, the renamed copy's writer and the
// reading cost's estimate on arbitrary bytes. The sanitizers catch any read
// outside the input or the readers' buffers; the checks below catch a copy
// that names other families than it was asked to, or loses the input's bytes.
#include "app/collection/sfntfamilynames.h"
#include "app/collection/sfntreadingcost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Quillary;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList families = SfntFamilyNames::of(bytes);
    for (const QString &family : families) {
        if (family.isEmpty() || families.count(family) != 1)
            std::abort();
    }
    const SfntReadingCost::Estimate estimate = SfntReadingCost::of(bytes);
    if (estimate.work < 0 || estimate.fonts < 0 || estimate.nameRecords < 0 || estimate.characters < 0)
        std::abort();
    const QString family = QStringLiteral("N\u00EB\u0175 Q1");
    const QString ascii = QStringLiteral("New Q1");
    const QByteArray copy = SfntFamilyNames::renamed(bytes, family, ascii);
    if (copy.isEmpty())
        return 0;
    // The old tables stay where they were: the copy only grows.
    if (copy.size() < bytes.size())
        std::abort();
    for (const QString &name : SfntFamilyNames::of(copy)) {
        if (name != family && name != ascii)
            std::abort();
    }
    return 0;
}
