#pragma once

#include <exception>
#include <QByteArray>

namespace Zeta {

// A collection could not insert an object's row.
// what(): "Error adding record to database".
// Thrown by pointer; whoever catches it deletes it.
class ErrorAddingToDatabase : public std::exception
{
public:
    ErrorAddingToDatabase();
    ~ErrorAddingToDatabase() override;
    const char *what() const noexcept override;

private:
    QByteArray m_message;
};

} // namespace Zeta
