#include "app/collection/fonts.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/folders.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "app/ui/appresources.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "core/pathensureerror.h"
#include "core/taskpool.h"
#include "models/tags.h"
#include "std/logger.h"
#include "modalanswer.h"
#include "privatemount.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyle>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <exception>
#include <memory>

#include <unistd.h>

using Quillary::Startup;
using QuillaryTest::Sandbox;

namespace {

QtMessageHandler passOn = nullptr;
QSemaphore removalHeld;
QSemaphore removalGoesOn;

void holdRemovals(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()
        && message.startsWith(QLatin1String("Removed leftover temporary file"))) {
        removalHeld.release();
        removalGoesOn.acquire();
    }
    passOn(type, context, message);
}

// Holds the clean-up of leftover temporary files in the background where it
// tells of a file it removed, for as long as the hold lasts.
class RemovalHold
{
public:
    RemovalHold() { passOn = qInstallMessageHandler(holdRemovals); }
    ~RemovalHold()
    {
        qInstallMessageHandler(passOn);
        removalGoesOn.release();
    }

    bool held() { return removalHeld.tryAcquire(1, 30000); }
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    static void removeProgramFiles()
    {
        QFile::remove(Quillary::Settings::settingsFilePath());
        QFile::remove(Startup::logFilePath());
        QFile::remove(Startup::databaseFilePath());
        QDir(Startup::databaseFilePath()).removeRecursively();
    }

    static void release(Quillary::ModelSet *models)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        delete models;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A temporary file of a run that was killed: its lock file is there and
    // nobody holds it.
    static void plantLeftoverOfEndedRun(QFile &lock, QFile &left)
    {
        const QString tag = QStringLiteral("0123456789abcdef");
        QVERIFY(QDir().mkpath(Quillary::Platform::runLockFolder()));
        lock.setFileName(Quillary::Platform::runLockPath(tag));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        left.setFileName(Sandbox::userFontsDir() + QStringLiteral("/.quillary-%1-00000000000000aa.part").arg(tag));
        QVERIFY(left.open(QIODevice::WriteOnly));
        QVERIFY(left.write("a whole font") > 0);
        left.close();
    }

    static QString sqlite(const QString &statement)
    {
        QProcess tool;
        tool.start(QStringLiteral("sqlite3"), {Startup::databaseFilePath(), statement});
        tool.waitForFinished(30000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        removeProgramFiles();
    }

    void cleanupTestCase()
    {
        removeProgramFiles();
    }

    void resources_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("program icon") << ":/icons/quillary.png" << QSize(32, 32);
        QTest::newRow("edit") << ":/icons/edit.png" << QSize(16, 16);
        QTest::newRow("search") << ":/icons/search.png" << QSize(16, 16);
        QTest::newRow("add") << ":/icons/add.png" << QSize(16, 16);
        QTest::newRow("remove") << ":/icons/remove.png" << QSize(16, 16);
        QTest::newRow("logo") << ":/images/logo.png" << QSize(130, 123);
        QTest::newRow("installed badge") << ":/tags/installed.png" << QSize(72, 14);
    }

