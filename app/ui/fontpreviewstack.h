#pragma once

#include <QString>
#include <QWidget>

namespace Zeta {
class Label;
}

namespace Quillary {

class FontPreview;
class FontPreviewContainer;

// One preview of the main window: the box with its bar, and a caption with the
// family name over the box's bottom right corner. It turns the close button
// and the edits made while its box has the focus into signals.
class FontPreviewStack : public QWidget
{
    Q_OBJECT

public:
    explicit FontPreviewStack(QWidget *parent = nullptr);
    ~FontPreviewStack() override;

    QSize sizeHint() const override;

    FontPreviewContainer *container;
    Zeta::Label *familyLabel;
    bool syncContent = true;

    FontPreview *editor() const;
    // The caption's text: the family shown.
    QString family() const;
    // The caption shows family; the box draws drawnFamily, the name under
    // which the font database has the family's font (Fonts::drawnFamily).
    void setFont(const QString &family, const QString &drawnFamily);

signals:
    void previewCloseRequested(QWidget *widget);
    void previewContentChanged(QWidget *widget);

public slots:
    void updateLayout();
    void setSyncContent(bool state) { syncContent = state; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void requestPreviewClose();
    void editorContentsChangedEvent();

private:
    void placeFamilyLabel();

    QString m_family;
};

} // namespace Quillary
