#pragma once

#include "database/databasetableerror.h"
#include <QByteArray>
#include <QString>

namespace Zeta {

// An object's table does not exist.
// what(): "Missing database table %1".
// Thrown by pointer; whoever catches it deletes it.
class MissingDatabaseTable : public DatabaseTableError
{
public:
    explicit MissingDatabaseTable(QString table);
    ~MissingDatabaseTable() override;
    const char *what() const noexcept override;

private:
    QByteArray m_message;
};

} // namespace Zeta
