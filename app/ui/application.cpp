#include "app/ui/application.h"

#include "app/ui/startup.h"

#include <exception>

namespace Quillary {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // Letting the error through Qt's own frames would end the process on the
    // spot, with no word to the user.
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (std::exception *error) {
        message = Startup::takeErrorText(error);
    } catch (const std::exception &error) {
        message = QString::fromLocal8Bit(error.what());
    }
    m_failed = true;
    // An error inside the box's own loop is only logged; the first one ends
    // the loops once its box is closed.
    if (Startup::reportFatalError(message))
        exit(1);
    return false;
}

} // namespace Quillary
