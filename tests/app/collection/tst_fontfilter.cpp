/*
 * Tests the paging proxy that shows a family list 100 rows at a time, plus one extra "more" row
 * standing for the rest. One shared Fonts model, loaded in initTestCase from every Debian font,
 * serves the tests that need real families. Synthetic lists from familyList serve the exact paging
 * counts. Each test gets a fresh FontFilter watched by a QAbstractItemModelTester. Selections and
 * marks made on the shared model must be undone, or they carry into the next test.
 */
#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "core/taskpool.h"

#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

using Quillary::FontFilter;
using Quillary::Fonts;

class TestFontFilter : public QObject
{
    Q_OBJECT

private:
    // Every Debian font, loaded once: the real families of this machine.
    std::unique_ptr<Fonts> fonts;
    std::unique_ptr<FontFilter> filter;
    // Checks the proxy's model rules after each change it emits; cleanup destroys it before the
    // filter it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Families exist only under Qt::UserRole, the role the filter and shownFamilies read; count 3
    // yields "Family 0" to "Family 2".
    static std::unique_ptr<QStandardItemModel> familyList(int count)
    {
        auto list = std::make_unique<QStandardItemModel>(count, 1);
        for (int row = 0; row < count; ++row)
            list->setData(list->index(row, 0), QStringLiteral("Family %1").arg(row), Qt::UserRole);
        return list;
    }

    // The expected number of matches for a fixed-string search, counted with the same
    // case-insensitive rule the filter applies.
    int familiesContaining(const QString &text) const
    {
        int count = 0;
        for (const QString &family : fonts->families())
            count += family.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        return count;
    }

    QStringList shownFamilies() const
    {
        QStringList shown;
        for (int row = 0; row < filter->rowCount(); ++row) {
            // The more row carries no UserRole, so it is skipped rather than read as an empty
            // family.
            if (!filter->isMoreRow(filter->index(row, 0)))
                shown << filter->index(row, 0).data(Qt::UserRole).toString();
        }
        return shown;
    }

private slots:
    void initTestCase()
    {
        const QString folder = QuillaryTest::Sandbox::path(QStringLiteral("all"));
        QDir().mkpath(folder);
        for (const QString &file : QuillaryTest::debianFonts())
            QFile::link(file, folder + QLatin1Char('/') + QFileInfo(file).fileName());
        fonts = std::make_unique<Fonts>();
        QSignalSpy done(fonts.get(), &Fonts::loadingFontsComplete);
        fonts->setFolder(folder);
        QVERIFY(done.wait(120000));
        // More than 150 families guarantees a full page of 100, a more row, and hidden rows beyond
        // it.
        QVERIFY2(fonts->rowCount() > 150, "the Debian font packages are missing");
    }

