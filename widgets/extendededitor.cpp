/*
 * ExtendedEditor wraps an ExtendedEditorPart in a margin-free layout and switches between a
 * one-line size and a taller multi-line size. The part's signals and two shortcuts feed
 * setMultiMode, confirmReset and submitText. sizeHint reports the size chosen by the last mode
 * change. The constructor builds the layout, connects the signals, then sets single mode so the
 * first hint comes from the part.
 */
#include "widgets/extendededitor.h"

#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QVBoxLayout>

#include "std/newline.h"

namespace Zeta {

ExtendedEditor::ExtendedEditor(QWidget *parent)
    : QWidget(parent)
{
    createGui();
    connectGui();
    setSingleMode();
}

ExtendedEditor::~ExtendedEditor() = default;

void ExtendedEditor::createGui()
{
    auto *layout = new QVBoxLayout;
    layout->addWidget(&editorPart);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

void ExtendedEditor::connectGui()
{
    auto *cancel = new QShortcut(QKeySequence(QStringLiteral("ESC")), this);
    auto *multi = new QShortcut(QKeySequence(QStringLiteral("Ctrl+M")), this);
    connect(cancel, &QShortcut::activated, this, &ExtendedEditor::confirmReset);
    connect(multi, &QShortcut::activated, this, &ExtendedEditor::setMultiMode);
    // When the part switches itself to multi-line, for example on word wrap, the editor grows too.
    connect(&editorPart, &ExtendedEditorPart::multiLineEnabled, this, &ExtendedEditor::setMultiMode);
    connect(&editorPart, &ExtendedEditorPart::inputSubmitted, this, &ExtendedEditor::submitText);
    connect(&editorPart, &QTextEdit::textChanged, this, &ExtendedEditor::textChanged);
}

QSize ExtendedEditor::sizeHint() const
{
    return preferredSize;
}

void ExtendedEditor::setText(const QString &text)
{
    editorPart.setPlainText(text);
    // Whether the text contains Zeta::newLine() picks the mode, so setting a text without it
    // shrinks the editor back to one line.
    if (text.contains(QString::fromLatin1(Zeta::newLine())))
        setMultiMode();
    else
        setSingleMode();
}

QString ExtendedEditor::text() const
{
    return editorPart.toPlainText();
}

void ExtendedEditor::grabFocus()
{
    editorPart.setFocus(Qt::OtherFocusReason);
}

void ExtendedEditor::setReadOnly(bool readOnly)
{
    editorPart.setReadOnly(readOnly);
}

void ExtendedEditor::setMultiLine(bool)
{
}

void ExtendedEditor::reset()
{
    setSingleMode();
    editorPart.clear();
}

void ExtendedEditor::submitText()
{
    Q_EMIT inputSubmitted(editorPart.toPlainText());
}

void ExtendedEditor::setMultiMode()
{
    // Repeated triggers (Ctrl+M, the part's own signal) must not grow it again.
    if (multiMode)
        return;
    multiMode = true;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A 22-pixel editor becomes 176 pixels tall with the default of 8 rows.
    resize(width(), multiLineRows * height());
    preferredSize = size();
    Q_EMIT multiLineEnabled();
    // The part's setMultiLine emits multiLineEnabled, which is connected back to setMultiMode; the
    // flag set above makes that call return at once.
    editorPart.setMultiLine(true);
    updateGeometry();
}

void ExtendedEditor::setSingleMode()
{
    multiMode = false;
    editorPart.setMultiLine(false);
    preferredSize = editorPart.sizeHint();
    resize(sizeHint());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    Q_EMIT multiLineDisabled();
    updateGeometry();
}

bool ExtendedEditor::confirmReset()
{
    // Only a non-empty multi-line message needs confirming. A "No" answer returns false and emits
    // nothing.
    if (editorPart.isMultiLine() && !editorPart.toPlainText().isEmpty()) {
        const QMessageBox::StandardButton answer =
            QMessageBox::question(this, tr("Are you sure ?"), tr("Are you sure you want to cancel this message ?"),
                                  QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::No)
            return false;
    }
    Q_EMIT resetEditor();
    return true;
}

} // namespace Zeta
