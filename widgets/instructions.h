#pragma once

#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include "widgets/instructionimage.h"

namespace Zeta {

// A two-page panel: page 0 paints an instructions text, page 1 is a tool
// widget that the owner hands in once. The owner switches between them.
//
// The slots and the property accessors live here in the header: forms set
// "instructions" by name and owners connect the slots by signature.
class Instructions : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString instructions READ instructions WRITE setInstructions DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit Instructions(QWidget *parent = nullptr);
    ~Instructions() override;

    QString instructions() const { return m_instructions; }
    void setInstructions(const QString &text)
    {
        m_instructions = text;
        image->setInstructions(text);
        image->update();
    }

    // The widget shown by showToolWidget(), or null while none was handed in.
    QWidget *currentToolWidget() const { return toolWidget; }

public Q_SLOTS:
    void showToolWidget() { stack->setCurrentIndex(1); }
    void showInstructions() { stack->setCurrentIndex(0); }
    // Only the first tool widget is taken; later calls change nothing.
    void setToolWidget(QWidget *widget)
    {
        if (stack->count() <= 1) {
            stack->addWidget(widget);
            toolWidget = widget;
        }
    }

private:
    QWidget *toolWidget = nullptr;
    InstructionImage *image = nullptr;
    QStackedWidget *stack = nullptr;
    QString m_instructions;
};

} // namespace Zeta
