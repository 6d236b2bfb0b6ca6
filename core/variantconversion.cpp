/*
 * Converts sizes and rectangles between their Qt types and comma-separated text. Text sources are
 * parsed into the requested type, and typed sources become text only when text is the target.
 * Parsing reads each position on its own, so missing or unreadable positions become zero instead
 * of failing.
 */
#include "core/variantconversion.h"

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace Zeta {

namespace {

// The piece at a position, "" past the end, so short texts read as 0.
QString piece(const QStringList &pieces, int position)
{
    return position < pieces.size() ? pieces.at(position) : QString();
}

int intPiece(const QStringList &pieces, int position)
{
    // A failed base-10 read gives 0, so "12,x" read as a QSize yields 12 by 0.
    return piece(pieces, position).toInt(nullptr, 10);
}

double floatPiece(const QStringList &pieces, int position)
{
    // Read at float precision, then widened to double.
    return static_cast<double>(piece(pieces, position).toFloat());
}

QString number(double value)
{
    // Six significant digits: 2.5 gives 2.5 and 1234567.0 gives 1.23457e+06.
    return QString::number(value, 'g', 6);
}

QVariant fromText(const QString &text, int targetType)
{
    // Empty parts are kept so positions stay aligned: ",5" read as a QSize gives width 0 and
    // height 5.
    const QStringList pieces = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    switch (targetType) {
    case QMetaType::QSize:
        return QSize(intPiece(pieces, 0), intPiece(pieces, 1));
    case QMetaType::QSizeF:
        return QSizeF(floatPiece(pieces, 0), floatPiece(pieces, 1));
    case QMetaType::QRect:
        return QRect(intPiece(pieces, 0), intPiece(pieces, 1), intPiece(pieces, 2), intPiece(pieces, 3));
    case QMetaType::QRectF:
        return QRectF(floatPiece(pieces, 0), floatPiece(pieces, 1), floatPiece(pieces, 2), floatPiece(pieces, 3));
    default:
        // Any other target returns the original text as a string variant.
        return text;
    }
}

} // namespace

QVariant convertVariant(const QVariant &value, int targetType)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return fromText(value.toString(), targetType);
    // A typed value requested as a non-text type passes through untouched.
    if (targetType != QMetaType::QString)
        return value;
    switch (type) {
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("%1,%2").arg(size.width()).arg(size.height());
    }
    case QMetaType::QSizeF: {
        const QSizeF size = value.toSizeF();
        return QStringLiteral("%1,%2").arg(number(size.width()), number(size.height()));
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QStringLiteral("%1,%2,%3,%4").arg(rect.left()).arg(rect.top()).arg(rect.width()).arg(rect.height());
    }
    case QMetaType::QRectF: {
        const QRectF rect = value.toRectF();
        return QStringLiteral("%1,%2,%3,%4")
            .arg(number(rect.left()), number(rect.top()), number(rect.width()), number(rect.height()));
    }
    default:
        // Other types requested as text come back in their own type, not as text.
        return value;
    }
}

} // namespace Zeta
