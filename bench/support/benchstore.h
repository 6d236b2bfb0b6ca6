#pragma once

#include <QString>

// The store of installed-font entries, as the benchmarks of a large
// collection fill it before the program starts.
namespace Bench {

// The number of installed-font entries in the store.
int storeEntries();

// Gives every font of the folder its entry as an install writes it, in a store
// written here whole in one file write; the store's own reader checks it.
bool storeCollection(const QString &folder);

} // namespace Bench
