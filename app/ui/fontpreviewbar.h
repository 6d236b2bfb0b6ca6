#pragma once

#include "ui_fontpreviewbar.h"

#include <QWidget>

namespace Quillary {

// The narrow bar beside a preview box: a close button and a checkable sync
// button that is green while it is on.
class FontPreviewBar : public QWidget, public Ui::FontPreviewBar
{
    Q_OBJECT

public:
    explicit FontPreviewBar(QWidget *parent = nullptr);
    ~FontPreviewBar() override;

    QSize sizeHint() const override;

signals:
    void syncStateChanged(bool state);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void upadteSyncButtonColor();
};

} // namespace Quillary
