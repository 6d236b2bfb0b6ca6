#pragma once

#include "ui_about.h"

#include <QDialog>
#include <QUrl>

namespace Quillary {

// The About box, which also asks for a donation. Its result tells the caller
// what the user chose.
class About : public QDialog, public Ui::Dialog
{
    Q_OBJECT

public:
    enum Result { Later = 0, Donate = 1, AlreadyDonated = 2 };

    explicit About(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~About() override;

    // The product's web page.
    static QUrl webPage();

private slots:
    void donate();
    void alreadyDonated();
    void donateLater();
    void openSite();
};

} // namespace Quillary
