#pragma once

#include <Qt>

class QObject;

// Helpers that act on every widget or layout below an object at any depth;
// the object itself is left alone.
namespace Zeta {

void setChildrenEnabled(QObject *parent, bool enabled);
// Push buttons only: tool buttons, check boxes and radio buttons stay as they are.
void disableButtons(QObject *parent);
void enableButtons(QObject *parent);
// Zero margins and the style's default spacing for every layout inside parent.
void setEmptyLayoutSpacing(QObject *parent);

Qt::CheckState checked(bool value);

} // namespace Zeta
