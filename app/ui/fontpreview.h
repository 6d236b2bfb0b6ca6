#pragma once

#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>

class QMimeData;

namespace Quillary {

// The editable rich-text box of one preview. Whatever it holds is shown in its
// family; characters keep their own sizes and styles. It reports the format at
// the selection, applies format commands to the selection, zooms the whole
// text with Ctrl and the mouse wheel, and re-applies its family after a paste
// (the cursor stays at the end of what was pasted).
class FontPreview : public QTextEdit
{
    Q_OBJECT

public:
    explicit FontPreview(QWidget *parent = nullptr);
    ~FontPreview() override;

    const QString &family() const { return m_family; }

    // Replaces the content by the other box's document (through HTML) and shows
    // it in this box's own family.
    void copyContentFrom(FontPreview *other);
    // Gives every character of the document the family of the box.
    void applyFontFamily();
    // Merges the format into the current character format (the selection, or
    // what is typed next), then reports formattingChanged().
    void mergeFormat(const QTextCharFormat &format);
    // The whole-number point size of the first character; moves the cursor
    // to the start of the document.
    int currentFontSize();
    // Reports the format at the selection (the selection* signals), as a
    // change of the selection does.
    void reportSelectionFormat();
    // Scrolls the box to the start of its text.
    void scrollToStart();

signals:
    void textModified(QString text);
    void selectionBold(bool isBold);
    void selectionUnderlined(bool isUnderlined);
    void selectionItalic(bool isItalic);
    void selectionSize(qreal size);
    void selectionSize(QString size);
    void formattingChanged();
    void textInserted();

public slots:
    // Both change only the family of the document, never the widget's own font.
    void setFont(QFont font);
    void setFont(QString font);
    void setText(QString text);
    void setBoldFormat(bool enabled);
    void setUnderlineFormat(bool enabled);
    void setItalicFormat(bool enabled);
    void setSize(int size);
    void resizeAllText(int size);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private slots:
    void getSelectionFormat();
    void zoomIn();
    void zoomOut();
    void pasteHTML();

private:
    // After a change to the whole text (new content, its family or its size
    // applied to every character), the cursor takes the format of the text
    // at its place: the format it kept from before is no format of this text,
    // yet typing would insert it and the format controls would show it.
    void followTextFormat();

    QString m_family;
    // The document's default font: the family shown, at the default size.
    QFont m_defaultFont;
    bool ctrlPressed = false;
};

} // namespace Quillary
