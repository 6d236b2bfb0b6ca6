#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace Zeta {

// Thrown by pointer from Path::ensurePath; the catcher deletes it.
// Message: "Error '<reason>' ensuring path '<path>'."
class pathEnsureError : public std::exception
{
public:
    pathEnsureError(const QString &reason, const QString &path);
    ~pathEnsureError() override;

    const char *what() const noexcept override;
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_what;
};

} // namespace Zeta
