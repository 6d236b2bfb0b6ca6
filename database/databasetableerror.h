#pragma once

#include <exception>
#include <QByteArray>
#include <QString>

namespace Zeta {

// Base of the errors about one table; carries the table name.
// what(): "Error creating database table %1".
// Thrown by pointer; whoever catches it deletes it.
class DatabaseTableError : public std::exception
{
public:
    explicit DatabaseTableError(QString table);
    ~DatabaseTableError() override;
    const char *what() const noexcept override;

    QString table;

private:
    QByteArray m_message;
};

} // namespace Zeta
