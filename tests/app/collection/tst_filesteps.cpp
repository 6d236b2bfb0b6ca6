#include "app/collection/filesteps.h"
#include "bindmount.h"
#include "testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The single file steps where the file system answers otherwise than a local
// disk does.
using namespace QuillaryTest;
using namespace Quillary;

namespace {

// The error that the program's own hidden links (".quillary-..." names) fail
// with, 0 while they are made: a stand-in for a file system without room, a
// quota, permission or hard links.
std::atomic<int> hiddenLinkError{0};

extern "C" int link(const char *from, const char *to)
{
    const int error = hiddenLinkError;
    if (error != 0 && std::strstr(to, "/.quillary-") != nullptr) {
        errno = error;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "link"));
    return real(from, to);
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestFileSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whether a folder numbers each path on its own is told by a probe link;
    // where that link fails, only a refusal of hard links makes a FUSE file
    // system count as one that does. A link that failed for want of room, a
    // quota, permission or a writable mount tells nothing, and a file that
    // only its inode number tells apart from the one looked at (another file
    // of the same size and modification time put at its name) is then
    // another, as on any file system that keeps its numbers.
    void failedProbeLinkTellsOnlyARefusal_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<int>("linkError");
        QTest::addColumn<bool>("numbers");
        QTest::newRow("local folder") << "none" << 0 << false;
        QTest::newRow("local folder, links refused") << "none" << EPERM << false;
        QTest::newRow("FUSE keeping numbers") << "bindfs" << 0 << false;
        QTest::newRow("FUSE keeping numbers, no space") << "bindfs" << ENOSPC << false;
        QTest::newRow("FUSE keeping numbers, over a quota") << "bindfs" << EDQUOT << false;
        QTest::newRow("FUSE keeping numbers, no permission") << "bindfs" << EACCES << false;
        QTest::newRow("FUSE keeping numbers, read-only") << "bindfs" << EROFS << false;
        QTest::newRow("FUSE keeping numbers, at the link limit") << "bindfs" << EMLINK << false;
        QTest::newRow("FUSE, links refused") << "bindfs" << EPERM << true;
        QTest::newRow("FUSE, links not supported") << "bindfs" << EOPNOTSUPP << true;
        QTest::newRow("FUSE, no link call") << "bindfs" << ENOSYS << true;
        QTest::newRow("FUSE numbering each path") << "perpathfs" << 0 << true;
        QTest::newRow("FUSE numbering each path, no space") << "perpathfs" << ENOSPC << false;
    }

    void failedProbeLinkTellsOnlyARefusal()
    {
        QFETCH(QString, mount);
        QFETCH(int, linkError);
        QFETCH(bool, numbers);
        const QString folder = Sandbox::path(QStringLiteral("mounted"));
        const QString below = Sandbox::path(QStringLiteral("below"));
        for (const QString &path : {folder, below}) {
            QDir(path).removeRecursively();
            QVERIFY(QDir().mkpath(path));
        }
        BindMount fuse;
        if (mount != QLatin1String("none")) {
            const QString why = fuse.mount(below, folder,
                                           mount == QLatin1String("bindfs") ? BindMount::Numbers::OfTheFolderBelow
                                                                            : BindMount::Numbers::EachPath);
            if (!why.isEmpty())
                QSKIP(qPrintable(QStringLiteral("no FUSE mount: ") + why));
        }
        const QString path = folder + QStringLiteral("/Font.ttf");
        QVERIFY(write(path, "the font looked at"));
        const FileSteps::FileId looked = FileSteps::identify(path);
        QVERIFY(looked.valid);

        hiddenLinkError = linkError;
        const bool numbered = FileSteps::numbersEachPath(path);
        hiddenLinkError = 0;
        QCOMPARE(numbered, numbers);

        // Where the folder keeps its numbers: another file of the same size
        // and modification time put at the name by a rename.
        if (mount == QLatin1String("perpathfs"))
            return;
        const QString other = folder + QStringLiteral("/other");
        QVERIFY(write(other, "another file, same"));
        QCOMPARE(QFileInfo(other).size(), looked.size);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        const FileSteps::FileId now = FileSteps::identify(path);
        QVERIFY(now.inode != looked.inode);
        QCOMPARE(now.size, looked.size);
        QCOMPARE(now.modified, looked.modified);
        hiddenLinkError = linkError;
        const bool still = FileSteps::isStill(path, looked);
        hiddenLinkError = 0;
        QCOMPARE(still, numbers);
        QVERIFY(fuse.unmount());
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestFileSteps)

#include "tst_filesteps.moc"
