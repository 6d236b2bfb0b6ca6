/*
 * Checks the font-table builder through two entry points: the HTML it produces for one row, and
 * the document it produces for a list of families. Row tests compare the HTML string directly.
 * Document tests find the first table in the document and read back each cell's text and character
 * format. Text and format are read with cursors placed inside each cell, so the checks see what Qt
 * actually rendered rather than the markup that was passed in.
 */
#include "app/collection/printablefonttable.h"

#include "testsandbox.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <memory>

using Quillary::createFontTableDocument;
using Quillary::fontTableRowHtml;

namespace {

// Looks only at the root frame's direct child frames, so a nested table would not be found.
// Returns nullptr when there is no table, which noFamilies relies on.
QTextTable *firstTable(QTextDocument *document)
{
    const QList<QTextFrame *> frames = document->rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        if (auto *table = qobject_cast<QTextTable *>(frame))
            return table;
    }
    return nullptr;
}

QString cellText(QTextTable *table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    // Selects from the cell's first to its last cursor position, so trailing spaces, such as the
    // one after each family label, are part of the result.
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

QTextCharFormat cellFormat(QTextTable *table, int row, int column)
{
    QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
    // A cursor's charFormat is the format of the character before it, so stepping one character in
    // reads the cell's first character instead of the format at the block boundary.
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat();
}

} // namespace

class TestPrintableFontTable : public QObject
{
    Q_OBJECT

private slots:
    void rowHtml()
    {
        // The label cell is set in Arial with a trailing space. The sample cell carries the family
        // and the size in points, and its markup is passed through unescaped.
        QCOMPARE(fontTableRowHtml(QStringLiteral("DejaVu Sans"), QStringLiteral("<b>Sample</b>"), 14),
                 QStringLiteral("<tr><td style=\"font-family:Arial; vertical-align:middle; padding-left:1em;\">DejaVu Sans </td>"
                                "<td style=\" font-family: DejaVu Sans; font-size:14pt; padding-left:5px;\"><b>Sample</b></td></tr>"));
    }

    void placeMarkersInTheTextStayText()
    {
        // Both strings hold arg-style markers, which must come out unchanged while the size still
        // reads 9pt.
        const QString row = fontTableRowHtml(QStringLiteral("Family %2"), QStringLiteral("Sample %1 %3"), 9);
        QVERIFY2(row.contains(QStringLiteral(">Family %2 </td>")), qPrintable(row));
        QVERIFY2(row.contains(QStringLiteral("font-size:9pt;")), qPrintable(row));
        QVERIFY2(row.contains(QStringLiteral(">Sample %1 %3</td>")), qPrintable(row));
    }

    void familyNamesAreEscaped()
    {
        // Markup characters in a family name must be escaped both in the label text and inside the
        // style attribute.
        const QString row = fontTableRowHtml(QStringLiteral("A<b>\"B\"&"), QStringLiteral("x"), 12);
        QVERIFY2(row.contains(QStringLiteral(">A&lt;b&gt;&quot;B&quot;&amp; </td>")), qPrintable(row));
        QVERIFY2(row.contains(QStringLiteral("font-family: A&lt;b&gt;&quot;B&quot;&amp;;")), qPrintable(row));
    }

    void documentTable()
    {
        const QStringList families = {"DejaVu Sans", "Liberation Serif"};
        std::unique_ptr<QTextDocument> document(createFontTableDocument(families, QStringLiteral("<i>Quick</i> fox"), 18));
        // The document has no parent, so the unique_ptr is its only owner and deletes it.
        QVERIFY(document->parent() == nullptr);
        // An empty paragraph above the table.
        QCOMPARE(document->begin().text(), QString());
        QTextTable *table = firstTable(document.get());
        QVERIFY(table);
        QCOMPARE(table->rows(), 2);
        QCOMPARE(table->columns(), 2);
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(cellText(table, row, 0), families.at(row) + QLatin1Char(' '));
            QCOMPARE(cellText(table, row, 1), QStringLiteral("Quick fox"));
            // The sample in each row is read for its font family, its size and the italic set by
            // the <i> markup.
            const QTextCharFormat sample = cellFormat(table, row, 1);
            QCOMPARE(sample.fontFamilies().toStringList().value(0), families.at(row));
            QCOMPARE(sample.fontPointSize(), 18.0);
            // The sample's own markup is rendered.
            QVERIFY(sample.fontItalic());
            QCOMPARE(cellFormat(table, row, 0).fontFamilies().toStringList().value(0), QStringLiteral("Arial"));
        }
    }

    // A family drawn under another name (a folder's font renamed in the font
    // database) keeps its name in the first cell and its own family as the
    // sample where there is no preview text; the sample is set in the drawn
    // name.
    void samplesAreSetInTheDrawnFamily()
    {
        // Gives only DejaVu Sans a different drawn name and leaves every other family as it is.
        const auto drawn = [](const QString &family) {
            return family == QLatin1String("DejaVu Sans") ? QStringLiteral("DejaVu Sans Q0123456789") : family;
        };
        std::unique_ptr<QTextDocument> document(
            createFontTableDocument({"DejaVu Sans", "Cantarell"}, QString(), 11, drawn));
        QTextTable *table = firstTable(document.get());
        QVERIFY(table);
        QCOMPARE(cellText(table, 0, 0), QStringLiteral("DejaVu Sans "));
        // With no preview text, the sample cell shows the listed family name, while its format
        // uses the drawn name.
        QCOMPARE(cellText(table, 0, 1), QStringLiteral("DejaVu Sans"));
        QCOMPARE(cellFormat(table, 0, 1).fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Sans Q0123456789"));
        QCOMPARE(cellFormat(table, 1, 1).fontFamilies().toStringList().value(0), QStringLiteral("Cantarell"));
    }

    void emptySampleShowsTheFamily()
    {
        std::unique_ptr<QTextDocument> document(createFontTableDocument({"Cantarell", "A<i>B"}, QString(), 11));
        QTextTable *table = firstTable(document.get());
        QVERIFY(table);
        QCOMPARE(cellText(table, 0, 1), QStringLiteral("Cantarell"));
        QCOMPARE(cellFormat(table, 0, 1).fontFamilies().toStringList().value(0), QStringLiteral("Cantarell"));
        // A family name holding markup is shown as written, in both cells.
        QCOMPARE(cellText(table, 1, 0), QStringLiteral("A<i>B "));
        QCOMPARE(cellText(table, 1, 1), QStringLiteral("A<i>B"));
        // The family text is not parsed as markup, so the <i> makes nothing italic.
        QVERIFY(!cellFormat(table, 1, 1).fontItalic());
    }

    void noFamilies()
    {
        std::unique_ptr<QTextDocument> document(createFontTableDocument({}, QStringLiteral("x"), 12));
        QVERIFY(!firstTable(document.get()));
        // With no families there is no table, and the document holds only whitespace.
        QCOMPARE(document->toPlainText().trimmed(), QString());
    }
};

QUILLARY_TEST_MAIN(TestPrintableFontTable)
#include "tst_printablefonttable.moc"
