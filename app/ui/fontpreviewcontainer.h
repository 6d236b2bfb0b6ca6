#pragma once

#include <QWidget>

namespace Quillary {

class FontPreview;
class FontPreviewBar;

// A preview box and its bar side by side.
class FontPreviewContainer : public QWidget
{
    Q_OBJECT

public:
    explicit FontPreviewContainer(QWidget *parent = nullptr);
    ~FontPreviewContainer() override;

    FontPreview *editor;
    FontPreviewBar *bar;
};

} // namespace Quillary
