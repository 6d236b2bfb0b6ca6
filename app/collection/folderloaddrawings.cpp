/*
 * Keeps, for one load, a table from each folded family name to the face name that the first noted
 * file gave it, plus the families the database knew when the load began. begin resets both. note
 * fills the table, but only in a folder's load and only from files that bind. of and bind then
 * look families up in that table, so kept and new fonts reuse the names already chosen. bind also
 * flags faces whose family the database knew but the table lacks.
 */
#include "app/collection/folderloaddrawings.h"

#include <QLatin1Char>
#include <QLatin1String>

#include <utility>

namespace Quillary {

QSet<QString> FolderLoadDrawings::knownOf(const QStringList &families)
{
    QSet<QString> known;
    for (QString family : families) {
        // A name such as "Sans [Maker]" becomes "Sans". The " [" must come after the first
        // character (maker > 0), so a name that is only a bracketed tag stays whole.
        const qsizetype maker = family.endsWith(QLatin1Char(']')) ? family.lastIndexOf(QLatin1String(" [")) : -1;
        if (maker > 0)
            family.truncate(maker);
        known.insert(FontDrawing::folded(family));
    }
    return known;
}

void FolderLoadDrawings::begin(bool folder, QSet<QString> known)
{
    drawingApart = folder;
    knownFamilies = std::move(known);
    drawings.clear();
}

void FolderLoadDrawings::note(const FontDrawing &drawing)
{
    if (!drawingApart || !drawing.binds)
        return;
    for (qsizetype i = 0; i < drawing.names.size(); ++i) {
        for (const QString &name : drawing.names.at(i)) {
            // First come wins: a later file of the same family never replaces the name, so the
            // family keeps one face name for the rest of the load.
            if (!drawings.contains(name))
                drawings.insert(name, drawing.faces.value(i));
        }
    }
}

FontDrawing FolderLoadDrawings::of(const FontDrawing &kept, const QString &drawn, bool *bound) const
{
    FontDrawing drawing = kept;
    if (drawing.names.isEmpty()) {
        // A font of the installed fonts' load: one family, drawn as it is.
        drawing.names = {{FontDrawing::folded(drawn)}};
        drawing.faces = {FontDrawing::Name()};
    }
    // Pads the faces with empty names so that each face index below has a slot, even where the
    // kept drawing had fewer faces than names.
    drawing.faces.resize(drawing.names.size());
    *bound = false;
    for (qsizetype i = 0; i < drawing.names.size(); ++i) {
        for (const QString &name : drawing.names.at(i)) {
            const auto named = drawings.constFind(name);
            if (named == drawings.cend())
                continue;
            *bound = true;
            // A family the load draws as it is finds the face's own font.
            if (!named->drawn.isEmpty())
                drawing.faces[i] = *named;
            // Stops at the face's first family that the load knows, even when its drawn name is
            // empty and the face keeps its kept name.
            break;
        }
    }
    return drawing;
}

bool FolderLoadDrawings::bind(FontDrawing *drawing, QList<bool> *clashes) const
{
    bool bound = false;
    *clashes = QList<bool>(drawing->names.size(), false);
    for (qsizetype i = 0; i < drawing->names.size(); ++i) {
        bool faceBound = false;
        for (const QString &name : drawing->names.at(i)) {
            const auto named = drawings.constFind(name);
            if (named != drawings.cend()) {
                // Unlike of, this copies the entry even when its drawn name is empty.
                drawing->faces[i] = *named;
                faceBound = true;
                break;
            }
        }
        // A face clashes only where none of its families was found and at least one of them is
        // known to the database; a bound face never clashes.
        for (const QString &name : drawing->names.at(i))
            (*clashes)[i] = clashes->at(i) || (!faceBound && knownFamilies.contains(name));
        bound = bound || faceBound;
    }
    return bound;
}

} // namespace Quillary
