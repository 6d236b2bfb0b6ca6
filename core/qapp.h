#pragma once

#include <QApplication>

namespace Zeta {

// An application object that reports exceptions thrown by pointer to a standard
// exception out of event delivery: their text goes to the debug output and the
// same exception is thrown on.
class QApp : public QApplication
{
public:
    QApp(int &argc, char **argv);
    ~QApp() override;

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace Zeta
