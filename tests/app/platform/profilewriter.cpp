// Writes profile entries from a process of its own, so that a test can run two
// writers at once: profilewriter <prefix> <count> <ready folder> <writers>.
// Each writer marks itself ready in the folder and starts when all are ready.
// The files its entries name are in the user's fonts folder already.
#include "app/platform/profilestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const QString prefix = args[1];
    const int count = args[2].toInt();
    const QDir ready(args[3]);
    const int writers = args[4].toInt();

    QFile mark(ready.filePath(prefix));
    if (!mark.open(QIODevice::WriteOnly))
        return 3;
    mark.close();
    while (int(ready.entryList(QDir::Files).size()) < writers)
        QThread::usleep(200);

    for (int i = 0; i < count; ++i) {
        const QList<Quillary::ProfileStore::Change> change{
            {QStringLiteral("%1 %2 (TrueType)").arg(prefix).arg(i), QStringLiteral("%1-%2.ttf").arg(prefix).arg(i)}};
        if (!Quillary::ProfileStore::writeFileChanges(QStringLiteral("fonts"), change).ok())
            return 1;
    }
    return 0;
}
