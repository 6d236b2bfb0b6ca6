#pragma once

#include <exception>
#include <QString>

namespace Zeta {

// Base of the errors about the database file; carries its path.
// Thrown by pointer; whoever catches it deletes it.
class DatabaseFileError : public std::exception
{
public:
    explicit DatabaseFileError(QString path);
    ~DatabaseFileError() override;

    QString path;
};

} // namespace Zeta
