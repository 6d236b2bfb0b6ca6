#pragma once

#include <exception>
#include <QByteArray>

namespace Zeta {

// The database file path is empty.
// what(): "No database name given".
// Thrown by pointer; whoever catches it deletes it.
class NoDatabaseNameGiven : public std::exception
{
public:
    NoDatabaseNameGiven();
    ~NoDatabaseNameGiven() override;
    const char *what() const noexcept override;

private:
    QByteArray m_message;
};

} // namespace Zeta
