#pragma once

#include <QHash>
#include <QMultiHash>
#include <QString>
#include <QStringList>

namespace Quillary {

// The font files that collections added to Qt's font database, kept there
// after their collection is left. Taking fonts out makes Qt forget its whole
// font database and read every installed font again, about a third of a
// second with 20,000 installed fonts during which no text can be drawn; and
// where that happens on the window's thread, the window also forgets every
// font it found, each of which it then matches again against every installed
// family. So a folder shown again finds its files there, unread, as long as
// they did not change, and a file of the same bytes as a kept one (an
// installed copy of a folder's font) shares its font.
//
// A folder's font must draw itself, not another font of its family: Qt's
// database draws one of two fonts of a family and style (which one depends on
// the order they came in and on their makers), and each thread keeps drawing
// a family with the font it found first. So a folder's font whose family the
// database already has from other bytes (an installed font, another
// collection's kept font, the window's own font) enters it as a copy whose
// family records all name a family of its own (RenamedFontCopies; each face
// of a collection its own, after its family), decided in the load's task
// before the font is added; its row keeps the file's family, its previews
// draw the copy's (Font::drawn). A load draws each family under the name its
// first file there took, kept or new: a kept font drawn under another name
// takes a copy under that one too. Files that are no sfnt
// font (Type 1, PCF, WOFF) cannot be renamed and are added as they are.
//
// A kept font that no collection uses must not draw in place of a font of the
// shown collection: Qt draws a family with the font added last, and the
// window's thread keeps drawing a family with the font it found first, until
// it forgets. So where a font of the shown collection has the family of an
// unused kept font and other bytes, the unused kept fonts go, in one change
// of the font database, and the window forgets the fonts it found before it
// takes that font's row. Their families are only known once their files are
// read: the load's task decides once it has read them all (endLoad), so that
// a kept font that a later file of the load uses (its bytes installed since,
// say) does not go for an earlier one. An installed family shown, whose files
// Qt already holds, is drawn under a name of its own instead (renamed copies
// of its installed fonts, decided in beginLoad), as a folder's family is: a
// folder's font read while its bytes were installed is added as it is, and
// once uninstalled it could draw in place of the installed ones. Only where
// the window's text names that family or a copy cannot be written do the
// kept fonts go.
//
// Once a load has added its files, fontconfig reads its configuration
// afresh, with the installed fonts only (endLoad; FontconfigConfiguration,
// which adds and takes out every font).
//
// The unused kept fonts go before a load adds a font that the window has not
// drawn, when they and the files the load reads number more than
// unusedLimit(): they cost memory, and Qt looks through every family of its
// database for each family that the window draws for the first time. Fonts
// go in the load's task, which refills Qt's font database at once: the window
// keeps the fonts it found and matches none of them again. Qt lays out all
// text under its font database's lock, so all text the window draws
// meanwhile waits for the refill, about half a second with 20,000 installed
// fonts. The fonts that left are remembered, so that a font of one of their
// families with other bytes makes the window forget them, and a folder shown
// again after its fonts left, whose fonts the window still draws, takes
// nothing out.
//
// Thread-safe: loads run in the pool, the window leaves them and draws on the
// GUI thread.
class ApplicationFonts
{
public:
    ApplicationFonts() = delete;

    struct Font
    {
        int id = -1; // -1: no font the database can use
        QString family; // the first family of the file
        // The family the font database draws it under: its own, or, for a
        // folder's font whose family the database knew with other bytes, the
        // family of a renamed copy (RenamedFontCopies).
        QString drawn;
    };

    // The file's font in the font database, added now or kept from earlier
    // for the same file unchanged (its device, inode, size and modification
    // time) or for a file of the same bytes; one more use of it. A file found
    // to be no font is not read again either while it stays unchanged, nor is
    // one whose reading would hold the font database too long
    // (SfntReadingCost), which is no font here either (logged).
    static Font add(const QString &path);
    // A load gave up the fonts it added or found kept: one use less each.
    // Its task gives them back once it stopped, which may be after the
    // next load began.
    static void release(const QStringList &paths);
    // The window left the collection of the load begun last: the files it
    // was to reuse are no longer kept for it.
    static void leave();
    // In a collection's load, before its first file: files are the files it
    // will add, installed the installed fonts Qt already knows that it shows
    // (family -> file). The kept files among them stay while it loads; where
    // those installed fonts have the family of an unused kept font and other
    // bytes, the unused kept fonts go.
    //
    // Where an unused kept font could draw in place of an installed family
    // shown (but one of windowFamilies, which the window's text names), that
    // family's installed fonts are to be drawn under one name of their own
    // instead: returned (path -> family) for the load to add with addApart().
    //
    // A folder's load (folder true) draws each of its fonts apart: a font
    // whose family the database already knows (an installed one, another
    // collection's kept font, or one of windowFamilies, the families of the
    // window's own text) enters it as a renamed copy, and every file of the
    // load that shares a family with it takes the same name. Neither the
    // window's text nor a family it drew before can then draw with it.
    static QHash<QString, QString> beginLoad(const QStringList &files, const QMultiHash<QString, QString> &installed,
                                             bool folder = false, const QStringList &windowFamilies = QStringList());
    // In an installed collection's load, for a file that beginLoad() returned:
    // its installed font as a renamed copy under its family's name of its own
    // (kept as a folder's font is, one more use of it), or a font of id -1
    // where it cannot be renamed: the kept fonts then go at endLoad().
    static Font addApart(const QString &path, const QString &family);
    // In a collection's load, after its last file (also where it stopped
    // early): the families of the fonts it used against the unused kept
    // fonts (and those it could not draw apart), unless its collection was
    // left; then fontconfig's configuration is read afresh, with the
    // installed fonts only, where FontconfigConfiguration::replaceIfAllowed()
    // allows. In the task that began the load.
    static void endLoad();
    // On the GUI thread, before it takes a result of a load: the window
    // forgets the fonts it found where a kept font that it may have drawn
    // went for a font of its family with other bytes.
    static void beforeWindowDraws();
    // For tests and benchmarks, on the GUI thread, with no load running:
    // takes out every kept font that no collection uses and makes the
    // window forget the fonts it found, so that the next load reads its
    // files and decides as at the program's start. The program itself takes
    // fonts out only in a load's task.
    static void startAfresh();

    // How many fonts are kept in the database, used or not.
    static int count();
    // True when the file's font is kept (as it was when it was added).
    static bool holds(const QString &path);
    // How many times fonts were taken out of the font database.
    static int removals();
    static int unusedLimit();
    static void setUnusedLimit(int limit);
};

} // namespace Quillary
