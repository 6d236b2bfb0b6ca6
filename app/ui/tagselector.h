#pragma once

#include "ui_tagselector.h"

#include <QWidget>

namespace Zeta {
class ItemTagsProxy;
class Tags;
} // namespace Zeta

// The labels popup: the shared tags listed with their check states.
class TagSelector : public QWidget, public Ui::TagSelector
{
    Q_OBJECT

public:
    explicit TagSelector(Zeta::Tags *tags, QWidget *parent = nullptr);
    ~TagSelector() override;

    Zeta::ItemTagsProxy *proxy;
    Zeta::Tags *tags;

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupView();
};
