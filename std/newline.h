#pragma once

namespace Zeta {

// The line separator the libraries write and look for: a single line feed.
const char *newLine();

} // namespace Zeta
