#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include "widgets/extendededitorpart.h"

namespace Zeta {

// A text entry for short messages, like a chat input: a one-line field where
// Return submits, that grows into a multi-line editor when its text wraps or
// on Ctrl+M, and whose Escape key asks before a multi-line message is dropped.
class ExtendedEditor : public QWidget
{
    Q_OBJECT

public:
    explicit ExtendedEditor(QWidget *parent = nullptr);
    ~ExtendedEditor() override;

    QSize sizeHint() const override;

    // A text with a line feed switches to multi-line mode, any other to one line.
    void setText(const QString &text);
    QString text() const;
    void grabFocus();
    void setReadOnly(bool readOnly);
    // Kept for interface compatibility; the mode follows the text and the keys.
    void setMultiLine(bool value);

    bool isMultiMode() const { return multiMode; }

Q_SIGNALS:
    void multiLineEnabled();
    void multiLineDisabled();
    void inputSubmitted(QString text);
    // The user confirmed dropping the message; the editor does not clear itself.
    void resetEditor();
    void textChanged();

public Q_SLOTS:
    void reset();

protected Q_SLOTS:
    void setSingleMode();
    void setMultiMode();
    void submitText();
    bool confirmReset();

private:
    void createGui();
    void connectGui();

    ExtendedEditorPart editorPart;
    int multiLineRows = 8;
    bool multiMode = false;
    QSize preferredSize;
};

} // namespace Zeta
