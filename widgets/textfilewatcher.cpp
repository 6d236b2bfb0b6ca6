#include "widgets/textfilewatcher.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QString>
#include <QTextEdit>

TextFileWatcher::TextFileWatcher(const std::string &path, QTextEdit *target)
    : QObject(nullptr)
    , path(path)
    , target(target)
{
    // A file that cannot be opened leaves the stream failed: nothing is ever read.
    stream = new std::ifstream(path);
    watcher = new QFileSystemWatcher(this);
    watcher->addPath(QFile::decodeName(QByteArray::fromStdString(path)));
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &TextFileWatcher::updateDocument);
}

TextFileWatcher::~TextFileWatcher()
{
    delete stream;
}

void TextFileWatcher::updateDocument()
{
    // Forget the end of file reached by the last pass and go on from there.
    stream->clear();
    std::string line;
    while (std::getline(*stream, line))
        target->append(QString::fromStdString(line));
}
