#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QString>

namespace Quillary {

// The font list as the main window shows it: the families of the font table
// model whose name contains the search text (any letter case), optionally only
// the selected and marked ones, a hundred rows at a time followed by a "more"
// row that stands for the rest.
class FontFilter : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit FontFilter(QObject *parent = nullptr);
    ~FontFilter() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setSourceModel(QAbstractItemModel *model) override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    virtual bool acceptsSourceRow(int source_row);
    void refilter();

    bool isMoreRow(const QModelIndex &index) const;
    QModelIndex moreRowIndex() const;
    void showMore();

    bool onlySelected() const { return m_onlySelected; }
    int shownFontCount() const { return m_shownFontCount; }
    const QString &searchText() const { return m_searchText; }
    int matchCount() const { return m_matchCount; }
    const QList<int> &acceptedRows() const { return m_acceptedRows; }

    static constexpr int pageSize = 100;

signals:
    void searchResultsChanged(int result_count);

public slots:
    void showOnlySelected(int state);
    void resetShownFontCount();
    void setFilterFixedString(const QString &search_text);
    void invalidate();

private slots:
    void sourceAboutToBeReset();
    void sourceReset();
    void forwardDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

private:
    void connectSource();
    void disconnectSource();

    int m_matchCount = 0;
    bool m_onlySelected = false;
    int m_shownFontCount = pageSize;
    QString m_searchText;
    QList<int> m_acceptedRows;
    int m_filterRole = Qt::UserRole;
    // True between the source's announcement of a reset and its end: this
    // model's own reset then spans the source's.
    bool m_inSourceReset = false;
    // While showMore turns the more row into a family: no more row yet.
    bool m_moreRowHeldBack = false;
};

} // namespace Quillary
