#pragma once

#include <exception>
#include <QByteArray>
#include <QSqlQuery>

namespace Zeta {

// A statement failed; carries the query with its statement and error (pass it with std::move).
// what(): "SQL Error %1, Executing query %2".
// Thrown by pointer; whoever catches it deletes it.
class SqlQueryError : public std::exception
{
public:
    explicit SqlQueryError(QSqlQuery query);
    ~SqlQueryError() override;
    const char *what() const noexcept override;

    QSqlQuery query;

private:
    QByteArray m_message;
};

} // namespace Zeta
