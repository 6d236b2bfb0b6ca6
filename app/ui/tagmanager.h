#pragma once

#include "ui_tagmanager.h"

#include <QDialog>

namespace Zeta {
class RelationalView;
}

namespace Quillary {

struct ModelSet;

// Lists the shared tags; adds a tag (opening its editor at once) and removes
// the selected one.
class TagManager : public QDialog, public Ui::TagManager
{
    Q_OBJECT

public:
    explicit TagManager(ModelSet *models, QWidget *parent = nullptr);
    ~TagManager() override;

    ModelSet *models;
    Zeta::RelationalView *view;

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void removeSelectedTag();
};

} // namespace Quillary
