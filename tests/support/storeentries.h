#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace QuillaryTest {

// Adds entries to a section of the sandbox's profile store, written straight
// to its file as an earlier version of the program or another tool left them:
// none of the checks that the program's writes make (one entry per file,
// entries of files gone from the fonts folder dropped) is applied. A key
// given twice keeps its last value. False when the store could not be written.
bool writeStoreEntries(const QString &section, const QList<QPair<QString, QString>> &entries);

} // namespace QuillaryTest
