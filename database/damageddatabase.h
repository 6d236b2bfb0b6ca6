#pragma once

#include "database/databasefileerror.h"
#include <QByteArray>
#include <QString>

namespace Zeta {

// SQLite's check of the database file found damage.
// what(): "database disk image is malformed: %1", with the check's first finding.
// Thrown by pointer; whoever catches it deletes it.
class DamagedDatabase : public DatabaseFileError
{
public:
    DamagedDatabase(QString path, QString finding);
    ~DamagedDatabase() override;
    const char *what() const noexcept override;

    QString finding;

private:
    QByteArray m_message;
};

} // namespace Zeta
