#pragma once

#include <QItemSelection>
#include <QString>
#include <QTableView>

namespace Quillary {

class Fonts;
class FontItemDelegate;

// The font list: a table over the search and paging proxy that paints state
// messages over an empty list, shows the next page when its trailing row is
// picked, and reports the highlighted family for the temporary preview.
class FontsView : public QTableView
{
    Q_OBJECT

public:
    explicit FontsView(QWidget *parent = nullptr);
    ~FontsView() override;

    void setModel(QAbstractItemModel *model) override;
    // The family model behind the view's proxy, or null.
    Fonts *fontsModel() const;
    // The message painted over the list, or an empty text.
    QString stateMessage() const;

signals:
    void selectedFontHighlighted(QString family);
    void unselectedFontHighlighted(QString family);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    // Gives every row the one height the list font and the inline preview
    // size call for.
    void updateRowHeight();

    FontItemDelegate *delegate;
    QMetaObject::Connection resetting;
};

} // namespace Quillary
