#pragma once

#include "database/databasefileerror.h"
#include <QByteArray>
#include <QString>

namespace Zeta {

// The database connection did not open.
// what(): "Error opening database %1".
// Thrown by pointer; whoever catches it deletes it.
class ErrorOpeningDatabase : public DatabaseFileError
{
public:
    explicit ErrorOpeningDatabase(QString path);
    ~ErrorOpeningDatabase() override;
    const char *what() const noexcept override;

private:
    QByteArray m_message;
};

} // namespace Zeta
