#pragma once

#include "app/collection/fontdrawing.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Quillary {

// How the folder load begun last draws each family it met so far, and the
// families the font database knew at its start (the fonts it finds kept
// aside): a load draws each family under the name its first file there
// took, kept or new, so that its styles still match; a new font whose family
// the database knew and the load did not draw yet takes a name of its own.
// The installed fonts' load draws every font as it is (apart() false).
//
// Promises: the first file of a family that the load notes names it for the
// rest of the load; a file that binds nothing (an installed font's bytes,
// FontDrawing::binds) names nothing.
//
// Not thread-safe: ApplicationFonts holds it under its lock.
class FolderLoadDrawings
{
public:
    // The families as the load compares them (folded), from the font
    // database's list, which names a family that several makers give
    // "Family [maker]".
    static QSet<QString> knownOf(const QStringList &families);

    // A new load: a folder's (folder true), or the installed fonts'. known:
    // the families the database knows (knownOf), the window's too.
    void begin(bool folder, QSet<QString> known);
    // True in a folder's load, which draws its fonts apart.
    bool apart() const { return drawingApart; }
    // A font of the load, kept or new: its families are drawn as it draws
    // them, where no earlier file of the load named them.
    void note(const FontDrawing &drawing);
    // A kept font's drawing (kept; drawn: the family it is drawn under, for a font
    // of the installed fonts' load, which has no names) as the load draws its
    // families, each face as the first file of its family that the load met
    // drew it; *bound false where the load drew none of them yet.
    FontDrawing of(const FontDrawing &kept, const QString &drawn, bool *bound) const;
    // A new font's faces (FontDrawing::ofFaces) bound to the load's names of
    // their families; clashes: each face of a family that the database knew
    // and that the load did not draw yet. True where a face was bound.
    bool bind(FontDrawing *drawing, QList<bool> *clashes) const;

private:
    bool drawingApart = false;
    QSet<QString> knownFamilies;
    QHash<QString, FontDrawing::Name> drawings;
};

} // namespace Quillary
