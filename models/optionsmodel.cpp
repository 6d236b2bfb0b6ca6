#include "models/optionsmodel.h"

namespace Zeta {

OptionsModel::OptionsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int OptionsModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, or views would nest the list in itself.
    return parent.isValid() ? 0 : values.size();
}

int OptionsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant OptionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int row = index.row();
    if (role == Qt::DisplayRole) {
        // A choice may have a value but no label yet.
        if (row < labels.size())
            return labels.at(row);
        return QVariant();
    }
    if (role == Qt::UserRole && row < values.size())
        return values.at(row);
    return QVariant();
}

void OptionsModel::setOptions(const QStringList &newValues, const QStringList &newLabels)
{
    beginResetModel();
    values = newValues;
    labels = newLabels;
    endResetModel();
}

QString OptionsModel::valueAt(int row) const
{
    if (row < 0 || row >= values.size())
        return QString();
    return values.at(row);
}

int OptionsModel::indexOfValue(const QString &value) const
{
    return values.indexOf(value);
}

} // namespace Zeta
