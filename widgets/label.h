#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

class QPaintEvent;

namespace Zeta {

// A caption painted centred on a blue-to-white gradient with a thin black
// outline, horizontally or turned to read upwards. It keeps a font of its own:
// the widget's ordinary font changes neither its size nor its look.
class Label : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(int margin READ margin WRITE setMargin DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QFont font READ font WRITE setFont DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit Label(QWidget *parent = nullptr);
    explicit Label(const QString &text, QWidget *parent = nullptr);
    ~Label() override {}

    // The family a label's text names.
    static QString fontFamily();

    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        updateGeometry();
    }

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation o);

    int margin() const { return m_margin; }
    void setMargin(int margin)
    {
        m_margin = margin;
        updateGeometry();
    }

    // The caption's own font; hides the widget's font for users of the label.
    QFont font() const { return m_font; }
    void setFont(const QFont &font)
    {
        m_font = font;
        updateGeometry();
    }

    // The text's width and the font's line height.
    QSize textSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void init();

    Qt::Orientation m_orientation = Qt::Horizontal;
    QString m_text;
    int m_margin = 5;
    QFont m_font;
};

} // namespace Zeta
