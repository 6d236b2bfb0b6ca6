/*
 * Puts the instructions image on page 0 of a stack that fills the widget edge to edge; the image
 * accepts drops.
 */
#include "widgets/instructions.h"

#include <QHBoxLayout>

namespace Zeta {

Instructions::Instructions(QWidget *parent)
    : QWidget(parent)
{
    stack = new QStackedWidget(this);
    image = new InstructionImage(this);
    image->setAcceptDrops(true);
    stack->addWidget(image);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(stack);
    layout->setContentsMargins(0, 0, 0, 0);
}

Instructions::~Instructions() = default;

} // namespace Zeta
