/*
 * Checks that the library's application class is the running QApplication and how it treats
 * exceptions thrown while an event is delivered. On a User event, Thrower raises a heap
 * std::exception pointer, an int or nothing. Debug output is captured to show that the standard
 * exception's text is logged once and the exception still reaches the sender, while other
 * exceptions pass on without any log.
 */
#include "testsandbox.h"

#include "core/qapp.h"

#include <QEvent>

#include <memory>
#include <stdexcept>

namespace {

// Throws from its event handler what the test asks for.
class Thrower : public QObject
{
public:
    enum Kind { Nothing, StandardPointer, Other };
    Kind kind = Nothing;

    // Only User events are handled here, and returning true marks them as accepted, which
    // deliversEvents checks; every other event goes to the base class.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            if (kind == StandardPointer)
                throw new std::runtime_error("broken receiver");
            if (kind == Other)
                throw 7;
            return true;
        }
        return QObject::event(event);
    }
};

QStringList debugLines;

void captureDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        debugLines.append(message);
}

} // namespace

class TestQApp : public QObject
{
    Q_OBJECT

private slots:
    void isTheApplication()
    {
        QVERIFY(qobject_cast<QApplication *>(QCoreApplication::instance()));
        QVERIFY(dynamic_cast<Zeta::QApp *>(QCoreApplication::instance()));
    }

    void deliversEvents()
    {
        Thrower receiver;
        QEvent event(QEvent::User);
        QVERIFY(QCoreApplication::sendEvent(&receiver, &event));
    }

    void standardExceptionIsReportedAndThrownOn()
    {
        Thrower receiver;
        receiver.kind = Thrower::StandardPointer;
        QEvent event(QEvent::User);
        debugLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        // Takes ownership of the thrown pointer so it is freed when the test returns.
        std::unique_ptr<std::exception> caught;
        try {
            QCoreApplication::sendEvent(&receiver, &event);
        } catch (std::exception *error) {
            caught.reset(error);
        }
        qInstallMessageHandler(previous);
        QVERIFY(caught);
        QCOMPARE(QString::fromLatin1(caught->what()), QStringLiteral("broken receiver"));
        QCOMPARE(debugLines, QStringList{QStringLiteral("broken receiver")});
    }

    void otherExceptionsPassSilently()
    {
        Thrower receiver;
        receiver.kind = Thrower::Other;
        QEvent event(QEvent::User);
        debugLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        int caught = 0;
        try {
            QCoreApplication::sendEvent(&receiver, &event);
        } catch (int value) {
            caught = value;
        }
        qInstallMessageHandler(previous);
        QCOMPARE(caught, 7);
        QVERIFY(debugLines.isEmpty());
    }
};

// Like the usual test main, but with the library's application class.
QUILLARY_TEST_MAIN_IMPL(TestQApp, Zeta::QApp)
#include "tst_qapp.moc"
