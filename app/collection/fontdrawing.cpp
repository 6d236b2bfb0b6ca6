#include "app/collection/fontdrawing.h"

#include "app/collection/filesteps.h"
#include "app/collection/renamedfontcopies.h"
#include "app/collection/sfntfamilynames.h"
#include "std/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QPair>

#include <fontconfig/fontconfig.h>

namespace Quillary {

namespace {

// True where an installed font that fontconfig lists under one of the
// families holds exactly these bytes (the installed copy of a folder's font):
// the file then draws as that one does. Only files of the same size are read.
bool listedAlike(const QStringList &families, const QByteArray &contents)
{
    bool alike = false;
    for (const QString &family : families) {
        FcPattern *pattern = FcPatternCreate();
        FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
        FcFontSet *listed = nullptr;
        if (pattern && objects) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
            // The installed fonts only: an application font's file may have
            // changed since it was added.
            // Held while listed: the window may make fontconfig load its
            // configuration anew meanwhile.
            FcConfig *config = FcConfigReference(nullptr);
            FcFontSet *installed = config ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
            if (installed)
                listed = FcFontSetList(config, &installed, 1, pattern, objects);
            if (config)
                FcConfigDestroy(config);
        }
        for (int i = 0; listed && i < listed->nfont && !alike; ++i) {
            FcChar8 *file = nullptr;
            if (FcPatternGetString(listed->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            alike = FileSteps::holdsExactly(QFile::decodeName(reinterpret_cast<const char *>(file)), contents, true);
        }
        if (listed)
            FcFontSetDestroy(listed);
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
        if (alike)
            return true;
    }
    return false;
}

} // namespace

QString FontDrawing::key() const
{
    for (const Name &face : faces) {
        if (!face.drawn.isEmpty())
            return face.drawn;
    }
    return QString();
}

QString FontDrawing::folded(const QString &family)
{
    return family.toCaseFolded();
}

FontDrawing FontDrawing::ofFaces(const QList<QStringList> &faceFamilies)
{
    FontDrawing drawing;
    for (const QStringList &families : faceFamilies) {
        QStringList names;
        for (const QString &family : families)
            names << folded(family);
        drawing.names << names;
    }
    drawing.faces.resize(drawing.names.size());
    return drawing;
}

FontDrawing FontDrawing::nameApart(FontDrawing drawing, const QList<QStringList> &faceFamilies,
                                   const QByteArray &contents, const QList<bool> &clashes, bool bound)
{
    const bool clash = clashes.contains(true);
    QStringList fileFamilies;
    for (const QStringList &families : faceFamilies) {
        for (const QString &family : families) {
            if (!fileFamilies.contains(family))
                fileFamilies << family;
        }
    }
    // The same bytes as an installed font of the family draw alike: no copy,
    // and the family's other files are still decided on their own.
    if (!clash && !drawing.renamed())
        return drawing;
    if (!bound && listedAlike(fileFamilies, contents)) {
        drawing.binds = false;
        return drawing;
    }
    // The family each face's row would show; the name Qt would list first.
    const QStringList first = RenamedFontCopies::firstFamiliesOf(contents, int(drawing.names.size()));
    drawing.family = first.value(0).isEmpty() ? fileFamilies.value(0) : first.value(0);
    for (qsizetype i = 0; i < drawing.names.size(); ++i) {
        if (!clashes.at(i))
            continue;
        const QString family = first.value(i).isEmpty() ? faceFamilies.at(i).value(0) : first.value(i);
        if (!family.isEmpty())
            drawing.faces[i] = Name{RenamedFontCopies::familyFor(family, contents),
                                    RenamedFontCopies::asciiFamilyFor(family, contents)};
    }
    return drawing;
}

QString FontDrawing::renamedCopy(const QString &path, const QByteArray &contents, const FontDrawing &drawing)
{
    QByteArray copy;
    if (drawing.faces.size() == 1) {
        // Every face alike where the faces were not told apart (the
        // installed fonts' load reads no names).
        copy = SfntFamilyNames::renamed(contents, drawing.faces.first().drawn, drawing.faces.first().ascii);
    } else {
        QList<QPair<QString, QString>> names;
        for (const Name &face : drawing.faces)
            names << qMakePair(face.drawn, face.ascii);
        copy = SfntFamilyNames::renamed(contents, names);
    }
    if (copy.isEmpty())
        return QString();
    QString error;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString kept = RenamedFontCopies::keep(copy, suffix.isEmpty() ? QStringLiteral("font") : suffix, &error);
    if (kept.isEmpty()) {
        Logger::instance() << "Font " << QFile::encodeName(path).constData() << " added as it is: no renamed copy in "
                           << QFile::encodeName(RenamedFontCopies::folder()).constData() << " (" << error.toStdString()
                           << "); its previews may draw another font of its family" << std::endl;
    }
    return kept;
}

} // namespace Quillary
