#pragma once

#include "database/databasefileerror.h"
#include <QByteArray>
#include <QString>

namespace Zeta {

// The database could not be opened while its schema script ran.
// what(): "Error creating database %1".
// Thrown by pointer; whoever catches it deletes it.
class ErrorCreatingDatabase : public DatabaseFileError
{
public:
    explicit ErrorCreatingDatabase(QString path);
    ~ErrorCreatingDatabase() override;
    const char *what() const noexcept override;

private:
    QByteArray m_message;
};

} // namespace Zeta
