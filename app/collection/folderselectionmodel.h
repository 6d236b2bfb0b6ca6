#pragma once

#include <QAbstractProxyModel>

namespace Quillary {

class Folders;

// The collection chooser: "Installed fonts", then the folders of the folder
// list, then "Select folder...".
class FolderSelectionModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit FolderSelectionModel(QObject *parent = nullptr);
    ~FolderSelectionModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void setSourceModel(QAbstractItemModel *source) override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

    // The chooser row of a listed folder (exact comparison), or -1.
    int rowForFolder(const QString &folder) const;

public slots:
    void force_reset();

private slots:
    void sourceAboutToChange();
    void sourceChanged();

private:
    Folders *folders() const;
    bool isOwnRow(int row) const;
};

} // namespace Quillary
