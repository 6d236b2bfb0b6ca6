// Loaded into an installed copy of the program by the install test (through
// LD_PRELOAD), it does what a user does to end the program, so that the program
// ends by itself. Once an event loop runs, it closes each modal dialog (a message
// box's text goes to standard error first, for the test to read), then, when no
// background work is left, closes the main window. The program gains nothing: the
// module exists only in the test build.

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

#include <dlfcn.h>

namespace {

// The program's task pool, found in the program's own libraries: linking them
// here could load a second copy of them beside the installed ones.
QThreadPool *taskPool()
{
    using Instance = QThreadPool *(*)();
    static const auto instance = reinterpret_cast<Instance>(::dlsym(RTLD_DEFAULT, "_ZN4Zeta8TaskPool8instanceEv"));
    return instance ? instance() : QThreadPool::globalInstance();
}

void closeWhatIsOpen()
{
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            std::fprintf(stderr, "message box: %s\n", qPrintable(box->text()));
        modal->close();
        return;
    }
    // The installed fonts load on the task pool; the user closes a window
    // that has settled.
    if (taskPool()->activeThreadCount() > 0)
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<QMainWindow *>(window) && window->isVisible())
            window->close();
    }
}

void startClosing()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &closeWhatIsOpen);
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startClosing)
