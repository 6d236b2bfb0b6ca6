#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;
class QTextDocument;

namespace Quillary {

// The name under which a family's font is drawn (Fonts::drawnFamily); none:
// the family's own.
using DrawnFamilyOf = std::function<QString(const QString &family)>;

// One row of the printable font table: the family's name, then the sample set
// in that family (in drawnFamily where given) at pointSize points. The family
// comes from font files and is escaped; the sample is rich text and keeps its
// markup.
QString fontTableRowHtml(const QString &family, const QString &sample, int pointSize,
                         const QString &drawnFamily = QString());

// A new document (owned by the caller) that begins with an empty paragraph and
// holds one table row per family. An empty sampleText shows each family's name.
QTextDocument *createFontTableDocument(const QStringList &families, const QString &sampleText, int pointSize,
                                       const DrawnFamilyOf &drawnFamily = DrawnFamilyOf());

// The same document made for the printer's pages, as QTextDocument::print lays
// out a document without a page size of its own: the table is cut into one
// table per page, each after a page break, so that no row is split across a
// page break (the toolkit splits rows). Only a row taller than a page is.
QTextDocument *createFontTableDocument(const QStringList &families, const QString &sampleText, int pointSize,
                                       QPagedPaintDevice *printer, const DrawnFamilyOf &drawnFamily = DrawnFamilyOf());

} // namespace Quillary
