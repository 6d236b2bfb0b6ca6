#pragma once

#include <QPushButton>
#include <QString>

class QAction;

namespace Zeta {

// A push button that reads a style sheet file and applies it to the whole
// application each time it is clicked or its shortcut (Ctrl+T, anywhere in
// the button's window) is used. Handy while designing a style sheet.
class Styler : public QPushButton
{
    Q_OBJECT

public:
    explicit Styler(QWidget *parent = nullptr);
    ~Styler() override;

    QString stylesheetPath() const { return m_stylesheetPath; }
    void setStylesheetPath(const QString &path) { m_stylesheetPath = path; }

public Q_SLOTS:
    // A file that cannot be read leaves the current style sheet in force.
    void reloadStylesheet();

private:
    QAction *reloadAction = nullptr;
    QString m_stylesheetPath;
};

} // namespace Zeta
