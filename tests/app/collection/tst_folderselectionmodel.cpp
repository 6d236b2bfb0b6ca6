/*
 * Checks FolderSelectionModel, a proxy over Folders that frames the folder rows with two rows of
 * its own: "Installed fonts" at row 0 and "Select folder..." after the last folder, so a source of
 * n rows gives n + 2. Column 1 holds the text a combo box shows and column 0 the font count, which
 * the two own rows leave empty. init builds the source, attaches the proxy and puts a
 * QAbstractItemModelTester on the proxy; cleanup tears them down in the reverse order. The tests
 * fix the row mapping both ways, case-sensitive lookup of a folder's row, the flags, and that
 * every change to the folder list reaches the proxy as one model reset.
 */
#include "app/collection/folders.h"
#include "app/collection/folderselectionmodel.h"

#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using Quillary::Folders;
using Quillary::FolderSelectionModel;

class TestFolderSelectionModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Folders> folders;
    std::unique_ptr<FolderSelectionModel> chooser;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Reads the text of a row from column 1, the column a combo box shows.
    QString text(int row) const { return chooser->index(row, 1).data().toString(); }

private slots:
    void init()
    {
        folders = std::make_unique<Folders>();
        chooser = std::make_unique<FolderSelectionModel>();
        chooser->setSourceModel(folders.get());
        // The tester watches the proxy, the model a combo box sees, not the source.
        tester = std::make_unique<QAbstractItemModelTester>(chooser.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        tester.reset();
        // The proxy goes before the source model it reads from.
        chooser.reset();
        folders.reset();
    }

    void emptyList()
    {
        // With no folders there are still the two rows of the proxy's own.
        QCOMPARE(chooser->rowCount(), 2);
        QCOMPARE(chooser->columnCount(), 2);
        QCOMPARE(text(0), QStringLiteral("Installed fonts"));
        QCOMPARE(text(1), QStringLiteral("Select folder..."));
    }

    void rowsAndColumns()
    {
        const QString fonts = QuillaryTest::Sandbox::path(QStringLiteral("fonts-a"));
        QDir().mkpath(fonts);
        QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("DejaVuSerif.ttf")), fonts);
        folders->setFolders({"/first/folder", fonts, "/third"});
        // The counts are taken so that the row of the folder holding one font shows 1.
        folders->updateFontCounts();

        QCOMPARE(chooser->rowCount(), 5);
        QCOMPARE(text(0), QStringLiteral("Installed fonts"));
        QCOMPARE(text(1), QDir::toNativeSeparators(QStringLiteral("/first/folder")));
        QCOMPARE(text(2), QDir::toNativeSeparators(fonts));
        QCOMPARE(text(4), QStringLiteral("Select folder..."));
        // Column 0 is the folder's font count; the chooser's own rows have none.
        QCOMPARE(chooser->index(2, 0).data(), QVariant(1));
        QVERIFY(!chooser->index(0, 0).data().isValid());
        QVERIFY(!chooser->index(4, 0).data().isValid());

        // Proxy row r maps to source row r - 1: proxy row 2 is source row 1, and source row 2
        // comes back as proxy row 3.
        QCOMPARE(chooser->mapToSource(chooser->index(2, 1)), folders->index(1, 1));
        // The two own rows have no source row and map to an invalid index.
        QVERIFY(!chooser->mapToSource(chooser->index(0, 1)).isValid());
        QVERIFY(!chooser->mapToSource(chooser->index(4, 1)).isValid());
        QCOMPARE(chooser->mapFromSource(folders->index(2, 0)), chooser->index(3, 0));
    }

    void rowForFolder()
    {
        folders->setFolders({"/Fonts/One", "/fonts/two"});
        // The answer is the proxy row, one past the source row; the path must match exactly, so
        // "/fonts/one" finds nothing.
        QCOMPARE(chooser->rowForFolder(QStringLiteral("/Fonts/One")), 1);
        QCOMPARE(chooser->rowForFolder(QStringLiteral("/fonts/two")), 2);
        QCOMPARE(chooser->rowForFolder(QStringLiteral("/fonts/one")), -1);
        QCOMPARE(chooser->rowForFolder(QStringLiteral("/elsewhere")), -1);
    }

    void ownRowsStaySelectable()
    {
        folders->setFolders({"/a"});
        // Every cell, the two own rows included, is selectable and enabled, so the combo box
        // offers "Select folder..." like any folder.
        const Qt::ItemFlags enabled = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        for (int row = 0; row < chooser->rowCount(); ++row) {
            for (int column = 0; column < 2; ++column)
                QCOMPARE(chooser->flags(chooser->index(row, column)), enabled);
        }

        // As the chooser widget sees it.
        QComboBox combo;
        combo.setModel(chooser.get());
        combo.setModelColumn(1);
        // One folder and the two own rows: 3 items.
        QCOMPARE(combo.count(), 3);
        QCOMPARE(combo.itemText(2), QStringLiteral("Select folder..."));
        for (int row = 0; row < combo.count(); ++row)
            QVERIFY(combo.model()->index(row, 1).flags() & Qt::ItemIsEnabled);
    }

    void followsTheFolderList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("addFolder") << "addFolder";
        QTest::newRow("insertFolder") << "insertFolder";
        QTest::newRow("addFolders") << "addFolders";
        QTest::newRow("removeFolder") << "removeFolder";
        QTest::newRow("updateFontCount") << "updateFontCount";
        QTest::newRow("setData") << "setData";
        QTest::newRow("clear") << "clear";
        QTest::newRow("setFolders") << "setFolders";
        QTest::newRow("removeFoldersWithoutFonts") << "removeFoldersWithoutFonts";
    }

    void followsTheFolderList()
    {
        QFETCH(QString, change);
        folders->setFolders({"/a", "/b"});
        QSignalSpy resets(chooser.get(), &FolderSelectionModel::modelReset);
        // Each kind of change, whether the source reports it as inserted rows, removed rows,
        // changed data or a reset, must reach the proxy as exactly one model reset.
        if (change == "addFolder")
            folders->addFolder(QStringLiteral("/c"));
        else if (change == "insertFolder")
            folders->insertFolder(QStringLiteral("/c"));
        else if (change == "addFolders")
            folders->addFolders({"/c", "/d"});
        else if (change == "removeFolder")
            folders->removeFolder(0);
        else if (change == "updateFontCount")
            folders->updateFontCount(1);
        else if (change == "setData")
            folders->setData(folders->index(0, 1), QStringLiteral("/z"), Qt::EditRole);
        else if (change == "clear")
            folders->clear();
        else if (change == "setFolders")
            folders->setFolders({"/q"});
        else
            folders->removeFoldersWithoutFonts();
        QCOMPARE(resets.count(), 1);
        // After the reset the proxy again frames the source: two rows more than it, each folder
        // one row lower and "Select folder..." last.
        QCOMPARE(chooser->rowCount(), folders->rowCount() + 2);
        for (int row = 0; row < folders->rowCount(); ++row)
            QCOMPARE(text(row + 1), QDir::toNativeSeparators(folders->folders().at(row)));
        QCOMPARE(text(chooser->rowCount() - 1), QStringLiteral("Select folder..."));
    }

    void forceReset()
    {
        QSignalSpy resets(chooser.get(), &FolderSelectionModel::modelReset);
        // force_reset gives one reset with no change to the source.
        chooser->force_reset();
        QCOMPARE(resets.count(), 1);
    }
};

QUILLARY_TEST_MAIN(TestFolderSelectionModel)
#include "tst_folderselectionmodel.moc"
