/*
 * Wraps one preview box and its bar, with a family caption floating over the box, and turns the
 * close button, the box's edits and the sync toggle into signals and state. The container is not
 * in a layout, so each resize is passed to it by hand. The caption is placed again after every
 * resize, paint, text change and font change, so that it follows the box and its scroll bar.
 */
#include "app/ui/fontpreviewstack.h"

#include "app/ui/fontpreview.h"
#include "app/ui/fontpreviewbar.h"
#include "app/ui/fontpreviewcontainer.h"
#include "widgets/label.h"

#include <QResizeEvent>
#include <QScrollBar>

namespace Quillary {

FontPreviewStack::FontPreviewStack(QWidget *parent)
    : QWidget(parent)
    , container(new FontPreviewContainer(this))
    , familyLabel(new Zeta::Label(this))
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    placeFamilyLabel();
    connect(container->bar->closeButton, &QPushButton::clicked, this, &FontPreviewStack::requestPreviewClose);
    connect(container->editor, &QTextEdit::textChanged, this, &FontPreviewStack::editorContentsChangedEvent);
    // New text may show or hide the box's scroll bar, which moves the caption.
    connect(container->editor, &QTextEdit::textChanged, this, &FontPreviewStack::updateLayout);
    connect(container->bar, &FontPreviewBar::syncStateChanged, this, &FontPreviewStack::setSyncContent);
}

FontPreviewStack::~FontPreviewStack() = default;

QSize FontPreviewStack::sizeHint() const
{
    return QSize(200, 60);
}

FontPreview *FontPreviewStack::editor() const
{
    return container->editor;
}

QString FontPreviewStack::family() const
{
    return m_family;
}

void FontPreviewStack::setFont(const QString &family, const QString &drawnFamily)
{
    m_family = family;
    familyLabel->setText(family);
    container->editor->setFont(drawnFamily);
    placeFamilyLabel();
}

void FontPreviewStack::updateLayout()
{
    placeFamilyLabel();
}

void FontPreviewStack::requestPreviewClose()
{
    emit previewCloseRequested(this);
}

void FontPreviewStack::editorContentsChangedEvent()
{
    // Only the user's own edits are reported: copies made into this box by the
    // content sync happen while another box has the focus, so they never cascade.
    if (container->editor->hasFocus())
        emit previewContentChanged(this);
}

void FontPreviewStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The container fills the whole stack; no layout does this for it.
    container->resize(event->size());
    placeFamilyLabel();
}

void FontPreviewStack::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Placing the caption on every paint also catches a scroll bar shown or hidden without a
    // resize.
    placeFamilyLabel();
}

void FontPreviewStack::placeFamilyLabel()
{
    familyLabel->resize(familyLabel->sizeHint());
    const FontPreview *editor = container->editor;
    // The caption keeps clear of a visible vertical scroll bar: in a box 200 wide, a caption 60
    // wide goes to x = 200 - 60 - 17 = 123, or to 139 when there is no bar.
    const int margin = editor->verticalScrollBar()->isVisible() ? 17 : 1;
    familyLabel->move(editor->width() - familyLabel->width() - margin, editor->height() - familyLabel->height() - 1);
}

} // namespace Quillary
