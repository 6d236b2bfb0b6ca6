/*
 * Tests the tag manager dialog and the tag selector popup against one shared model set whose tags
 * live in a sandboxed sqlite file. initTestCase opens the database, starts the tag engine and
 * seeds two tags. The test functions then run in order on the same collection, so each one's row
 * counts depend on what the earlier ones added or removed. The sqlite helper runs the sqlite3
 * command-line tool on the same file. It checks what was really written and adds or drops a
 * trigger outside the application's own connection. cleanupTestCase waits for font loading to end
 * before it deletes the models.
 */
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/modelset.h"
#include "app/ui/tagmanager.h"
#include "app/ui/tagselector.h"
#include "database/database.h"
#include "database/relationalview.h"
#include "models/itemtagsproxy.h"
#include "models/tags.h"
#include "modalanswer.h"
#include "testsandbox.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

class TestTagManager : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and deleted in cleanupTestCase; every test function shares it.
    Quillary::ModelSet *models = nullptr;
    QString databasePath;

    // Tag names as the sqlite3 tool reads them from the file.
    QStringList storedTagNames() const
    {
        return sqlite(QStringLiteral("select name from tags order by id;"));
    }

    // Runs the sqlite3 tool with the file and one statement as arguments and returns its output
    // lines with empty ones dropped. A statement that prints nothing gives an empty list. A
    // timeout of 30 s or a non-zero exit gives the one-entry list "sqlite3 failed", so a
    // comparison with an empty or expected list fails instead of passing.
    QStringList sqlite(const QString &statement) const
    {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {databasePath, statement});
        if (!sqlite.waitForFinished(30000) || sqlite.exitCode() != 0)
            return {QStringLiteral("sqlite3 failed")};
        return QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        databasePath = QuillaryTest::Sandbox::path(QStringLiteral("tags.sqlite3"));
        Zeta::Database::init(databasePath, QString(), QStringLiteral("defaultConnection"));
        Zeta::Tags::initTagEngine();
        models = new Quillary::ModelSet;
        models->tagCollection->append(QStringLiteral("serif"));
        models->tagCollection->append(QStringLiteral("display"));
    }

    void cleanupTestCase()
    {
        // Polls for up to 20 s until the fonts model is no longer loading before deleting the
        // models.
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        delete models;
        // Runs pending deleteLater calls so those objects are destroyed before the test case ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(Quillary::Settings::settingsFilePath());
    }

    void listsAddsAndRemovesTags()
    {
        Quillary::TagManager dialog(models);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tag manager"));
        QCOMPARE(dialog.tagSearchLineEdit->instructionText(), QStringLiteral("Search for tag"));
        QCOMPARE(dialog.addTagButton->toolTip(), QStringLiteral("Add tag"));
        QCOMPARE(dialog.removeTagButton->toolTip(), QStringLiteral("Remove tag"));
        QVERIFY(dialog.addTagButton->text().isEmpty() && !dialog.addTagButton->icon().isNull());
        QVERIFY(dialog.removeTagButton->text().isEmpty() && !dialog.removeTagButton->icon().isNull());
        QCOMPARE(dialog.buttonBox->standardButtons(), QDialogButtonBox::Close);
        QCOMPARE(dialog.verticalLayout->indexOf(dialog.view), 1);
        QCOMPARE(dialog.view->model(), models->tagCollection);
        QCOMPARE(models->tagCollection->rowCount(), 2);
        dialog.show();

        // A new tag opens its editor once the collection has added it.
        dialog.addTagButton->click();
        QCOMPARE(models->tagCollection->rowCount(), 3);
        // The new tag is already in the file, not only in the model.
        QCOMPARE(storedTagNames().size(), 3);
        QLineEdit *editor = nullptr;
        // Polled, because the editor opens only after the collection has added the row. The
        // assignment inside the condition keeps the found editor for the lines below.
        QTRY_VERIFY((editor = dialog.view->viewport()->findChild<QLineEdit *>()) && editor->isVisible());
        // Column 1 holds the tag name, the same column the name lookups below read.
        QCOMPARE(editor->text(), models->tagCollection->index(2, 1).data().toString());
        QTest::keyClick(editor, Qt::Key_Escape);

        // Without a selected row nothing is removed.
        dialog.view->clearSelection();
        dialog.removeTagButton->click();
        QCOMPARE(models->tagCollection->rowCount(), 3);

        // Row 0 is "serif", the first tag seeded in initTestCase, so the file must lose exactly
        // that name.
        dialog.view->selectRow(0);
        dialog.removeTagButton->click();
        QCOMPARE(models->tagCollection->rowCount(), 2);
        QCOMPARE(storedTagNames().size(), 2);
        QVERIFY(!storedTagNames().contains(QStringLiteral("serif")));

        dialog.buttonBox->button(QDialogButtonBox::Close)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    // A tag whose row the database refuses to delete stays, the user is told,
    // and the dialog goes on.
    void failedRemoveIsTold()
    {
        // The row the trigger below will protect.
        models->tagCollection->append(QStringLiteral("kept"));
        // The trigger aborts any delete of the row named "kept". The tool prints nothing on
        // success, hence the empty list.
        QCOMPARE(sqlite(QStringLiteral("create trigger keep_tag before delete on tags when old.name = 'kept' "
                                       "begin select raise(abort, 'kept'); end;")),
                 QStringList());
        Quillary::TagManager dialog(models);
        dialog.show();
        const int rows = models->tagCollection->rowCount();
        int keptRow = -1;
        // Found by name, because earlier test functions changed how many rows there are.
        for (int row = 0; row < rows; ++row) {
            if (models->tagCollection->index(row, 1).data().toString() == QStringLiteral("kept"))
                keptRow = row;
        }
        QVERIFY(keptRow >= 0);
        dialog.view->selectRow(keptRow);
        QString text;
        {
            // Scoped to this block so it answers only a box raised by this one click. It fills
            // text with the box's text, which is checked after the block.
            QuillaryTest::ModalAnswer ok(QuillaryTest::pressButton(QMessageBox::Ok, &text));
            dialog.removeTagButton->click();
            QVERIFY(ok.answered());
            QCOMPARE(ok.windowTitle(), QStringLiteral("The tag could not be removed."));
        }
        QCOMPARE(text, QStringLiteral("The tag could not be removed."));
        QVERIFY(dialog.isVisible());
        // The refused delete left the model unchanged and still matching the file.
        QCOMPARE(models->tagCollection->rowCount(), rows);
        QCOMPARE(models->tagCollection->index(keptRow, 1).data().toString(), QStringLiteral("kept"));
        QVERIFY(storedTagNames().contains(QStringLiteral("kept")));

        // The dialog still removes other tags.
        QCOMPARE(sqlite(QStringLiteral("drop trigger keep_tag;")), QStringList());
        // With the trigger gone, the same row can be removed and the count drops by one.
        dialog.view->selectRow(keptRow);
        dialog.removeTagButton->click();
        QCOMPARE(models->tagCollection->rowCount(), rows - 1);
        QVERIFY(!storedTagNames().contains(QStringLiteral("kept")));
    }

    void selectorListsTheTags()
    {
        QWidget window;
        // Parented to the window, so it is destroyed with it at the end of the function.
        auto *selector = new TagSelector(models->tagCollection, &window);
        QVERIFY(selector->windowFlags() & Qt::Popup);
        QCOMPARE(selector->tagsView->model(), selector->proxy);
        QCOMPARE(static_cast<QObject *>(selector->proxy)->parent(), models->tagCollection);
        QCOMPARE(selector->tagsView->model()->rowCount(), models->tagCollection->rowCount());
        QCOMPARE(selector->applyButton->text(), QStringLiteral("Apply"));
        QCOMPARE(selector->tagsForLabel->text(), QStringLiteral("Labels for"));
        QCOMPARE(selector->searchLineEdit->instructionText(), QStringLiteral("Search"));
        QCOMPARE(selector->newTagButton->text(), QStringLiteral("Create new"));
        QCOMPARE(selector->manageTagsButton->text(), QStringLiteral("Manage"));
        QCOMPARE(selector->windowModality(), Qt::ApplicationModal);

        models->tagCollection->append(QStringLiteral("script"));
        // The proxy follows its source, so a tag appended to the collection shows in the selector
        // too.
        QCOMPARE(selector->tagsView->model()->rowCount(), models->tagCollection->rowCount());

        // A popup closes when the user clicks outside it.
        window.show();
        selector->show();
        QVERIFY(QTest::qWaitForWindowExposed(selector));
        // The point lies 20 pixels above and left of the selector's corner, so the click lands
        // outside the popup.
        QTest::mouseClick(selector, Qt::LeftButton, {}, QPoint(-20, -20));
        QTRY_VERIFY(!selector->isVisible());
    }
};

QUILLARY_TEST_MAIN(TestTagManager)
#include "tst_tagmanager.moc"
