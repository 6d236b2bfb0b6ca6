/*
 * Bulk helpers that act on a parent's descendants, found with findChildren, which searches the
 * whole tree. They enable or disable every widget or push button, or reset layout margins and
 * spacing.
 */
#include "widgets/widgethelpers.h"

#include <QLayout>
#include <QObject>
#include <QPushButton>
#include <QWidget>

namespace Zeta {

namespace {

void setButtonsEnabled(QObject *parent, bool enabled)
{
    const QList<QPushButton *> buttons = parent->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        button->setEnabled(enabled);
}

void clearSpacing(QLayout *layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    // A spacing of -1 hands the spacing back to the parent layout or the style.
    layout->setSpacing(-1);
}

} // namespace

void setChildrenEnabled(QObject *parent, bool enabled)
{
    const QList<QWidget *> widgets = parent->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->setEnabled(enabled);
}

void disableButtons(QObject *parent)
{
    setButtonsEnabled(parent, false);
}

void enableButtons(QObject *parent)
{
    setButtonsEnabled(parent, true);
}

void setEmptyLayoutSpacing(QObject *parent)
{
    const QList<QWidget *> widgets = parent->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (QLayout *layout = widget->layout())
            clearSpacing(layout);
    }
    // This also reaches layouts owned directly by parent; a layout found both ways just gets the
    // same values twice.
    const QList<QLayout *> layouts = parent->findChildren<QLayout *>();
    for (QLayout *layout : layouts)
        clearSpacing(layout);
}

Qt::CheckState checked(bool value)
{
    return value ? Qt::Checked : Qt::Unchecked;
}

} // namespace Zeta
