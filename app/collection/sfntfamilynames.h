#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Quillary {

// The family names of a TrueType/OpenType font (or of every font of a
// TrueType collection) as fontconfig reads them: the family, typographic
// family and WWS family records (name ids 1, 16 and 21) of the "name" table.
// Fontconfig gives Qt each of them as a family of the file.
class SfntFamilyNames
{
public:
    SfntFamilyNames() = delete;

    // Every family name of the file that can be decoded (Unicode and Windows
    // records as UTF-16, Macintosh Roman records), each once, in file order;
    // empty when the data is no sfnt font or collection, or is malformed.
    static QStringList of(const QByteArray &data);
    // The same for each font of the file apart, in the file's order (one
    // list for a font that is no collection); empty as above.
    static QList<QStringList> ofFaces(const QByteArray &data);

    // A copy of the font whose every family record, in every face, platform,
    // encoding and language, names `family` instead; the style records and
    // every other table stay, so that weight, slant and width match as
    // before. Where a record's encoding cannot hold the name (a Macintosh or
    // legacy record and a name beyond ASCII), it takes `asciiFamily`. Empty
    // when the data is no sfnt font or collection, or is malformed.
    static QByteArray renamed(const QByteArray &data, const QString &family, const QString &asciiFamily);
    // The same with a name for each font of a collection, in the file's
    // order (family, ASCII family): each face's family records name its own,
    // so that every face stays selectable by a family; a face whose family
    // is empty keeps its records. Empty also where the list does not hold
    // one name for each font.
    static QByteArray renamed(const QByteArray &data, const QList<QPair<QString, QString>> &faceFamilies);
};

} // namespace Quillary
