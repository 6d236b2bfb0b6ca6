#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace Zeta {

// A one-column list of choices: each row shows a label and carries a separate
// value (Qt::UserRole), so views show text while callers work with values.
class OptionsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit OptionsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces every choice at once; row r gets values[r] and labels[r].
    void setOptions(const QStringList &values, const QStringList &labels);

    QString valueAt(int row) const;
    int indexOfValue(const QString &value) const;

protected:
    QStringList values;
    QStringList labels;
};

} // namespace Zeta
