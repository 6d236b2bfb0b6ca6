#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace Quillary {

// Fontconfig's configuration while the program adds fonts to Qt's font
// database. Qt also adds each font to fontconfig's configuration, and for
// each font it draws for the first time it matches the font against every
// font that configuration holds; a font added by a program costs there four
// to five times what an installed font does (measured with 20,000 installed
// fonts). So once a load has added its files, fontconfig reads its
// configuration afresh, with the installed fonts only (replaceIfAllowed):
// Qt keeps drawing the added fonts from their files, and matches the fonts it
// draws as a program that added none would.
//
// Promises:
// - fonts are added to and taken out of Qt's font database (add, remove)
//   only under the lock that replacing the configuration takes: Qt adds each
//   font to the configuration's set of application fonts without holding the
//   configuration, which replacing it would free. Everything else Qt asks of
//   fontconfig holds the configuration it asks;
// - the configuration is replaced only where fonts were added to it since it
//   was last read, under a Qt that replacesConfiguration() allows, and where
//   fontconfig's cache of every font folder is current (else the fonts stay:
//   they then only cost time).
//
// Thread-safe.
class FontconfigConfiguration
{
public:
    FontconfigConfiguration() = delete;

    // Adds the file to Qt's font database (loadFontFile: added is the file
    // Qt reads, the path itself or its renamed copy): its id, or -1.
    static int add(const QString &path, const QString &added);
    // Takes the fonts of those ids out of Qt's font database; where no other
    // font stays (fontsStay false), every application font in one go. Qt adds
    // the fonts that stay to the configuration again.
    static void remove(const QList<int> &ids, bool fontsStay);
    // Where fonts were added since the configuration was last read, and the
    // running Qt is one that replacesConfiguration() allows: fontconfig's
    // configuration is read afresh, with the installed fonts only. Needs an
    // application (else the font database is gone, and the fonts with it).
    static void replaceIfAllowed();
    // True for a Qt version (as qVersion() tells the one running) whose uses
    // of fontconfig's configuration were checked: Qt 6.4 keeps the current
    // configuration without a reference of its own only while it adds a font
    // (addApplicationFont), which happens under the lock that replacing it
    // takes. Another Qt may keep it elsewhere and meet a freed one, so there
    // the configuration stays, and the added fonts only cost time.
    static bool replacesConfiguration(QStringView qtVersion);
};

} // namespace Quillary
