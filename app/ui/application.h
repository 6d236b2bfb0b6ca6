#pragma once

#include <QApplication>

namespace Quillary {

// The program's application object. An error that a slot or an event handler
// lets escape (the libraries throw by pointer) ends the program: it is
// reported once, with a message box and a line of the log, and the event loop
// ends with exit status 1.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // True once an error ended the program; the event loop is told to end
    // with status 1 (one that has not started yet must not start).
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

} // namespace Quillary
