/*
 * Checks the About dialog's fixed form (title, fixed 450×230 size, texts, the donate button's
 * colour, modality) and the code exec() returns for each way out: 1 for Donate, 2 for Already
 * donated, 0 for Later or Escape. The site button also returns 0, and its page's URL is the only
 * one the catcher collects. runAndPress queues the click so that it fires inside the loop that
 * exec() runs.
 */
#include "app/ui/about.h"
#include "testsandbox.h"
#include "urlcatcher.h"

#include <QPushButton>
#include <QTimer>

class TestAbout : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so its urls collect across slots; results relies on them
    // being empty, and the site test clears them after its check.
    QuillaryTest::UrlCatcher catcher;

    // Runs the dialog modally and presses the button once it shows.
    static int runAndPress(Quillary::About &dialog, QAbstractButton *button)
    {
        // A zero-delay shot fires only once exec() runs its loop; the button as context drops the
        // call if the button is destroyed first.
        QTimer::singleShot(0, button, &QAbstractButton::click);
        return dialog.exec();
    }

private slots:
    void form()
    {
        Quillary::About dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About Quillary"));
        // Equal minimum and maximum sizes make the dialog's size fixed.
        QCOMPARE(dialog.minimumSize(), QSize(450, 230));
        QCOMPARE(dialog.maximumSize(), QSize(450, 230));
        QVERIFY(!dialog.windowIcon().isNull());
        QVERIFY(dialog.textBrowser->toPlainText().contains(QStringLiteral("Quillary (1.5)")));
        QVERIFY(dialog.textBrowser->toPlainText().contains(QStringLiteral("Please donate to keep it alive.")));
        // The logo comes from the compiled-in resources.
        QVERIFY(!QImage(QStringLiteral(":/images/logo.png")).isNull());
        QCOMPARE(QImage(QStringLiteral(":/images/logo.png")).size(), QSize(130, 123));
        QCOMPARE(dialog.siteButton->text(), Quillary::About::webPage().toString());
        QCOMPARE(dialog.alreadyDonatedButton->text(), QStringLiteral("Already donated"));
        QCOMPARE(dialog.donateButton->text(), QStringLiteral("Donate"));
        QCOMPARE(dialog.donateLaterButton->text(), QStringLiteral("Later"));
        // The same colour in all three groups, so the button looks alike whether its window is
        // active, inactive or disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(dialog.donateButton->palette().color(group, QPalette::Button), QColor(250, 200, 140));
        QVERIFY(dialog.isModal());
        // The text can be neither selected nor clicked.
        QCOMPARE(dialog.textBrowser->textInteractionFlags(), Qt::NoTextInteraction);
    }

    void results()
    {
        {
            Quillary::About dialog;
            QCOMPARE(runAndPress(dialog, dialog.donateButton), 1);
        }
        {
            Quillary::About dialog;
            QCOMPARE(runAndPress(dialog, dialog.alreadyDonatedButton), 2);
        }
        {
            Quillary::About dialog;
            QCOMPARE(runAndPress(dialog, dialog.donateLaterButton), 0);
        }
        {
            Quillary::About dialog;
            // Escape rejects the dialog, giving the same 0 as Later.
            QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
            QCOMPARE(dialog.exec(), 0);
        }
        // None of the four ways out opened a page.
        QVERIFY(catcher.urls.isEmpty());
    }

    void siteButtonOpensPageAndReturnsLater()
    {
        Quillary::About dialog;
        QCOMPARE(runAndPress(dialog, dialog.siteButton), 0);
        QCOMPARE(catcher.urls, QList<QUrl>{Quillary::About::webPage()});
        catcher.urls.clear();
    }
};

QUILLARY_TEST_MAIN(TestAbout)
#include "tst_about.moc"
