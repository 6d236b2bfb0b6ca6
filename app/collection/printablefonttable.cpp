#include "app/collection/printablefonttable.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace Quillary {

namespace {

const char rowTemplate[] =
    "<tr><td style=\"font-family:Arial; vertical-align:middle; padding-left:1em;\">%1 </td>"
    "<td style=\" font-family: %1; font-size:%3pt; padding-left:5px;\">%2</td></tr>";

const char tableOpening[] = "<table border=\"1\" style=\"border: 1pt solid black;\">";
const char tableClosing[] = "</table>";

} // namespace

QString fontTableRowHtml(const QString &family, const QString &sample, int pointSize)
{
    // All three markers in one pass: a "%1" inside the family or the sample
    // is text, not a place marker.
    return QString::fromLatin1(rowTemplate).arg(family.toHtmlEscaped(), sample, QString::number(pointSize));
}

QTextDocument *createFontTableDocument(const QStringList &families, const QString &sampleText, int pointSize)
{
    auto *document = new QTextDocument;
    QTextCursor cursor(document->rootFrame()->firstCursorPosition());

    QString html = QString::fromLatin1(tableOpening);
    for (const QString &family : families)
        html += fontTableRowHtml(family, sampleText.isEmpty() ? family.toHtmlEscaped() : sampleText, pointSize);
    html += QString::fromLatin1(tableClosing);

    cursor.insertBlock();
    cursor.insertHtml(html);
    return document;
}

} // namespace Quillary