    void init()
    {
        // The shared model keeps its selection across tests, so each test starts with none.
        fonts->clearSelection();
        filter = std::make_unique<FontFilter>();
        tester = std::make_unique<QAbstractItemModelTester>(filter.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        tester.reset();
        filter.reset();
    }

    void cleanupTestCase()
    {
        // Pool tasks may still touch the model, so they finish before it is destroyed.
        Zeta::TaskPool::instance()->waitForDone();
        fonts.reset();
        QFile::remove(Quillary::Settings::settingsFilePath());
    }

    // Worked case "250": 100 families plus the more row give 101 rows; one click gives 201; the
    // next shows all 250 with no more row; the last click changes nothing. Case "101": the more
    // row becomes Family 100, so the count stays 101.
    void paging_data()
    {
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QList<int>>("rowsPerClick"); // rowCount at start and after each showMore
        QTest::newRow("none") << 0 << QList<int>{0, 0};
        QTest::newRow("99") << 99 << QList<int>{99, 99};
        QTest::newRow("100") << 100 << QList<int>{100, 100};
        QTest::newRow("101") << 101 << QList<int>{101, 101, 101};
        QTest::newRow("200") << 200 << QList<int>{101, 200, 200};
        QTest::newRow("250") << 250 << QList<int>{101, 201, 250, 250};
    }

    void paging()
    {
        QFETCH(int, accepted);
        QFETCH(QList<int>, rowsPerClick);
        auto list = familyList(accepted);
        filter->setSourceModel(list.get());
        QCOMPARE(filter->columnCount(), 1);

        for (int click = 0; click < rowsPerClick.size(); ++click) {
            const int rows = filter->rowCount();
            QCOMPARE(rows, rowsPerClick.at(click));
            const int shown = filter->shownFontCount();
            const bool hasMore = shown < accepted;
            QCOMPARE(filter->moreRowIndex().isValid(), hasMore);
            for (int row = 0; row < rows; ++row) {
                const QModelIndex index = filter->index(row, 0);
                QCOMPARE(filter->isMoreRow(index), hasMore && row == rows - 1);
                // The more row stands for the first family it hides.
                QCOMPARE(filter->mapToSource(index).row(), row);
            }
            if (hasMore)
                QCOMPARE(filter->moreRowIndex().row(), rows - 1);

            // Spies are made per click, so their counts cover only this showMore.
            QSignalSpy inserted(filter.get(), &FontFilter::rowsInserted);
            QSignalSpy changed(filter.get(), &FontFilter::dataChanged);
            filter->showMore();
            // With everything shown, showMore must emit nothing and leave the count alone.
            if (!hasMore) {
                QCOMPARE(inserted.count(), 0);
                QCOMPARE(changed.count(), 0);
                QCOMPARE(filter->shownFontCount(), shown);
                continue;
            }
            // The old more row now shows a family; rows behind it are announced.
            QCOMPARE(changed.count(), 1);
            // The first dataChanged argument is the old more row, which sat at index shown.
            QCOMPARE(changed.at(0).at(0).toModelIndex().row(), shown);
            QCOMPARE(filter->index(shown, 0).data(Qt::UserRole).toString(), QStringLiteral("Family %1").arg(shown));
            const int newRows = filter->rowCount();
            // For 250 accepted, the first click has shown=100 and newRows=201, so rows 101 to 200
            // are inserted; 200 is the new more row.
            if (newRows > shown + 1) {
                QCOMPARE(inserted.count(), 1);
                QCOMPARE(inserted.at(0).at(1).toInt(), shown + 1);
                QCOMPARE(inserted.at(0).at(2).toInt(), newRows - 1);
            } else {
                QCOMPARE(inserted.count(), 0);
            }
        }
        // The list is destroyed when this test ends, before the filter, so the filter must let go
        // of it first.
        filter->setSourceModel(nullptr);
    }

    void moreRowAnswersOnlyTheBackground()
    {
        filter->setSourceModel(fonts.get());
        const QModelIndex more = filter->moreRowIndex();
        QVERIFY(more.isValid());
        // Row 100 follows from the page size of 100 on a source with more than 150 families.
        QCOMPARE(more.row(), 100);
        QCOMPARE(filter->data(more, Qt::BackgroundRole).value<QBrush>().color(), QColor(190, 210, 255));
        // The more row answers no role except the background, so views draw no text, check box or
        // tooltip for it.
        for (int role : {int(Qt::DisplayRole), int(Qt::CheckStateRole), int(Qt::UserRole), int(Qt::ToolTipRole)})
            QVERIFY(!filter->data(more, role).isValid());
        QVERIFY(!filter->data(filter->index(0, 0), Qt::BackgroundRole).isValid());
        QCOMPARE(filter->flags(more), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // A family beyond the page maps past the shown rows.
        const QModelIndex hidden = filter->mapFromSource(fonts->index(fonts->rowCount() - 1, 0));
        QCOMPARE(hidden.row(), fonts->rowCount() - 1);
        // mapFromSource keeps the source's row number even for a family past the page, so the row
        // can exceed rowCount.
        QVERIFY(hidden.row() >= filter->rowCount());
    }

    void searchIgnoresLetterCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << QStringLiteral("sans");
        QTest::newRow("capitals") << QStringLiteral("SANS");
        QTest::newRow("mixed") << QStringLiteral("DeJaVu");
        QTest::newRow("nothing") << QStringLiteral("no such family");
    }

    void searchIgnoresLetterCase()
    {
        QFETCH(QString, text);
        filter->setSourceModel(fonts.get());
        QSignalSpy results(filter.get(), &FontFilter::searchResultsChanged);
        filter->setFilterFixedString(text);
        const int expected = familiesContaining(text);
        // One search emits exactly one searchResultsChanged, carrying the match count.
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.at(0).at(0).toInt(), expected);
        QCOMPARE(filter->acceptedRows().size(), expected);
        // More than 100 matches still shows only one page plus the more row.
        QCOMPARE(filter->rowCount(), expected > 100 ? 101 : expected);
        for (const QString &family : shownFamilies())
            QVERIFY2(family.contains(text, Qt::CaseInsensitive), qPrintable(family));

        filter->setFilterFixedString(QString());
        // -1 reports that no search is active, and all source rows are accepted again.
        QCOMPARE(results.last().at(0).toInt(), -1);
        QCOMPARE(filter->acceptedRows().size(), fonts->rowCount());
    }

