/*
 * Checks the search proxy's row filter over a three-column standard model whose rows are built so
 * that the pattern 'ab' matches both search columns, only the first, only the second or neither. A
 * model tester watches the proxy during every test for inconsistent signals or indexes. shownNames
 * reads the visible rows through columnValues.
 */
#include "testsandbox.h"

#include "core/searchproxymodel.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>

class TestSearchProxyModel : public QObject
{
    Q_OBJECT

    QStandardItemModel *m_source = nullptr;
    Zeta::SearchProxyModel *m_proxy = nullptr;

    void addRow(const QString &name, const QString &first, const QString &second)
    {
        // Column 0 holds the row's name, which the tests compare, while columns 1 and 2 hold the
        // searched text.
        m_source->appendRow({new QStandardItem(name), new QStandardItem(first), new QStandardItem(second)});
    }

    QStringList shownNames() const
    {
        QStringList names;
        for (const QVariant &value : m_proxy->columnValues(0))
            names.append(value.toString());
        return names;
    }

private slots:
    void init()
    {
        m_source = new QStandardItemModel(0, 3, this);
        addRow(QStringLiteral("both"), QStringLiteral("xABx"), QStringLiteral("ab"));
        addRow(QStringLiteral("first only"), QStringLiteral("ab"), QStringLiteral("cd"));
        addRow(QStringLiteral("second only"), QStringLiteral("cd"), QStringLiteral("aB"));
        // 'a b' has a space and the last column is empty, so 'ab' matches no column of this row.
        addRow(QStringLiteral("neither"), QStringLiteral("a b"), QStringLiteral(""));
        m_proxy = new Zeta::SearchProxyModel(this);
        // Parented to the proxy, so it is deleted together with it in cleanup.
        new QAbstractItemModelTester(m_proxy, QAbstractItemModelTester::FailureReportingMode::QtTest, m_proxy);
        m_proxy->setSourceModel(m_source);
    }
    void cleanup()
    {
        // The proxy is deleted before its source, so it is never left holding a deleted model.
        delete m_proxy;
        delete m_source;
    }

    void constructedCaseInsensitiveAndDynamic()
    {
        QCOMPARE(m_proxy->filterCaseSensitivity(), Qt::CaseInsensitive);
        QVERIFY(m_proxy->dynamicSortFilter());
        QVERIFY(m_proxy->searchColumns().isEmpty());
    }

    void noSearchColumnsKeepsEveryRow()
    {
        m_proxy->setFilterFixedString(QStringLiteral("nothing matches this"));
        QCOMPARE(m_proxy->rowCount(), 4);
        QCOMPARE(m_proxy->columnCount(), 3);
    }

    void emptyPatternKeepsEveryRow()
    {
        m_proxy->setSearchColumns({1, 2});
        m_proxy->setFilterFixedString(QString());
        QCOMPARE(m_proxy->rowCount(), 4);
    }

    // Case is ignored, so 'xABx' and 'aB' both match 'ab'; a row stays only when every listed
    // column matches.
    void everySearchColumnMustMatch()
    {
        m_proxy->setSearchColumns({1, 2});
        m_proxy->setFilterFixedString(QStringLiteral("ab"));
        QCOMPARE(shownNames(), QStringList{QStringLiteral("both")});
        m_proxy->setSearchColumns({1});
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("both"), QStringLiteral("first only")}));
        m_proxy->setSearchColumns({2});
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("both"), QStringLiteral("second only")}));
    }

    void regularExpressionPattern()
    {
        m_proxy->setSearchColumns({0});
        m_proxy->setFilterRegularExpression(QStringLiteral("^(BOTH|neither)$"));
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("both"), QStringLiteral("neither")}));
    }

    void dataChangeRefilters()
    {
        m_proxy->setSearchColumns({1, 2});
        m_proxy->setFilterFixedString(QStringLiteral("ab"));
        // Changing a source cell refilters at once because the proxy is dynamic: 'cab' lets first
        // only match in both columns, and 'gone' drops both.
        m_source->item(1, 2)->setText(QStringLiteral("cab"));
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("both"), QStringLiteral("first only")}));
        m_source->item(0, 1)->setText(QStringLiteral("gone"));
        QCOMPARE(shownNames(), QStringList{QStringLiteral("first only")});
    }

    void indexesToSearchInFollowListOrder()
    {
        m_proxy->setSearchColumns({2, 0});
        // Returns source indexes for the given row in the order the columns were listed, not in
        // column order.
        const QModelIndexList indexes = m_proxy->indexesToSearchIn(3, QModelIndex());
        QCOMPARE(indexes.size(), 2);
        QCOMPARE(indexes.at(0), m_source->index(3, 2));
        QCOMPARE(indexes.at(1), m_source->index(3, 0));
    }

    void columnValuesFollowTheProxyOrder()
    {
        // After a descending sort on column 1, columnValues reads in the proxy's order, so 'xABx'
        // comes first instead of source row order.
        m_proxy->sort(1, Qt::DescendingOrder);
        QCOMPARE(m_proxy->columnValues(1),
                 (QList<QVariant>{QStringLiteral("xABx"), QStringLiteral("cd"), QStringLiteral("ab"),
                                  QStringLiteral("a b")}));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestSearchProxyModel)
#include "tst_searchproxymodel.moc"
