#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <functional>

namespace QuillaryTest {

// Answers the next modal dialog from inside the event loop that the dialog
// runs: the answer function gets the active modal widget and returns true once
// it has answered it. A modal widget that the function does not answer is
// rejected, so nothing blocking is ever left open.
class ModalAnswer : public QObject
{
public:
    explicit ModalAnswer(std::function<bool(QWidget *)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswer::poll);
        m_timer.start();
    }

    bool answered() const { return m_answered; }
    // The dialog's class and window title, as seen when it was answered.
    QString className() const { return m_className; }
    QString windowTitle() const { return m_windowTitle; }

private:
    void poll()
    {
        // A pop-up menu runs its own loop too.
        QWidget *modal = QApplication::activePopupWidget();
        if (!modal)
            modal = QApplication::activeModalWidget();
        if (!modal || m_answered)
            return;
        m_className = QString::fromLatin1(modal->metaObject()->className());
        m_windowTitle = modal->windowTitle();
        if (m_answer(modal)) {
            m_answered = true;
            m_timer.stop();
            return;
        }
        // Not the dialog that was expected: close it, so that the test fails
        // instead of waiting for ever.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::function<bool(QWidget *)> m_answer;
    QTimer m_timer;
    bool m_answered = false;
    QString m_className;
    QString m_windowTitle;
};

// Answers a folder dialog with the folder.
inline std::function<bool(QWidget *)> chooseFolder(const QString &folder)
{
    return [folder](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (!files)
            return false;
        files->setDirectory(folder);
        static_cast<QDialog *>(files)->accept();
        return true;
    };
}

// Cancels a folder dialog.
inline std::function<bool(QWidget *)> cancelFolder()
{
    return [](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        if (files)
            files->reject();
        return files != nullptr;
    };
}

// Presses a button of a message box; `text` receives the box's text.
inline std::function<bool(QWidget *)> pressButton(QMessageBox::StandardButton which, QString *text = nullptr)
{
    return [which, text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || !box->button(which))
            return false;
        if (text)
            *text = box->text();
        box->button(which)->click();
        return true;
    };
}

// Picks an entry of a pop-up menu with the keyboard; `entries` receives the
// texts of the menu's entries.
inline std::function<bool(QWidget *)> pickMenuEntry(const QString &entry, QStringList *entries = nullptr)
{
    return [entry, entries](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        if (!menu)
            return false;
        QAction *picked = nullptr;
        for (QAction *action : menu->actions()) {
            if (entries)
                *entries << action->text();
            if (action->text() == entry)
                picked = action;
        }
        // No such entry: the menu closes without a choice.
        if (!picked) {
            menu->close();
            return true;
        }
        menu->setActiveAction(picked);
        QTest::keyClick(menu, Qt::Key_Return);
        return true;
    };
}

} // namespace QuillaryTest
