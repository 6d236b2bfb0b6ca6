/*
 * Event delivery logs the text of exceptions thrown as std::exception pointers, then rethrows the
 * same pointer unchanged.
 */
#include "core/qapp.h"

#include <QDebug>
#include <exception>

namespace Zeta {

QApp::QApp(int &argc, char **argv)
    : QApplication(argc, argv, QT_VERSION)
{
}

QApp::~QApp() = default;

bool QApp::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (std::exception *e) {
        qDebug("%s", e->what());
        throw;
    }
}

} // namespace Zeta
