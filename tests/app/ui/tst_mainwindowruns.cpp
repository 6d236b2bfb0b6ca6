#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "modalanswer.h"
#include "testsandbox.h"
#include "windowdriver.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using Quillary::MainWindow;
using Quillary::Settings;

namespace {

const int runFiles = 300;

// Counts the paints of one widget.
class PaintCounter : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Watches a run from the window's event loop, every 10 ms. Once the run has
// done a few files it hands a task to Qt's global thread pool, which Qt's
// painting shares, and once that task has run it clicks Cancel. What it saw
// tells whether the pool and the window were free while the run went.
class RunWatcher : public QObject
{
public:
    // `installed` counts the installed files; `started` tells when the run
    // has done enough files to be watched.
    RunWatcher(QAbstractButton *cancel, QWidget *bar, std::function<int()> installed, std::function<bool(int)> started)
        : m_installed(std::move(installed))
    {
        bar->installEventFilter(&m_paints);
        m_ticker.setInterval(10);
        connect(&m_ticker, &QTimer::timeout, this, [this, cancel, started = std::move(started)] {
            const int now = m_installed();
            if (!m_poolProbed && started(now)) {
                m_poolProbed = true;
                QThreadPool::globalInstance()->start([this] { installedWhenPoolFree.store(m_installed()); });
            } else if (m_poolProbed && installedWhenPoolFree.load() >= 0 && installedAtClick < 0) {
                installedAtClick = now;
                paintsBeforeClick = m_paints.count;
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        m_ticker.start();
    }
    ~RunWatcher() override { QThreadPool::globalInstance()->waitForDone(); }

    std::atomic<int> installedWhenPoolFree{-1};
    int installedAtClick = -1;
    int paintsBeforeClick = -1;

private:
    std::function<int()> m_installed;
    PaintCounter m_paints;
    QTimer m_ticker;
    bool m_poolProbed = false;
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int fileCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace

// Install and uninstall runs over a few hundred files: the window keeps
// painting and answering while they go, and Qt's thread pool, which its
// painting shares, stays free.
class TestMainWindowRuns : public QObject
{
    Q_OBJECT

    Quillary::ModelSet *models = nullptr;
    QString folder;
    QString userFonts;

    // Shows the window with the run's folder, every family selected without
    // previews, as the "Select all" menu does.
    void showEveryFamily(MainWindow &window)
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QuillaryTest::showFolder(window, models, folder);
        window.selectWithoutPreviewAction->trigger();
        QTRY_VERIFY(window.installSelectionButton->isVisible());
    }

    // The fonts folder holds exactly the given files, each whole, with no
    // temporary file of a run left; each entry names one of them (files of one
    // font share its entry).
    void verifyInstalledFiles(const QStringList &installed)
    {
        QCOMPARE(QDir(userFonts).entryList(QDir::Files), installed);
        QVERIFY(QDir(userFonts).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty());
        const auto entries = Quillary::Platform::profileSection(QStringLiteral("fonts"));
        QVERIFY(!entries.isEmpty());
        for (const auto &entry : entries)
            QVERIFY2(installed.contains(entry.second), qPrintable(entry.second));
        for (const QString &name : installed)
            QCOMPARE(contents(QDir(userFonts).filePath(name)), contents(QDir(folder).filePath(name)));
    }

    // Clicks the button and answers its question with Yes.
    static bool startAfterYes(QAbstractButton *button)
    {
        QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
        button->click();
        return yes.answered();
    }

private slots:
    void initTestCase()
    {
        userFonts = QuillaryTest::Sandbox::userFontsDir();
        // A few small fonts of the sandbox's own, each under 50 names.
        folder = QuillaryTest::Sandbox::path(QStringLiteral("many-fonts"));
        QVERIFY2(QuillaryTest::fillWithFontNames(folder, runFiles), "Debian font packages missing?");
        {
            Settings settings;
            settings.setFontPaths({folder});
            settings.setFontBackupFolder(QuillaryTest::Sandbox::path(QStringLiteral("backups")));
            settings.setDonated(true);
        }
        delete Quillary::Startup::prepare();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every test starts with no installed fonts.
    void init()
    {
        QDir fonts(userFonts);
        for (const QString &file : fonts.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(fonts.remove(file));
        QFile::remove(Quillary::Platform::profileStorePath());
        models = new Quillary::ModelSet;
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->changingInstalledFonts() && !models->fonts->loading(), 60000);
        delete models;
        models = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // While an install run goes, the busy bar keeps painting and a Cancel
    // click ends the run between two files: the fonts installed by then are
    // whole and listed, the others are not installed, nothing half-done stays.
    void cancelStopsAnInstallRunWhileItGoes()
    {
        MainWindow window(models);
        showEveryFamily(window);
        if (QTest::currentTestFailed())
            return;

        QSignalSpy ended(models->fonts, &Quillary::Fonts::fontsInstalled);
        QVERIFY(startAfterYes(window.installSelectionButton));
        {
            const auto count = [this] { return fileCount(userFonts); };
            RunWatcher watcher(window.cancelButton, window.progressBar, count, [](int count) { return count >= 10; });
            QVERIFY(ended.wait(120000));
            // Qt's pool was free, and the window painted and took the click,
            // while the run went.
            QVERIFY(watcher.installedWhenPoolFree.load() >= 10);
            QVERIFY2(watcher.installedWhenPoolFree.load() < runFiles, "Qt's thread pool was held until the run ended");
            QVERIFY2(watcher.installedAtClick < runFiles, "the Cancel click was handled only when the run had ended");
            QVERIFY(watcher.installedAtClick >= 10);
            QVERIFY(watcher.paintsBeforeClick > 0);
        }
        const QStringList installed = QDir(userFonts).entryList(QDir::Files);
        QVERIFY2(installed.size() < runFiles, qPrintable(QString::number(installed.size())));
        verifyInstalledFiles(installed);
        QVERIFY(window.installSelectionButton->isEnabled());
        QVERIFY(window.cancelButton->isHidden());
    }

    // The same for an uninstall run of every file.
    void cancelStopsAnUninstallRunWhileItGoes()
    {
        MainWindow window(models);
        showEveryFamily(window);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy installed(models->fonts, &Quillary::Fonts::fontsInstalled);
        QVERIFY(startAfterYes(window.installSelectionButton));
        QVERIFY(installed.wait(120000));
        QCOMPARE(fileCount(userFonts), runFiles);
        QTRY_VERIFY(window.uninstallSelectionButton->isVisible());

        QSignalSpy ended(models->fonts, &Quillary::Fonts::fontsUninstalled);
        QVERIFY(startAfterYes(window.uninstallSelectionButton));
        {
            const auto count = [this] { return fileCount(userFonts); };
            RunWatcher watcher(window.cancelButton, window.progressBar, count,
                               [](int count) { return count <= runFiles - 10; });
            QVERIFY(ended.wait(120000));
            QVERIFY(watcher.installedWhenPoolFree.load() <= runFiles - 10);
            QVERIFY2(watcher.installedWhenPoolFree.load() > 0, "Qt's thread pool was held until the run ended");
            QVERIFY2(watcher.installedAtClick > 0, "the Cancel click was handled only when the run had ended");
            QVERIFY(watcher.paintsBeforeClick > 0);
        }
        const QStringList left = QDir(userFonts).entryList(QDir::Files);
        QVERIFY(!left.isEmpty());
        verifyInstalledFiles(left);
    }
};

QUILLARY_TEST_MAIN(TestMainWindowRuns)
#include "tst_mainwindowruns.moc"
