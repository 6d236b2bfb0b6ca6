#pragma once

#include "app/collection/folderselectionmodel.h"
#include "app/collection/fonts.h"
#include "app/ui/fontsview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "modalanswer.h"

#include <QSignalSpy>
#include <QTest>

namespace QuillaryTest {

// Shows a listed folder's fonts as the user does: picking its chooser row.
inline void showFolder(Quillary::MainWindow &window, Quillary::ModelSet *models, const QString &folder)
{
    const int row = models->folderSelection->rowForFolder(folder);
    QVERIFY(row > 0);
    QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
    window.fontCollection->setCurrentIndex(row);
    emit window.fontCollection->activated(row);
    QVERIFY(loaded.wait(60000));
}

// Sets the family's box in the font list, as a click on it does: checked
// (selected, with a preview) or partly checked (marked).
inline void checkFamily(Quillary::MainWindow &window, const QString &family, Qt::CheckState state = Qt::Checked)
{
    QAbstractItemModel *model = window.fontsView->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(Qt::UserRole).toString() == family) {
            QVERIFY(model->setData(index, state, Qt::CheckStateRole));
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no row for %1").arg(family)));
}

// Clicks the install or uninstall button, answers its question with Yes and
// waits for the run to end: the text of the message box shown at its end, ""
// when there was none.
inline QString runAfterYes(QAbstractButton *button, QSignalSpy &ended, int timeoutMs = 20000)
{
    {
        ModalAnswer yes(pressButton(QMessageBox::Yes));
        button->click();
        if (!yes.answered())
            return QStringLiteral("no question asked");
    }
    QString text;
    ModalAnswer ok(pressButton(QMessageBox::Ok, &text));
    if (!ended.wait(timeoutMs))
        return QStringLiteral("the run did not end");
    return text;
}

} // namespace QuillaryTest
