#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QPaintEvent;
class QResizeEvent;

namespace Zeta {

// Paints a short instructions text word-wrapped at the top left inside a thick
// rounded frame, and hands every drop on it on through forwardDropEvent().
class InstructionImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString instructions READ instructions WRITE setInstructions DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(int border READ border WRITE setBorder DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit InstructionImage(QWidget *parent = nullptr);
    ~InstructionImage() override;

    QString instructions() const;
    void setInstructions(const QString &text);
    int border() const;
    void setBorder(int value);

    // Where the text lies when laid out inside the widget less the border.
    QRect instructionsRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void forwardDropEvent(QDropEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QString m_instructions;
    int m_border = 5;
};

} // namespace Zeta
