#pragma once

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Quillary {

// The user's font folders: one row per folder, column 0 the number of font
// files counted in it, column 1 its path. A folder added by hand is counted at
// once; the many that the folder search adds are counted in the background.
class Folders : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit Folders(QObject *parent = nullptr);
    ~Folders() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QStringList &folders() const { return m_folders; }
    int indexOf(const QString &folder) const;
    QString folderAt(const QModelIndex &index) const;
    // Replaces the list (without the system font folders) and drops all counts.
    void setFolders(const QStringList &folders);

signals:
    void blankFolderAdded(int row);

public slots:
    void insertFolder(const QString &folder);
    int addFolder(const QString &folder);
    int addFolders(const QStringList &folders);
    int addBlankFolder();
    int removeFolder(int row);
    void clear();
    void removeFoldersWithoutFonts();
    void updateFontCount(int index);
    void updateFontCounts();

private:
    bool isRow(int row) const { return row >= 0 && row < m_folders.size(); }
    // Moves the counts of the rows from row on by delta, so each stays with its
    // folder; with a negative delta the counts of the removed rows go.
    void shiftCounts(int row, int delta);
    // Counts the waiting folders as a long walk of the task pool, one batch at
    // a time.
    void countWaitingFolders();
    // Stores the counts of a finished batch on the rows that still hold those
    // folders without a count.
    void storeCounts(const QStringList &folders, const QList<int> &counts);

    QStringList m_folders;
    QMap<int, int> m_fontCounts;
    QStringList m_waitingForCount;
    QStringList m_counting;
    QFutureWatcher<QList<int>> *m_counter;
};

} // namespace Quillary
