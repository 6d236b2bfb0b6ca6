#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace Quillary {

// The font files that collections added to Qt's font database, kept there
// after their collection is left. Taking a font out makes Qt forget its whole
// font database and read every installed font again at the next text drawn,
// most of a second with tens of thousands of installed fonts, during which the
// window cannot draw any text. So switching between a folder and the installed
// fonts takes nothing out, and a folder shown again finds its files there,
// unread, as long as they did not change.
//
// A kept font that is not in the shown collection must not draw in place of
// one of its fonts: Qt draws a family with the font added last. Kept fonts
// that no collection uses go, in one change of the font database, when the
// next collection shares a family with one of them, brings files that are not
// kept (whose families are not known before they are read), or when more than
// unusedLimit() of them are kept.
//
// Thread-safe: files are added from the pool, collections are prepared and
// left on the GUI thread.
class ApplicationFonts
{
public:
    ApplicationFonts() = delete;

    struct Font
    {
        int id = -1; // -1: no font the database can use
        QString family; // the first family of the file
    };

    // The file's font in the font database, added now or kept from earlier
    // for the same file unchanged (its device, inode, size and modification
    // time); one more use of it. A file found to be no font is not read again
    // either while it stays unchanged.
    static Font add(const QString &path);
    // A load gave up the fonts it added or found kept: one use less each.
    static void release(const QStringList &paths);
    // Before a collection's load starts: files are the files it will add,
    // families those it takes from the installed fonts Qt already knows.
    // Takes out the unused kept fonts when one of the rules above holds.
    static void prepareFor(const QStringList &files, const QSet<QString> &families);

    // How many fonts are kept in the database, used or not.
    static int count();
    // True when the file's font is kept (as it was when it was added).
    static bool holds(const QString &path);
    static int unusedLimit();
    static void setUnusedLimit(int limit);
};

} // namespace Quillary
