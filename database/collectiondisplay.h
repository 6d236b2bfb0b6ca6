#pragma once

namespace Zeta {
namespace CollectionDisplay {

// What a collection without relation filters shows.
enum Mode { ShowAll = 0, ShowNone = 1 };

} // namespace CollectionDisplay
} // namespace Zeta
