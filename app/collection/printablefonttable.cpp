#include "app/collection/printablefonttable.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <memory>

namespace Quillary {

namespace {

const char tableOpening[] = "<table border=\"1\" style=\"border: 1pt solid black;\">";
const char tableClosing[] = "</table>";

QString tableHtml(const QStringList &families, const QString &sampleText, int pointSize, const DrawnFamilyOf &drawnFamily)
{
    QString html = QString::fromLatin1(tableOpening);
    for (const QString &family : families)
        html += fontTableRowHtml(family, sampleText.isEmpty() ? family.toHtmlEscaped() : sampleText, pointSize,
                                 drawnFamily ? drawnFamily(family) : QString());
    html += QString::fromLatin1(tableClosing);
    return html;
}

QList<QTextTable *> tablesOf(QTextDocument *document)
{
    QList<QTextTable *> tables;
    const QList<QTextFrame *> frames = document->rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            tables << table;
    }
    return tables;
}

// An empty paragraph, then one table per group of families; every table but
// the first starts a new page.
QTextDocument *documentOfTables(const QList<QStringList> &pages, const QString &sampleText, int pointSize,
                               const DrawnFamilyOf &drawnFamily)
{
    auto *document = new QTextDocument;
    QTextCursor cursor(document->rootFrame()->firstCursorPosition());
    QString html;
    for (const QStringList &families : pages)
        html += tableHtml(families, sampleText, pointSize, drawnFamily);
    cursor.insertBlock();
    cursor.insertHtml(html);
    const QList<QTextTable *> tables = tablesOf(document);
    for (int i = 1; i < tables.size(); ++i) {
        QTextTableFormat format = tables.at(i)->format();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        tables.at(i)->setFormat(format);
    }
    return document;
}

// The screen resolution QTextDocument::print measures its margins in.
qreal sourceDpi(bool vertical)
{
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(vertical ? screen->logicalDotsPerInchY() : screen->logicalDotsPerInchX());
    return 100;
}

// Lays the document out as QTextDocument::print does with a document that has
// no page size: on the printer, in pages of the printer's size, with margins
// of 2 cm. Returns the margin above and below the text of each page.
qreal layOutForPrinter(QTextDocument *document, QPagedPaintDevice *printer)
{
    const int horizontalMargin = int((2 / 2.54) * sourceDpi(false));
    const int verticalMargin = int((2 / 2.54) * sourceDpi(true));
    document->documentLayout()->setPaintDevice(printer);
    QTextFrameFormat format = document->rootFrame()->frameFormat();
    format.setLeftMargin(horizontalMargin);
    format.setRightMargin(horizontalMargin);
    format.setTopMargin(verticalMargin);
    format.setBottomMargin(verticalMargin);
    document->rootFrame()->setFrameFormat(format);
    document->setPageSize(QSizeF(printer->width(), printer->height()));
    // The layout scales the margins from the screen's resolution to the printer's.
    return verticalMargin * printer->logicalDpiY() / sourceDpi(true);
}

// How many of the table's leading rows lie whole inside the text area of the
// page on which the table starts.
int rowsOnFirstPage(QTextDocument *document, QTextTable *table, qreal margin)
{
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const qreal pageHeight = document->pageSize().height();
    const int page = int(layout->frameBoundingRect(table).top() / pageHeight);
    const qreal top = page * pageHeight + margin;
    const qreal bottom = (page + 1) * pageHeight - margin;
    for (int row = 0; row < table->rows(); ++row) {
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            for (QTextBlock block = cell.firstCursorPosition().block();
                 block.isValid() && block.position() <= cell.lastCursorPosition().position(); block = block.next()) {
                const QRectF rect = layout->blockBoundingRect(block);
                if (rect.top() < top || rect.bottom() > bottom)
                    return row;
            }
        }
    }
    return table->rows();
}

} // namespace

QString fontTableRowHtml(const QString &family, const QString &sample, int pointSize, const QString &drawnFamily)
{
    // The sample's cell names the family the font is drawn under. All
    // markers in one pass: a "%1" inside the family or the sample is text,
    // not a place marker.
    const QString drawn = drawnFamily.isEmpty() ? family : drawnFamily;
    return QStringLiteral("<tr><td style=\"font-family:Arial; vertical-align:middle; padding-left:1em;\">%1 </td>"
                          "<td style=\" font-family: %2; font-size:%3pt; padding-left:5px;\">%4</td></tr>")
        .arg(family.toHtmlEscaped(), drawn.toHtmlEscaped(), QString::number(pointSize), sample);
}

QTextDocument *createFontTableDocument(const QStringList &families, const QString &sampleText, int pointSize,
                                       const DrawnFamilyOf &drawnFamily)
{
    return documentOfTables({families}, sampleText, pointSize, drawnFamily);
}

QTextDocument *createFontTableDocument(const QStringList &families, const QString &sampleText, int pointSize,
                                       QPagedPaintDevice *printer, const DrawnFamilyOf &drawnFamily)
{
    // What QTextDocument::print does first to a printer without margins.
    if (printer->pageLayout().margins(QPageLayout::Millimeter).isNull())
        printer->setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);

    // Page by page: a trial document holds the rest of the families in a table
    // that starts a page (the second table of the trial, after one row); the
    // rows that lie whole on that page make the page's table.
    QList<QStringList> pages;
    int first = 0;
    while (first < families.size()) {
        int fitting = 0;
        for (int trial = 32;; trial *= 2) {
            const QStringList rest = families.mid(first, trial);
            const bool startsPage = !pages.isEmpty();
            QList<QStringList> trialPages;
            if (startsPage)
                trialPages << QStringList{families.at(first)};
            trialPages << rest;
            const std::unique_ptr<QTextDocument> document(documentOfTables(trialPages, sampleText, pointSize, drawnFamily));
            const qreal margin = layOutForPrinter(document.get(), printer);
            fitting = rowsOnFirstPage(document.get(), tablesOf(document.get()).last(), margin);
            if (fitting < rest.size() || first + rest.size() >= families.size())
                break;
        }
        // A row taller than a page goes on a page of its own.
        fitting = qMax(fitting, 1);
        pages << families.mid(first, fitting);
        first += fitting;
    }
    if (pages.isEmpty())
        pages << QStringList();
    return documentOfTables(pages, sampleText, pointSize, drawnFamily);
}

} // namespace Quillary
