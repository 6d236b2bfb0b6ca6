/*
 * Checks a Logger built directly from the static m_path, and the shared instance. Construction
 * opens the file at m_path and empties it; if that fails, good() stays false and every write is
 * dropped without creating the file. The shared instance is made once, so its stream depends on
 * m_path at first access.
 */
#include "testsandbox.h"

#include "logtestsupport.h"
#include "std/logger.h"

#include <QFileInfo>

// A logger object reached before the path was set stays silent for good;
// each test builds its own objects for the rest.
class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void instanceBeforeInitStaysSilent()
    {
        QVERIFY(Logger::m_path.empty());
        Logger &logger = Logger::instance();
        QVERIFY(!logger.good());
        // Cleared here so the next check shows that init turns the flag back on.
        QVERIFY(logger.m_enabled);
        logger.m_enabled = false;

        const QString path = logFolder(QStringLiteral("late")) + QStringLiteral("/quillary.log");
        Logger::init(nativePath(path));
        QCOMPARE(Logger::m_path, nativePath(path));
        // init reaches the same object, which keeps its failed stream.
        QVERIFY(Logger::instance().m_enabled);
        // The instance was opened with an empty path, so even after init this write goes nowhere
        // and no file appears.
        Logger::instance() << "dropped" << std::endl;
        QVERIFY(!Logger::instance().good());
        QVERIFY(!QFileInfo::exists(path));
    }

    void constructionEmptiesAnExistingFile()
    {
        const QString path = logFolder(QStringLiteral("existing")) + QStringLiteral("/quillary.log");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old line\nanother\n");
        }
        Logger::m_path = nativePath(path);
        Logger logger;
        QVERIFY(logger.good());
        QCOMPARE(readLog(path), QByteArray());
        logger << "Loading font " << 42 << std::endl;
        QCOMPARE(readLog(path), QByteArray("Loading font 42\n"));
    }

    void missingFolderDropsWrites()
    {
        const QString path = logFolder(QStringLiteral("base")) + QStringLiteral("/no/such/folder/quillary.log");
        Logger::m_path = nativePath(path);
        Logger logger;
        QVERIFY(!logger.good());
        logger << "nothing" << std::endl;
        // Both the stream operator and write are dropped, and no folder is created for the path.
        logger.write("nothing either\n");
        QVERIFY(!QFileInfo::exists(path));
    }

    void textWithoutLineEndIsWrittenAsIs()
    {
        const QString path = logFolder(QStringLiteral("plain")) + QStringLiteral("/quillary.log");
        Logger::m_path = nativePath(path);
        Logger logger;
        // There is no std::endl here, yet the text is already in the file when it is read while
        // the logger is still alive.
        logger << "no line end";
        logger << ", then more" << '\n';
        QCOMPARE(readLog(path), QByteArray("no line end, then more\n"));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
