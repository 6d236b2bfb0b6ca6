/*
 * Checks TextFileWatcher, which follows a growing file and appends each new line to a QTextEdit as
 * its own paragraph. The tests write to the file by appending. QTRY_COMPARE polls because the
 * watcher reacts to file changes through the event loop.
 */
#include "testsandbox.h"
#include "widgets/textfilewatcher.h"

#include <QFile>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// Appends the bytes, creating the file if needed, and reports whether all of them were written.
// Appending nothing only makes sure the file exists.
bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size();
}

} // namespace

class TestTextFileWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void growingFileAppendsItsNewLines()
    {
        const QString path = QuillaryTest::Sandbox::path(QStringLiteral("growing.log"));
        QVERIFY(appendTo(path, "one\n"));
        QTextEdit edit;
        TextFileWatcher watcher(QFile::encodeName(path).toStdString(), &edit);
        // Nothing is shown until the file changes.
        QCOMPARE(edit.toPlainText(), QString());

        // The first change brings the whole file, from its beginning.
        QVERIFY(appendTo(path, "two\nthree\n"));
        QTRY_COMPARE(edit.toPlainText(), QStringLiteral("one\ntwo\nthree"));

        // Two more lines, two more paragraphs.
        QVERIFY(appendTo(path, "four\nfive\n"));
        QTRY_COMPARE(edit.document()->blockCount(), 5);
        QCOMPARE(edit.document()->lastBlock().text(), QStringLiteral("five"));
    }

    void unfinishedLineArrivesInTwoParts()
    {
        const QString path = QuillaryTest::Sandbox::path(QStringLiteral("partial.log"));
        QVERIFY(appendTo(path, ""));
        QTextEdit edit;
        TextFileWatcher watcher(QFile::encodeName(path).toStdString(), &edit);

        // A line without its line feed is shown as it is; the rest of the line arrives later as a
        // new paragraph, not joined to the first part.
        QVERIFY(appendTo(path, "start\npar"));
        QTRY_COMPARE(edit.toPlainText(), QStringLiteral("start\npar"));
        QVERIFY(appendTo(path, "tial\n"));
        QTRY_COMPARE(edit.toPlainText(), QStringLiteral("start\npar\ntial"));
    }

    void missingFileAppendsNothing()
    {
        const QString path = QuillaryTest::Sandbox::path(QStringLiteral("absent.log"));
        QTextEdit edit;
        TextFileWatcher watcher(QFile::encodeName(path).toStdString(), &edit);
        QVERIFY(appendTo(path, "late\n"));
        // Even when asked to read, a stream that never opened yields nothing.
        QVERIFY(QMetaObject::invokeMethod(&watcher, "updateDocument"));
        QCOMPARE(edit.toPlainText(), QString());
    }
};

QUILLARY_TEST_MAIN(TestTextFileWatcher)
#include "tst_textfilewatcher.moc"
