#pragma once

#include <QLineEdit>
#include <QString>

class QFocusEvent;
class QPaintEvent;

namespace Zeta {

// A line edit that shows a grey hint while the user has typed nothing, and can
// paint a short status text in dark red at its right end.
//
// The hint is put into the field as its real text (not Qt's placeholder), so
// users of the field listen to textEdited(), which the hint never emits, and
// read text() through this class, which answers "" while the hint is shown.
class FancyLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString instructionText READ instructionText WRITE setInstructionText DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit FancyLineEdit(QWidget *parent = nullptr);
    ~FancyLineEdit() override;

    // Shows the hint in grey as the field's text; a focused field is left
    // empty instead and shows the hint when it loses the focus. Text typed by
    // the user stays as it is.
    void resetSearchTooltip();

    QString instructionText() const { return m_instructionText; }
    // While the user's own text is in the field, the new hint is only
    // remembered: replacing the typed text would make text() return the hint.
    void setInstructionText(const QString &text)
    {
        m_instructionText = text;
        if (!hasText)
            resetSearchTooltip();
    }

    void setStatusText(const QString &text)
    {
        m_statusText = text;
        update();
    }
    QString statusText() const { return m_statusText; }

    // The typed text, or an empty string while only the hint is shown.
    QString text() const;
    // Drops the typed text and shows the hint again.
    void reset();

protected Q_SLOTS:
    void updateHasTextState(const QString &new_text);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_instructionText;
    QString m_statusText;
    bool hasText = false;
};

} // namespace Zeta
