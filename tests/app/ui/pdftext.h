#pragma once

#include <QFile>
#include <QList>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace QuillaryTest {

// The text of a printed PDF read back with pdftotext (Debian's poppler-utils).
struct PdfWord
{
    QString text;
    QRectF box;
};

// The pages' plain text, in reading order; empty when pdftotext fails.
inline QStringList pdfPageTexts(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends the last page with a form feed too.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Every page's words with their boxes (in points, y downwards); empty when
// pdftotext fails.
inline QList<QList<PdfWord>> pdfPageWords(const QString &pdf)
{
    const QString boxes = pdf + QStringLiteral(".words.html");
    if (QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                                       QStringLiteral("UTF-8"), pdf, boxes}) != 0)
        return {};
    QFile file(boxes);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QList<PdfWord>> pages;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            pages.append(QList<PdfWord>());
        } else if (xml.name() == QLatin1String("word") && !pages.isEmpty()) {
            const auto at = [&xml](const char *name) { return xml.attributes().value(QLatin1String(name)).toDouble(); };
            const QRectF box(QPointF(at("xMin"), at("yMin")), QPointF(at("xMax"), at("yMax")));
            pages.last().append({xml.readElementText(), box});
        }
    }
    return xml.hasError() ? QList<QList<PdfWord>>() : pages;
}

} // namespace QuillaryTest
