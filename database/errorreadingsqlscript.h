#pragma once

#include <exception>
#include <QByteArray>

namespace Zeta {

// An SQL script file could not be opened.
// what(): "Error opening sql setup script".
// Thrown by pointer; whoever catches it deletes it.
class ErrorReadingSQLScript : public std::exception
{
public:
    ErrorReadingSQLScript();
    ~ErrorReadingSQLScript() override;
    const char *what() const noexcept override;

private:
    QByteArray m_message;
};

} // namespace Zeta
