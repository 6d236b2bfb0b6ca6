#pragma once

#include <QObject>

#include <fstream>
#include <string>

class QFileSystemWatcher;
class QTextEdit;

// Follows a text file as it grows and appends every new line to a text edit
// as a paragraph of its own. The read position is kept between changes, so
// each change appends only what was added since the last one.
class TextFileWatcher : public QObject
{
    Q_OBJECT

public:
    // The edit is not owned and must outlive the watcher.
    TextFileWatcher(const std::string &path, QTextEdit *target);
    ~TextFileWatcher() override;

private Q_SLOTS:
    void updateDocument();

private:
    std::string path;
    std::ifstream *stream = nullptr;
    QTextEdit *target = nullptr;
    QFileSystemWatcher *watcher = nullptr;
};