    void resources()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QCOMPARE(initAppResources(), 1);
        const QImage image(path);
        QCOMPARE(image.size(), size);
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(cleanupAppResources(), 1);
    }

    void databaseThatCannotBeCreatedStopsTheStart()
    {
        // A folder in the database file's place.
        QVERIFY(QDir().mkpath(Startup::databaseFilePath()));
        bool thrown = false;
        QString message;
        try {
            Quillary::ModelSet *models = Startup::prepare();
            release(models);
        } catch (std::exception *error) {
            thrown = true;
            message = Startup::takeErrorText(error);
        }
        QVERIFY(thrown);
        // The words name the file and what to do with it.
        QVERIFY2(message.startsWith(QLatin1String("the tag database cannot be used (")), qPrintable(message));
        QVERIFY2(message.contains(Startup::databaseFilePath()), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("lets Quillary start with no tags")), qPrintable(message));
        QDir(Startup::databaseFilePath()).removeRecursively();
    }

    // A data folder that cannot be made or written stops the start with an
    // error that names it.
    void dataFolderThatCannotBeUsedStopsTheStart_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<bool>("readOnly");
        const QString data = Sandbox::path(QStringLiteral("data"));
        QTest::newRow("a file in its place") << Sandbox::appDataDir() << data << false;
        QTest::newRow("the data home is a file") << Sandbox::path(QStringLiteral("not-a-folder"))
                                                 << Sandbox::path(QStringLiteral("not-a-folder")) << false;
        QTest::newRow("read-only folder") << QString() << data << true;
    }

    void dataFolderThatCannotBeUsedStopsTheStart()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, dataHome);
        QFETCH(bool, readOnly);
        QDir(Sandbox::appDataDir()).removeRecursively();
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        const QString folder = dataHome + QStringLiteral("/quillary");
        if (!blocker.isEmpty()) {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Root writes into a folder whatever its permission bits say: for root
        // the folder is a read-only file system instead.
        const bool asRoot = ::geteuid() == 0;
        if (readOnly) {
            QVERIFY(QDir().mkpath(folder));
            if (asRoot && !QuillaryTest::mountTmpfs(folder, 64, true))
                QSKIP("root may not mount a read-only file system here");
            if (!asRoot)
                QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        auto unmount = qScopeGuard([&] {
            if (readOnly && asRoot)
                QuillaryTest::unmountTmpfs(folder);
        });
        QString message;
        try {
            release(Startup::prepare());
        } catch (Zeta::pathEnsureError *error) {
            message = error->message();
            delete error;
        }
        qputenv("XDG_DATA_HOME", oldDataHome);
        if (readOnly && !asRoot)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!blocker.isEmpty())
            QVERIFY(QFile::remove(blocker));
        QVERIFY2(message.contains(QStringLiteral("'%1'").arg(folder)), qPrintable(message));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/quillary.log")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/quillary.sqlite3")));
    }

    // The start creates the data folder and leaves no trace of its write test.
    void dataFolderIsCreated()
    {
        QDir(Sandbox::appDataDir()).removeRecursively();
        Startup::ensureDataFolder();
        QVERIFY(QFileInfo(Sandbox::appDataDir()).isDir());
        QCOMPARE(QDir(Sandbox::appDataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void filesGoToTheDataFolder()
    {
        Quillary::ModelSet *models = Startup::prepare();
        // fontconfig never reads its configuration again by itself, within a
        // call of the window's thread.
        QCOMPARE(FcConfigGetRescanInterval(nullptr), 0);
        QCOMPARE(Startup::databaseFilePath(), Sandbox::appDataFile(QStringLiteral("quillary.sqlite3")));
        QCOMPARE(Startup::logFilePath(), Sandbox::appDataFile(QStringLiteral("quillary.log")));
        QVERIFY(QFile::exists(Startup::databaseFilePath()));
        // The log is opened once per process, by the first start of this test
        // program (the folder tests above remove the file since).
        QCOMPARE(QString::fromStdString(Logger::m_path), Startup::logFilePath());
        {
            Quillary::Settings settings;
            settings.setFontPaths({});
        }
        QVERIFY(QFile::exists(Sandbox::appDataFile(QStringLiteral("quillary.ini"))));
        // Nothing lands beside the program or in the working folder.
        for (const QString &folder : {QCoreApplication::applicationDirPath(), QDir::currentPath()})
            QCOMPARE(QDir(folder).entryList({QStringLiteral("quillary*"), QStringLiteral("uninstalled_fonts")}), QStringList());
        QCOMPARE(sqlite(QStringLiteral("select name from sqlite_master where type in ('table','index') order by name;")),
                 QStringLiteral("tags\ntags_items\nunique_item_tags"));

        // The installed fonts start loading at once (their list is read
        // first); no folders, so the chooser holds only its two own rows.
        QCOMPARE(models->fonts->chosenSource(), Quillary::Fonts::SourceInstalled);
        QVERIFY(models->fonts->loading());
        QCOMPARE(models->folders->rowCount(), 0);
        QCOMPARE(models->folderSelection->rowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        QVERIFY(models->fonts->families().contains(QStringLiteral("DejaVu Sans")));

        models->tagCollection->append(QStringLiteral("kept"));
        release(models);

        // A second start over the same database keeps its tags.
        models = Startup::prepare();
        bool found = false;
        for (int row = 0; row < models->tagCollection->rowCount(); ++row)
            found |= models->tagCollection->index(row, 1).data().toString() == QStringLiteral("kept");
        QVERIFY(found);
        QCOMPARE(sqlite(QStringLiteral("select name from tags;")), QStringLiteral("kept"));
        release(models);
    }

    // A tag database that another program holds in a transaction of its own
    // stops the start as in use, not as damaged; once it is let go the start
    // goes on.
    void databaseHeldByAnotherProgramIsInUse()
    {
        Startup::ensureDataFolder();
        QFile::remove(Startup::databaseFilePath());
        Startup::openTagDatabase();
        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {Startup::databaseFilePath()});
        QVERIFY(holder.waitForStarted());
        holder.write("begin exclusive;\ninsert into tags values (NULL, 'held');\nselect 'holding';\n");
        while (!holder.canReadLine() && holder.waitForReadyRead(30000)) {
        }
        QCOMPARE(holder.readLine().trimmed(), QByteArray("holding"));

        QString message;
        try {
            Startup::openTagDatabase();
        } catch (std::exception *error) {
            message = Startup::takeErrorText(error);
        }
        QVERIFY2(message.startsWith(QLatin1String("the tag database is in use by another program (database is locked):\n")
                                    + Startup::databaseFilePath()),
                 qPrintable(message));

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        Startup::openTagDatabase();
        QCOMPARE(sqlite(QStringLiteral("select count(*) from tags;")), QStringLiteral("0"));
    }

    // The start removes, in the background, the temporary files that a
    // killed run left: the run's lock file is there and nobody holds it.
    void startRemovesTheTemporaryFilesOfEndedRuns()
    {
        QFile lock;
        QFile left;
        plantLeftoverOfEndedRun(lock, left);
        if (QTest::currentTestFailed())
            return;

        Quillary::ModelSet *models = Startup::prepare();
        QTRY_VERIFY_WITH_TIMEOUT(!left.exists(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!lock.exists(), 20000);
        // The walk ends with a look for other ended runs' lock files, which
        // would take the next test's planted one.
        QVERIFY(Zeta::TaskPool::longWalks()->waitForDone(20000));
        release(models);
    }

    // The clean-up may walk big folders for long: with the task pool's one
    // thread, as on one core, a load and an install run still go meanwhile.
    void cleanUpLeavesTheTaskPoolFree()
    {
        QFile lock;
        QFile left;
        plantLeftoverOfEndedRun(lock, left);
        const QString folder = Sandbox::path(QStringLiteral("while-cleaning"));
        QVERIFY2(QuillaryTest::fillWithFontNames(folder, 6), "Debian font packages missing?");
        if (QTest::currentTestFailed())
            return;
        const int threads = Zeta::TaskPool::instance()->maxThreadCount();
        Zeta::TaskPool::instance()->setMaxThreadCount(1);
        auto restore = qScopeGuard([threads] { Zeta::TaskPool::instance()->setMaxThreadCount(threads); });

        std::unique_ptr<Quillary::ModelSet> models;
        {
            RemovalHold hold;
            models.reset(Startup::prepare());
            QVERIFY(hold.held());
            QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
            models->fonts->setFolder(folder);
            QVERIFY(loaded.wait(30000));
            QCOMPARE(models->fonts->rowCount(), 6);
            QSignalSpy installed(models->fonts, &Quillary::Fonts::fontsInstalled);
            models->fonts->selectAll();
            models->fonts->installSelection();
            QVERIFY(installed.wait(30000));
            QCOMPARE(QDir(Sandbox::userFontsDir()).entryList(QDir::Files).size(), 6);
            // The walk still went: the lock goes when it ends.
            QVERIFY(lock.exists());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!lock.exists(), 20000);
        release(models.release());
        QDir fonts(Sandbox::userFontsDir());
        for (const QString &file : fonts.entryList(QDir::Files))
            QVERIFY(fonts.remove(file));
        QFile::remove(Quillary::Platform::profileStorePath());
    }

    // A damaged store of installed-font entries is set aside at start, byte
    // for byte, and a box names the copy kept and the new store, once.
    void damagedProfileStoreIsToldOnce()
    {
        const QString store = Quillary::Platform::profileStorePath();
        const QString folder = QFileInfo(store).absolutePath();
        QByteArray damage(3000, Qt::Uninitialized);
        QRandomGenerator random(41);
        for (char &c : damage)
            c = char(random.bounded(256));
        {
            QVERIFY(QDir().mkpath(folder));
            QFile file(store);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(damage), damage.size());
        }

        QString text;
        QuillaryTest::ModalAnswer answer(QuillaryTest::pressButton(QMessageBox::Ok, &text));
        Quillary::ModelSet *models = Startup::prepare();
        QVERIFY(answer.answered());
        QCOMPARE(answer.className(), QStringLiteral("QMessageBox"));
        const QStringList copies = QDir(folder).entryList({QStringLiteral("profile.damaged-*.json")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QString kept = folder + QLatin1Char('/') + copies.first();
        QVERIFY2(text.contains(kept), qPrintable(text));
        QVERIFY2(text.contains(store), qPrintable(text));
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damage);
        QVERIFY(!QFileInfo::exists(store));
        release(models);

        // The next start has nothing to tell.
        QVERIFY(Quillary::ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("A (TrueType)"), QStringLiteral("a.ttf")}}).ok());
        QuillaryTest::ModalAnswer none([](QWidget *) { return true; });
        models = Startup::prepare();
        QVERIFY(!none.answered());
        release(models);
        QVERIFY(QFile::remove(kept));
        QVERIFY(QFile::remove(store));
    }

    void style()
    {
        Startup::setStyle();
        QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    }
};

QUILLARY_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
