/*
 * Lays a preview box and its bar side by side in one horizontal layout; both are children of the
 * container, reached through its public fields.
 */
#include "app/ui/fontpreviewcontainer.h"

#include "app/ui/fontpreview.h"
#include "app/ui/fontpreviewbar.h"

#include <QHBoxLayout>

namespace Quillary {

FontPreviewContainer::FontPreviewContainer(QWidget *parent)
    : QWidget(parent)
    , editor(new FontPreview(this))
    , bar(new FontPreviewBar(this))
{
    auto *layout = new QHBoxLayout;
    layout->addWidget(editor);
    layout->addWidget(bar);
    setLayout(layout);
    // Box and bar sit one pixel apart, with no margin around them.
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
}

FontPreviewContainer::~FontPreviewContainer() = default;

} // namespace Quillary
