#include "widgets/styler.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QTextStream>
#include <QtDebug>

namespace Zeta {

Styler::Styler(QWidget *parent)
    : QPushButton(parent)
{
    reloadAction = new QAction(this);
    reloadAction->setShortcut(QKeySequence(tr("Ctrl+t")));
    // An action takes its shortcut only once a widget holds it.
    reloadAction->setShortcutContext(Qt::WindowShortcut);
    addAction(reloadAction);
    connect(reloadAction, &QAction::triggered, this, &Styler::reloadStylesheet);
    connect(this, &QPushButton::clicked, this, &Styler::reloadStylesheet);
    setText(QStringLiteral("Reload stylesheet"));
}

Styler::~Styler() = default;

void Styler::reloadStylesheet()
{
    QFile file(m_stylesheetPath);
    if (!file.exists())
        qWarning("Stylesheet file not found");
    // Applying nothing would clear the application's style: keep the current one.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("Failed to open stylesheet file");
        return;
    }
    const QByteArray content = file.readAll();
    QTextStream stream(content);
    qApp->setStyleSheet(stream.readAll());
}

} // namespace Zeta
