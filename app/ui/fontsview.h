#pragma once

#include <QItemSelection>
#include <QList>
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
    void paintEvent(QPaintEvent *event) override;

protected slots:
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    // Fits the heights of the given rows to their contents.
    void measureRows(int first, int last);

    FontItemDelegate *delegate;
    QList<QMetaObject::Connection> measuring;
};

} // namespace Quillary