    void onlySelectedWithSearch()
    {
        filter->setSourceModel(fonts.get());
        QSignalSpy results(filter.get(), &FontFilter::searchResultsChanged);
        filter->showOnlySelected(Qt::Checked);
        QVERIFY(filter->onlySelected());
        // With only-selected on and nothing selected, no row shows; no search text gives -1.
        QCOMPARE(filter->rowCount(), 0);
        QCOMPARE(results.last().at(0).toInt(), -1);

        const QStringList families = fonts->families();
        const int liberation = families.indexOf(QStringLiteral("Liberation Sans"));
        const int dejavu = families.indexOf(QStringLiteral("DejaVu Serif"));
        const int cantarell = families.indexOf(QStringLiteral("Cantarell"));
        QVERIFY(liberation >= 0 && dejavu >= 0 && cantarell >= 0);
        fonts->selectRow(liberation);
        fonts->markRow(dejavu, false);
        fonts->selectRow(cantarell);

        filter->setFilterFixedString(QStringLiteral("s"));
        // The reported count covers every family matching "s", not only the selected ones.
        QCOMPARE(results.last().at(0).toInt(), familiesContaining(QStringLiteral("s")));
        QStringList shown = shownFamilies();
        shown.sort();
        // Marked DejaVu Serif counts as selected here; Cantarell is selected but has no "s".
        QCOMPARE(shown, QStringList({"DejaVu Serif", "Liberation Sans"}));

        filter->showOnlySelected(Qt::Unchecked);
        QCOMPARE(filter->acceptedRows().size(), familiesContaining(QStringLiteral("s")));
    }

    void sourceResetReturnsToTheFirstPage()
    {
        filter->setSourceModel(fonts.get());
        filter->setFilterFixedString(QStringLiteral("o"));
        const int matching = familiesContaining(QStringLiteral("o"));
        // Over 100 matches are needed so the three clicks have pages to add; the shown count then
        // equals matching.
        QVERIFY(matching > 100);
        filter->showMore();
        filter->showMore();
        filter->showMore();
        QCOMPARE(filter->rowCount(), matching);

        QSignalSpy results(filter.get(), &FontFilter::searchResultsChanged);
        QSignalSpy resets(filter.get(), &FontFilter::modelReset);
        // markAll resets the source model, and the filter answers with one reset and one result
        // notice.
        fonts->markAll();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.at(0).at(0).toInt(), matching);
        QCOMPARE(filter->shownFontCount(), 100);
        // After the reset the filter is back to a single page plus the more row, and it keeps the
        // search text.
        QCOMPARE(filter->rowCount(), 101);
        QCOMPARE(filter->searchText(), QStringLiteral("o"));

        // A new search text also starts at the first page; the only-selected switch keeps the page.
        filter->showMore();
        const int shown = filter->shownFontCount();
        QVERIFY(shown > 100);
        filter->showOnlySelected(Qt::Checked);
        // Switching only-selected keeps the page reached.
        QCOMPARE(filter->shownFontCount(), shown);
        filter->setFilterFixedString(QStringLiteral("O"));
        // A new search text, even one differing only in case, starts the first page again.
        QCOMPARE(filter->shownFontCount(), 100);
        // Marks are removed because the model is shared with later tests.
        fonts->clearMarks();
    }

    void checkBoxesAndPreviewTextReachTheView()
    {
        filter->setSourceModel(fonts.get());
        QSignalSpy changed(filter.get(), &FontFilter::dataChanged);

        // Checking through the list toggles the family's row.
        const QModelIndex third = filter->index(2, 0);
        QVERIFY(filter->setData(third, Qt::Checked, Qt::CheckStateRole));
        // Checking through the proxy selects the source's row 2, since the page's rows map one to
        // one.
        QCOMPARE(fonts->selectedRows(), QList<int>({2}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), third);
        QCOMPARE(third.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        fonts->unselectRow(2, false);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(third.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // A family beyond the shown page changes no shown row.
        fonts->markRow(fonts->rowCount() - 1, false);
        // A change to a row past the page produces no dataChanged on the proxy.
        QCOMPARE(changed.count(), 2);
        fonts->unmarkRow(fonts->rowCount() - 1);

        // The preview text changes every shown row, not the more row.
        changed.clear();
        fonts->setPreviewText(QStringLiteral("Quick"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        // One notice covering the shown rows 0 to 99 only, never the more row at 100.
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 99);
        fonts->setPreviewText(QString());
    }

    void emptySourceAndNoSource()
    {
        QCOMPARE(filter->rowCount(), 0);
        // With no source there are no columns either, and showMore must be harmless.
        QCOMPARE(filter->columnCount(), 0);
        QVERIFY(!filter->moreRowIndex().isValid());
        filter->showMore();
        Fonts empty;
        QSignalSpy results(filter.get(), &FontFilter::searchResultsChanged);
        filter->setSourceModel(&empty);
        QCOMPARE(results.count(), 1);
        // An empty source with no search text still reports once, with -1.
        QCOMPARE(results.at(0).at(0).toInt(), -1);
        QCOMPARE(filter->rowCount(), 0);
        // The filter is detached before the local empty model is destroyed.
        filter->setSourceModel(nullptr);
    }
};

QUILLARY_TEST_MAIN(TestFontFilter)
#include "tst_fontfilter.moc"
