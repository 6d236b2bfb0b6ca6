/*
 * Wires the About box's four buttons to close the dialog with a Result code that the caller reads
 * from exec().
 */
#include "app/ui/about.h"

#include <QDesktopServices>

namespace Quillary {

About::About(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    // The buttons exist only after setupUi(), so the connections must follow it.
    setupUi(this);
    connect(donateButton, &QPushButton::clicked, this, &About::donate);
    connect(donateLaterButton, &QPushButton::clicked, this, &About::donateLater);
    connect(alreadyDonatedButton, &QPushButton::clicked, this, &About::alreadyDonated);
    connect(siteButton, &QPushButton::clicked, this, &About::openSite);
}

About::~About() = default;

QUrl About::webPage()
{
    return QUrl(QStringLiteral("https://quillary.org"));
}

void About::donate()
{
    done(Donate);
}

void About::alreadyDonated()
{
    done(AlreadyDonated);
}

void About::donateLater()
{
    done(Later);
}

void About::openSite()
{
    QDesktopServices::openUrl(webPage());
    // Opening the site also closes the box, with the same Later result as the later button.
    done(Later);
}

} // namespace Quillary
