/*
 * Checks Zeta::ProgressBar, which wraps a QProgressBar and a caption label and holds back setValue
 * calls at the start of a job. Values pass once a minimum time has been exceeded or once updates
 * are switched on by hand. setMaximum starts a job, step() always moves the bar, reset() switches
 * to the busy indicator, and long captions are cut from the left.
 */
#include "testsandbox.h"
#include "widgets/progressbar.h"

#include <QLabel>
#include <QProgressBar>

using Zeta::ProgressBar;

class TestProgressBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesAreHeldBackAtTheStartOfAJob()
    {
        ProgressBar bar;
        QCOMPARE(bar.minimumTimeToUpdate(), 1);
        // A very long minimum time keeps updates held back for the whole test.
        bar.setMinimumTimeToUpdate(1000000);
        bar.setMaximum(10);
        const int before = bar.progressBar()->value();
        bar.setValue(5);
        QCOMPARE(bar.progressBar()->value(), before);
        QVERIFY(!bar.updateEnabled());

        // step() is not held back.
        bar.step();
        QCOMPARE(bar.progressBar()->value(), before + 1);
    }

    void valuesSentAtOnceAreDropped_data()
    {
        QTest::addColumn<int>("minimumTime");
        QTest::newRow("default") << 1;
        // Half a second must have passed, not just begun.
        QTest::newRow("zero") << 0;
    }

    void valuesSentAtOnceAreDropped()
    {
        QFETCH(int, minimumTime);
        ProgressBar bar;
        // The default row leaves the constructed value alone, so it tests the class default rather
        // than a value that was set.
        if (minimumTime != ProgressBar::default_minumum_type)
            bar.setMinimumTimeToUpdate(minimumTime);
        bar.setMaximum(10);
        const int before = bar.progressBar()->value();
        bar.setValue(5);
        QCOMPARE(bar.progressBar()->value(), before);
        QVERIFY(!bar.updateEnabled());
    }

    void valuesPassOnceTheMinimumTimeIsExceeded_data()
    {
        QTest::addColumn<int>("minimumTime");
        QTest::addColumn<int>("waitMs");
        // Each wait gets 20 ms extra below, so the time is surely exceeded. A minimum of 1 needs
        // more than a second, 0 needs half a second, and a negative value needs no wait.
        QTest::newRow("default: more than a second") << 1 << 1000;
        QTest::newRow("zero: half a second") << 0 << 500;
        QTest::newRow("negative: at once") << -1 << 0;
    }

    void valuesPassOnceTheMinimumTimeIsExceeded()
    {
        QFETCH(int, minimumTime);
        QFETCH(int, waitMs);
        ProgressBar bar;
        bar.setMinimumTimeToUpdate(minimumTime);
        bar.setMaximum(10);
        if (waitMs > 0)
            QTest::qWait(waitMs + 20);
        bar.setValue(3);
        QCOMPARE(bar.progressBar()->value(), 3);
        QVERIFY(bar.updateEnabled());
        bar.setValue(4);
        QCOMPARE(bar.progressBar()->value(), 4);

        // A new job holds values back again.
        bar.setMinimumTimeToUpdate(1000000);
        // setMaximum begins a new job and clears the enabled state, so 7 is held back and 4 stays.
        bar.setMaximum(20);
        bar.setValue(7);
        QCOMPARE(bar.progressBar()->value(), 4);
    }

    void updatesCanBeSwitchedByHand()
    {
        ProgressBar bar;
        bar.setMinimumTimeToUpdate(1000000);
        bar.setMaximum(10);
        bar.setUpdateEnabled(true);
        bar.setValue(6);
        QCOMPARE(bar.progressBar()->value(), 6);
        bar.setUpdateEnabled(false);
        bar.setValue(8);
        QCOMPARE(bar.progressBar()->value(), 6);
    }

    void classDefaultAppliesToNewBarsOnly()
    {
        ProgressBar before;
        // The static default is read when a bar is constructed, and it is set back to 1 at once so
        // later bars get the usual default.
        ProgressBar::default_minumum_type = 3;
        ProgressBar after;
        ProgressBar::default_minumum_type = 1;
        QCOMPARE(before.minimumTimeToUpdate(), 1);
        QCOMPARE(after.minimumTimeToUpdate(), 3);
    }

    void resetShowsTheBusyIndicator()
    {
        ProgressBar bar;
        bar.setMaximum(10);
        bar.setUpdateEnabled(true);
        bar.setValue(5);
        bar.reset();
        // A range of 0 to 0 is what makes QProgressBar show its busy indicator.
        QCOMPARE(bar.progressBar()->maximum(), 0);
        QCOMPARE(bar.progressBar()->minimum(), 0);
        QVERIFY(!bar.updateEnabled());
    }

    void captionIsShortenedFromTheLeft_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString exact = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxy");
        QTest::newRow("35 characters") << exact << exact;
        // Captions longer than 35 characters keep their last 35 behind "...", so 36 and 40
        // characters give the same shown text.
        QTest::newRow("36 characters") << (QStringLiteral("Z") + exact) << (QStringLiteral("...") + exact);
        QTest::newRow("40 characters") << (QStringLiteral("ABCDE") + exact) << (QStringLiteral("...") + exact);
        QTest::newRow("short") << "Loading" << "Loading";
    }

    void captionIsShortenedFromTheLeft()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        ProgressBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setText(text);
        QCOMPARE(bar.caption()->text(), shown);
        QVERIFY(!bar.caption()->isVisible());
        // The caption stays hidden until the showLabel slot runs, which is invoked here by name.
        QVERIFY(QMetaObject::invokeMethod(&bar, "showLabel"));
        QVERIFY(bar.caption()->isVisible());
        QCOMPARE(bar.caption()->alignment(), Qt::AlignCenter);
    }
};

QUILLARY_TEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
