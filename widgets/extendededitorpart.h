#pragma once

#include <QSize>
#include <QString>
#include <QTextEdit>

class QKeyEvent;

namespace Zeta {

// The text edit inside ExtendedEditor. In single-line mode Return submits; in
// multi-line mode Return breaks the line and Ctrl+Return submits. It switches
// itself to multi-line mode once its first paragraph wraps.
class ExtendedEditorPart : public QTextEdit
{
    Q_OBJECT

public:
    explicit ExtendedEditorPart(QWidget *parent = nullptr);
    ~ExtendedEditorPart() override;

    QSize sizeHint() const override;

    bool isMultiLine() const { return multiLine; }
    void setMultiLine(bool value);

    // Reserved for a word-completion feature; always empty for now.
    QString currentWord() const;

Q_SIGNALS:
    void multiLineEnabled();
    void multiLineDisabled();
    void currentWordChanged(QString word);
    void inputSubmitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private Q_SLOTS:
    void switchToMultiLineOnWordWrap();
    void notifyCurrentWord();

private:
    bool multiLine = false;
};

} // namespace Zeta
