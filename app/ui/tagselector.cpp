/*
 * Builds the tags popup: setupUi creates tagsView, then a proxy over the shared tags becomes its
 * model, and the generated texts are redone on each language change.
 */
#include "app/ui/tagselector.h"

#include "models/itemtagsproxy.h"
#include "models/tags.h"

#include <QEvent>

TagSelector::TagSelector(Zeta::Tags *tags, QWidget *parent)
    : QWidget(parent)
    , tags(tags)
{
    setupUi(this);
    // The collection owns the proxy.
    proxy = new Zeta::ItemTagsProxy(tags);
    setupView();
}

TagSelector::~TagSelector() = default;

void TagSelector::setupView()
{
    // As a popup, the widget closes when the user clicks outside it.
    setWindowFlags(Qt::Popup);
    tagsView->setModel(proxy);
}

void TagSelector::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
}
