#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// Reads a log file back as raw bytes.
inline QByteArray readLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A folder in the sandbox; the log tests write nowhere else.
inline QString logFolder(const QString &name)
{
    const QString folder = QDir::current().absoluteFilePath(name);
    QDir().mkpath(folder);
    return folder;
}

inline std::string nativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}
