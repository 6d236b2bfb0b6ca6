#pragma once

#include <QString>

namespace Quillary {

// Which font files are registered for this process, as a desktop's own font
// table would say: the files registered during this session, and the fonts
// that fontconfig sees installed (those its configuration lists, and fonts put
// into its folders since, which it lists once it looks there again), less
// every file unregistered since: until it is registered again, or another
// file takes its place.
//
// fontconfig's fonts are read whole once into a set of their files, and again
// only when fontconfig's current configuration is another one: unregistering
// many files costs a look-up each, however many fonts are installed.
class FontRegistrations
{
public:
    FontRegistrations() = delete;

    // Registers the file (an absolute path).
    static void add(const QString &file);
    // Unregisters the file (an absolute path): true when it was registered,
    // false when it was not (or was unregistered already).
    static bool remove(const QString &file);

    // How often fontconfig's whole list of fonts was read in this process.
    static int fontconfigListings();
};

} // namespace Quillary
