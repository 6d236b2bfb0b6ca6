/*
 * Checks Zeta::Styler, a button that reads a stylesheet file and applies it to the whole
 * application, on a click or on Ctrl+T. When the file cannot be read, it keeps the current sheet
 * and warns. cleanup clears the application sheet after each test, so no test inherits another's
 * style.
 */
#include "testsandbox.h"
#include "widgets/styler.h"

#include <QDir>
#include <QFile>

using Zeta::Styler;

namespace {

// Writes the content into a sandbox file and returns its path. It returns an empty string when the
// file cannot be opened, which callers check.
QString writeFile(const QString &name, const QByteArray &content)
{
    const QString path = QuillaryTest::Sandbox::path(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    return path;
}

} // namespace

class TestStyler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { qApp->setStyleSheet(QString()); }

    void newButton()
    {
        Styler styler;
        QCOMPARE(styler.text(), QStringLiteral("Reload stylesheet"));
        QCOMPARE(styler.stylesheetPath(), QString());
    }

    void clickAppliesTheFile()
    {
        const QByteArray sheet = "QPushButton { color: red; } /* \xc3\xa9 */\n";
        const QString path = writeFile(QStringLiteral("style.qss"), sheet);
        QVERIFY(!path.isEmpty());
        Styler styler;
        styler.setStylesheetPath(path);
        styler.click();
        // Comparing with QString::fromUtf8 checks that the file's bytes are decoded as UTF-8.
        QCOMPARE(qApp->styleSheet(), QString::fromUtf8(sheet));
    }

    void shortcutAppliesTheFile()
    {
        const QString path = writeFile(QStringLiteral("shortcut.qss"), "QLabel { color: blue; }");
        QWidget window;
        Styler *styler = new Styler(&window);
        styler->setStylesheetPath(path);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The key goes to the window rather than to the button, so the shortcut must act across
        // the button's window.
        QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(qApp->styleSheet(), QStringLiteral("QLabel { color: blue; }"));
    }

    void unreadableFileKeepsTheCurrentSheet_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::newRow("empty path") << QString() << false;
        QTest::newRow("missing file") << QuillaryTest::Sandbox::path(QStringLiteral("nothing.qss")) << false;
        QTest::newRow("a folder") << QuillaryTest::Sandbox::root() << true;
    }

    void unreadableFileKeepsTheCurrentSheet()
    {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        const QString current = QStringLiteral("QWidget { background: white; }");
        qApp->setStyleSheet(current);

        Styler styler;
        styler.setStylesheetPath(path);
        // A folder exists, so it must not be reported as missing; yet every row, the folder
        // included, must warn that opening failed.
        if (exists)
            QTest::failOnWarning("Stylesheet file not found");
        else
            QTest::ignoreMessage(QtWarningMsg, "Stylesheet file not found");
        QTest::ignoreMessage(QtWarningMsg, "Failed to open stylesheet file");
        QVERIFY(QMetaObject::invokeMethod(&styler, "reloadStylesheet"));
        QCOMPARE(qApp->styleSheet(), current);
    }
};

QUILLARY_TEST_MAIN(TestStyler)
#include "tst_styler.moc"
