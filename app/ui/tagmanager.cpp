#include "app/ui/tagmanager.h"

#include "app/ui/modelset.h"
#include "database/errorremovingrecord.h"
#include "database/relationalview.h"
#include "models/tags.h"

#include <QEvent>
#include <QMessageBox>

namespace Quillary {

TagManager::TagManager(ModelSet *models, QWidget *parent)
    : QDialog(parent)
    , models(models)
{
    setupUi(this);
    view = new Zeta::RelationalView(this);
    verticalLayout->insertWidget(1, view);
    view->setModel(models->tagCollection);
    // Queued, so that the editor of a new tag opens once the collection has
    // finished adding it.
    connect(models->tagCollection, &Zeta::Tags::newItemAppended, view, &Zeta::RelationalView::startEditor,
            Qt::QueuedConnection);
    connect(addTagButton, &QPushButton::clicked, models->tagCollection, &Zeta::Tags::appendNew);
    connect(removeTagButton, &QPushButton::clicked, this, &TagManager::removeSelectedTag);
}

TagManager::~TagManager() = default;

void TagManager::removeSelectedTag()
{
    const QModelIndex index = view->selectedIndex();
    if (!index.isValid())
        return;
    try {
        models->tagCollection->remove(index);
    } catch (Zeta::ErrorRemovingRecord *error) {
        // The tag stays as it is stored; the dialog goes on.
        delete error;
        const QString text = tr("The tag could not be removed.");
        QMessageBox::warning(this, text, text);
    }
}

void TagManager::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
}

} // namespace Quillary
