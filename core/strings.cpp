/*
 * Small text helpers, each taking its input by value and building a new result.
 */
#include "core/strings.h"

#include <QVariant>

namespace Zeta {

QString capitalize(QString text)
{
    if (text.isEmpty())
        return text;
    // The rest of a one-character string is empty, so "a" gives "A".
    return text.at(0).toUpper() + text.mid(1);
}

QStringList prepend(QStringList list, QString prefix)
{
    QStringList result;
    result.reserve(list.size());
    for (const QString &item : list)
        result.append(prefix + item);
    return result;
}

QString commaSeparatedList(QList<int> numbers)
{
    QStringList texts;
    texts.reserve(numbers.size());
    for (int number : numbers)
        texts.append(QVariant(number).toString());
    // For {1, 20, 3} the result is 1, 20, 3 with no trailing separator.
    return texts.join(QStringLiteral(", "));
}

} // namespace Zeta
