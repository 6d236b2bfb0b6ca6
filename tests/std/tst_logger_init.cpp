/*
 * Checks the start-up path through Logger::init and the shared instance. The slots run in order
 * and share m_path: the first one sets up the log file, and the later ones read it back and check
 * only what they add.
 */
#include "testsandbox.h"

#include "logtestsupport.h"
#include "std/logger.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <vector>

// The start-up path: Logger::init on the program's log file, then writes
// through Logger::instance().
class TestLoggerInit : public QObject
{
    Q_OBJECT

    QString m_path;

private slots:
    void initEmptiesTheFile()
    {
        // A folder with non-ASCII letters reaches the stream through encodeName.
        m_path = logFolder(QStringLiteral("Schriften-äöü/日本語")) + QStringLiteral("/quillary.log");
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left from the last run\n");
        }
        // init opens the file for the shared instance and empties what the last run left.
        Logger::init(nativePath(m_path));
        QVERIFY(Logger::instance().good());
        QCOMPARE(readLog(m_path), QByteArray());
    }

    void linesHaveNoPrefix()
    {
        Logger::instance() << "Loading font " << "/fonts/Ä.ttf" << std::endl;
        Logger::instance() << "Error loading font" << std::endl;
        // Lines are written exactly as streamed, with no timestamp or other prefix.
        QCOMPARE(readLog(m_path), QByteArray("Loading font /fonts/Ä.ttf\nError loading font\n"));
    }

    void secondInitKeepsTheOpenFile()
    {
        const QString other = logFolder(QStringLiteral("other")) + QStringLiteral("/other.log");
        // A second init changes m_path, but the instance keeps writing to the first file and the
        // new path is never created.
        Logger::init(nativePath(other));
        QCOMPARE(Logger::m_path, nativePath(other));
        Logger::instance() << "still here" << std::endl;
        QVERIFY(!QFileInfo::exists(other));
        QVERIFY(readLog(m_path).endsWith("still here\n"));
    }

    void concurrentLinesNeverMix()
    {
        const QByteArray before = readLog(m_path);
        const int threads = 8;
        const int lines = 500;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                // Each thread pads its lines with its own letter and length, 40 + 7t copies of 'a'
                // + t, so a torn or interleaved line breaks the pattern checked below.
                const std::string padding(40 + t * 7, char('a' + t));
                for (int i = 0; i < lines; ++i)
                    Logger::instance() << "thread " << t << " line " << i << ' ' << padding << std::endl;
            });
        }
        for (std::thread &writer : writers)
            writer.join();

        // Only bytes written during this test are split; the final newline leaves one empty
        // trailing piece, hence 8 × 500 + 1.
        const QList<QByteArray> written = readLog(m_path).mid(before.size()).split('\n');
        QCOMPARE(written.size(), threads * lines + 1);
        QVERIFY(written.last().isEmpty());
        const QRegularExpression shape(QStringLiteral("^thread (\\d) line (\\d+) ([a-h]+)$"));
        QSet<QString> seen;
        for (int i = 0; i < threads * lines; ++i) {
            const QString line = QString::fromLatin1(written.at(i));
            const QRegularExpressionMatch match = shape.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(3), QString(40 + t * 7, QLatin1Char('a' + t)));
            seen.insert(match.captured(1) + QLatin1Char(':') + match.captured(2));
        }
        // 4000 distinct thread:line keys show that no line was lost or duplicated.
        QCOMPARE(seen.size(), threads * lines);
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestLoggerInit)
#include "tst_logger_init.moc"
