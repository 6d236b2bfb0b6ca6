#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Quillary {

// How a folder's load draws a font file: each face of it (a collection holds
// several, each of families of its own) under a name, its family's own or a
// renamed copy's (RenamedFontCopies).
//
// A folder's font must draw itself, not another font of its family: Qt's
// database draws one of two fonts of a family and style, and each thread
// keeps drawing a family with the font it found first. So a face whose
// family the database already knows from other bytes is drawn under a name
// of its own (nameApart), after its family, unless the file holds exactly
// the bytes of an installed font of that family, which then draws alike.
//
// Promises: nameApart renames only the faces that clash, each after its own
// family, so that a collection's row draws the face it names; a file of
// exactly an installed font's bytes of its families is drawn as it is and
// binds nothing; renamedCopy writes a copy that Qt can read, or none (logged),
// and the font then enters the database as it is. Which faces clash, and the
// names the load bound them to, the load decides (FolderLoadDrawings).
//
// Value type; its functions hold no state and take no lock.
class FontDrawing
{
public:
    // The name under which a folder's load draws a face: a renamed copy's
    // (drawn, and its ASCII form for the records that cannot hold more), or
    // the family's own (drawn empty).
    struct Name
    {
        QString drawn;
        QString ascii;
    };

    // Each face's family names (folded), in the file's order; empty for a
    // font of the installed fonts' load, which reads no names.
    QList<QStringList> names;
    // The name each of those faces is drawn under.
    QList<Name> faces;
    // False for a file drawn as it is for holding an installed font's bytes:
    // the other files of its families are decided on their own.
    bool binds = true;
    // Where a face is renamed: the family the file's row shows, its first
    // face's first family as fontconfig reads it.
    QString family;

    // The renamed copy's name in the font database: its first renamed face's.
    QString key() const;
    bool renamed() const { return !key().isEmpty(); }

    // Family names compared as the font database compares them.
    static QString folded(const QString &family);
    // A file of these family names (each face's), each face drawn under its
    // family's own name.
    static FontDrawing ofFaces(const QList<QStringList> &faceFamilies);
    // The drawing of a new font of these family names, its faces bound by the
    // load (bound: to one of its other files; clashes: each face whose family
    // the database knows from other bytes): each clashing face under a name
    // of its own, unless the file holds an installed font's bytes of one of
    // its families and none of its faces was bound (drawn as it is then, and
    // binding nothing).
    static FontDrawing nameApart(FontDrawing drawing, const QList<QStringList> &faceFamilies,
                                 const QByteArray &contents, const QList<bool> &clashes, bool bound);
    // A renamed copy of the font (read from path, contents its bytes) in the
    // cache folder, its faces named as the drawing names them; or "" (logged)
    // where it cannot be written: the font then enters the database as it is.
    static QString renamedCopy(const QString &path, const QByteArray &contents, const FontDrawing &drawing);
};

} // namespace Quillary
