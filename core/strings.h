#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Zeta {

// The first character in upper case, the rest unchanged; "" stays "".
QString capitalize(QString text);
// A new list with the prefix in front of every element, in order.
QStringList prepend(QStringList list, QString prefix);
// The numbers joined with ", "; "" for an empty list.
QString commaSeparatedList(QList<int> numbers);

} // namespace Zeta
