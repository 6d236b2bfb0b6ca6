#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/platform.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "core/taskpool.h"
#include "database/errorremovingrecord.h"
#include "modalanswer.h"
#include "testsandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <functional>

using Quillary::MainWindow;
using Quillary::Settings;

// The whole program as it runs, started in a child process of this test with
// the sandbox's environment: the child is this same program, started with
// "--child <scenario>", which runs Startup::run and drives the window from
// inside its event loop, printing what it saw.
namespace {

QString childScenario;

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Polls until the condition holds, then runs the step once.
void when(std::function<bool()> condition, std::function<void()> step)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, condition = std::move(condition), step = std::move(step)] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start();
}

MainWindow *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<MainWindow *>(widget))
            return window;
    }
    return nullptr;
}

int fileCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

// Closes the window twice while the run goes on and reports what it shows.
void closeDuringRun(MainWindow *window)
{
    say(QStringLiteral("running at close: %1").arg(window->models->fonts->changingInstalledFonts()));
    say(QStringLiteral("fonts folder at close: %1").arg(fileCount(Quillary::Platform::userFontsFolder())));
    window->close();
    say(QStringLiteral("visible after close: %1").arg(window->isVisible()));
    say(QStringLiteral("message after close: %1").arg(window->progressMessage->text()));
    window->close();
    say(QStringLiteral("visible after second close: %1").arg(window->isVisible()));
}

void answerYesThenClose(MainWindow *window, QAbstractButton *button)
{
    // The modal question runs its own loop: answered from a timer.
    auto *yes = new QuillaryTest::ModalAnswer(QuillaryTest::pressButton(QMessageBox::Yes));
    button->click();
    say(QStringLiteral("question answered: %1").arg(yes->answered()));
    delete yes;
    closeDuringRun(window);
}

void throwFromASlot()
{
    QTimer::singleShot(0, qApp, [] { throw new Zeta::ErrorRemovingRecord; });
    // A second error while the box is open is only logged.
    QTimer::singleShot(50, qApp, [] { throw new Zeta::ErrorRemovingRecord; });
}

// Answers every message box the program shows with OK and reports its text.
void answerErrorBoxes()
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->button(QMessageBox::Ok))
            return;
        say(QStringLiteral("box: %1").arg(box->text()));
        box->button(QMessageBox::Ok)->click();
    });
    timer->start();
}

// Runs when the application object goes: nothing may run in the pools then.
void reportPoolTasks()
{
    say(QStringLiteral("pool tasks when the application goes: %1")
            .arg(Zeta::TaskPool::instance()->activeThreadCount() + Zeta::TaskPool::longWalks()->activeThreadCount()
                 + Zeta::TaskPool::fileRuns()->activeThreadCount() + QThreadPool::globalInstance()->activeThreadCount()));
}

// Runs when the child's application object is created, before the models.
void startChildDriver()
{
    // A run's closing report of failed files (a font of the system's folders
    // is listed among the installed ones) is answered too.
    answerErrorBoxes();
    if (childScenario == QLatin1String("uninstall")) {
        when([] { return mainWindow() && !mainWindow()->models->fonts->loading(); }, [] {
            MainWindow *window = mainWindow();
            say(QStringLiteral("families: %1").arg(window->models->fonts->families().size()));
            window->models->fonts->markAll();
            answerYesThenClose(window, window->uninstallSelectionButton);
        });
    } else if (childScenario == QLatin1String("install")) {
        when([] { return mainWindow() && !mainWindow()->models->fonts->loading(); }, [] {
            MainWindow *window = mainWindow();
            window->fontCollection->setCurrentIndex(1);
            emit window->fontCollection->activated(1);
            when([window] { return !window->models->fonts->loading(); }, [window] {
                say(QStringLiteral("families: %1").arg(window->models->fonts->families().size()));
                window->models->fonts->markAll();
                answerYesThenClose(window, window->installSelectionButton);
            });
        });
    } else if (childScenario == QLatin1String("load")) {
        when([] { return mainWindow() && !mainWindow()->models->fonts->loading(); }, [] {
            MainWindow *window = mainWindow();
            window->fontCollection->setCurrentIndex(1);
            emit window->fontCollection->activated(1);
            say(QStringLiteral("loading at close: %1").arg(window->models->fonts->loading()));
            window->close();
        });
    } else if (childScenario == QLatin1String("start")) {
        when([] { return mainWindow() && !mainWindow()->models->fonts->loading(); }, [] {
            say(QStringLiteral("window shown"));
            mainWindow()->close();
        });
    } else if (childScenario == QLatin1String("slot-error")) {
        when([] { return mainWindow() != nullptr; }, throwFromASlot);
    } else if (childScenario == QLatin1String("dialog-error")) {
        // The About dialog runs inside the window's constructor.
        when([] { return qobject_cast<QDialog *>(QApplication::activeModalWidget()) != nullptr; }, throwFromASlot);
    }
}

} // namespace

class TestStartupRun : public QObject
{
    Q_OBJECT

private:
    struct Child
    {
        int exitCode = -1;
        bool crashed = true;
        QString out;
        QString err;
    };

    static Child runChild(const QString &scenario)
    {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), scenario});
        Child child;
        if (!process.waitForFinished(240000)) {
            process.kill();
            process.waitForFinished();
        }
        child.crashed = process.exitStatus() != QProcess::NormalExit;
        child.exitCode = process.exitCode();
        child.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        child.err = QString::fromLocal8Bit(process.readAllStandardError());
        return child;
    }

    // Ended by itself with the status, and without a sanitizer report.
    static void verifyEnded(const Child &child, int status)
    {
        QVERIFY2(!child.crashed, qPrintable(child.err.right(4000)));
        QVERIFY2(child.exitCode == status, qPrintable(child.err.right(4000)));
        for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error: "})
            QVERIFY2(!child.err.contains(QLatin1String(report)), qPrintable(child.err.right(4000)));
    }

    // Every task of the task pool and of the global thread pool had returned
    // when the application object went.
    static void verifyPoolEmptiedFirst(const Child &child)
    {
        QVERIFY2(child.out.contains(QLatin1String("pool tasks when the application goes: 0\n")), qPrintable(child.out));
    }

    static QByteArray digest(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
    }

    // Debian font files with distinct file names and contents.
    static QStringList someDebianFonts(int count)
    {
        QStringList picked;
        QSet<QString> names;
        for (const QString &font : QuillaryTest::debianFonts()) {
            const QString name = QFileInfo(font).fileName();
            if (names.contains(name))
                continue;
            names.insert(name);
            picked << font;
            if (picked.size() == count)
                break;
        }
        return picked;
    }

    // A real tag database with a tag, whose b-tree page of the table is then
    // overwritten: page 1 for sqlite_master, the list of the tables (its
    // header of 100 bytes kept, so that it still reads as a database).
    static QByteArray damagedTagDatabase(const QString &table)
    {
        const QString path = QuillaryTest::Sandbox::path(QStringLiteral("work/tags.sqlite3"));
        QFile::remove(path);
        int page = 1;
        int pageSize = 4096;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(QStringLiteral("create table tags (id INTEGER PRIMARY KEY, name STRING)"));
                query.exec(QStringLiteral("create table tags_items (id INTEGER PRIMARY KEY, tag_id INTEGER, item_id INTEGER, item_table STRING)"));
                query.exec(QStringLiteral("insert into tags values (1, 'kept')"));
                query.prepare(QStringLiteral("select rootpage from sqlite_master where name = ?"));
                query.addBindValue(table);
                if (query.exec() && query.next())
                    page = query.value(0).toInt();
                query.exec(QStringLiteral("pragma page_size"));
                if (query.next())
                    pageSize = query.value(0).toInt();
                query.finish();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        QByteArray bytes = file.readAll();
        const qsizetype start = (page - 1) * qsizetype(pageSize);
        for (qsizetype i = page == 1 ? 100 : start; i < qMin<qsizetype>(bytes.size(), start + pageSize); ++i)
            bytes[i] = char(0xab);
        return bytes;
    }

    static void emptyFolder(const QString &folder)
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }


    QString backupFolder;

private slots:
    void initTestCase()
    {
        backupFolder = QuillaryTest::Sandbox::path(QStringLiteral("kept-fonts"));
    }

    void init()
    {
        for (const QString &file : {Settings::settingsFilePath(), Quillary::Startup::logFilePath(),
                                    Quillary::Startup::databaseFilePath()})
            QFile::remove(file);
        QFile::remove(Quillary::Platform::profileStorePath());
        emptyFolder(QuillaryTest::Sandbox::userFontsDir());
        emptyFolder(backupFolder);
        Settings settings;
        settings.setDonated(true);
        settings.setFontBackupFolder(backupFolder);
        settings.setSaveUninstalledFonts(true);
        settings.setFontPaths({});
    }

    void closingDuringAnUninstallRunKeepsEveryFontWhole()
    {
        const QStringList fonts = someDebianFonts(160);
        QVERIFY(fonts.size() >= 100);
        QHash<QString, QByteArray> digests;
        for (const QString &font : fonts) {
            const QString installed = QuillaryTest::copyInto(font, QuillaryTest::Sandbox::userFontsDir());
            QVERIFY(!installed.isEmpty());
            digests.insert(QFileInfo(installed).fileName(), digest(font));
        }

        const Child child = runChild(QStringLiteral("uninstall"));
        verifyEnded(child, 0);
        QVERIFY2(child.out.contains(QLatin1String("question answered: 1")), qPrintable(child.out));
        QVERIFY2(child.out.contains(QLatin1String("running at close: 1")), qPrintable(child.out));
        QVERIFY2(!child.out.contains(QStringLiteral("fonts folder at close: 0\n")), qPrintable(child.out));

        // Each font is either still installed, untouched, or gone with its
        // whole backup in the configured folder; no backup went elsewhere.
        int uninstalled = 0;
        for (auto it = digests.cbegin(); it != digests.cend(); ++it) {
            const QString installed = QDir(QuillaryTest::Sandbox::userFontsDir()).filePath(it.key());
            const QString backup = QDir(backupFolder).filePath(it.key());
            if (QFile::exists(installed)) {
                QCOMPARE(digest(installed), it.value());
                QVERIFY2(!QFile::exists(backup), qPrintable(backup));
            } else {
                QCOMPARE(digest(backup), it.value());
                ++uninstalled;
            }
        }
        QVERIFY(uninstalled > 0);
        QCOMPARE(fileCount(backupFolder), uninstalled);
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("uninstalled_fonts"))));
        QVERIFY(!QFileInfo::exists(QuillaryTest::Sandbox::appDataFile(QStringLiteral("uninstalled_fonts"))));
        verifyPoolEmptiedFirst(child);

        // The window stays while it finishes, whatever the user does.
        QVERIFY2(child.out.contains(QLatin1String("visible after close: 1")), qPrintable(child.out));
        QVERIFY2(child.out.contains(QLatin1String("message after close: Finishing the changes to the installed fonts, "
                                                  "then closing...")),
                 qPrintable(child.out));
        QVERIFY2(child.out.contains(QLatin1String("visible after second close: 1")), qPrintable(child.out));
    }

    void closingDuringAnInstallRunKeepsEveryFontWhole()
    {
        const QString folder = QuillaryTest::Sandbox::path(QStringLiteral("to-install"));
        emptyFolder(folder);
        const QStringList fonts = someDebianFonts(160);
        QHash<QString, QByteArray> digests;
        for (const QString &font : fonts) {
            QVERIFY(!QuillaryTest::copyInto(font, folder).isEmpty());
            digests.insert(QFileInfo(font).fileName(), digest(font));
        }
        Settings().setFontPaths({folder});

        const Child child = runChild(QStringLiteral("install"));
        verifyEnded(child, 0);
        QVERIFY2(child.out.contains(QLatin1String("question answered: 1")), qPrintable(child.out));
        QVERIFY2(child.out.contains(QLatin1String("running at close: 1")), qPrintable(child.out));

        // Each font is installed whole with its profile entry, or not at all.
        QSet<QString> entered;
        for (const auto &entry : Quillary::Platform::profileSection(QStringLiteral("fonts")))
            entered.insert(entry.second);
        int installedCount = 0;
        for (auto it = digests.cbegin(); it != digests.cend(); ++it) {
            const QString installed = QDir(QuillaryTest::Sandbox::userFontsDir()).filePath(it.key());
            if (QFile::exists(installed)) {
                QCOMPARE(digest(installed), it.value());
                QVERIFY2(entered.contains(it.key()), qPrintable(it.key()));
                ++installedCount;
            } else {
                QVERIFY2(!entered.contains(it.key()), qPrintable(it.key()));
            }
        }
        QVERIFY(installedCount > 0);
        // No half-copied file is left behind.
        QCOMPARE(fileCount(QuillaryTest::Sandbox::userFontsDir()), installedCount);
        verifyPoolEmptiedFirst(child);
        QVERIFY2(child.out.contains(QLatin1String("visible after close: 1")), qPrintable(child.out));
        QVERIFY2(child.out.contains(QLatin1String("visible after second close: 1")), qPrintable(child.out));
    }

    void closingDuringALoadEndsCleanly()
    {
        // A folder of many fonts (links to the Debian files, eight each), so
        // that the load is still going when the program ends.
        const QString folder = QuillaryTest::Sandbox::path(QStringLiteral("many-fonts"));
        emptyFolder(folder);
        for (const QString &font : QuillaryTest::debianFonts()) {
            for (const char *copy : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
                const QString link = QStringLiteral("%1/%2-%3").arg(folder, QLatin1String(copy), QFileInfo(font).fileName());
                if (!QFileInfo::exists(link))
                    QVERIFY(QFile::link(font, link));
            }
        }
        Settings().setFontPaths({folder});
        const Child child = runChild(QStringLiteral("load"));
        verifyEnded(child, 0);
        QVERIFY2(child.out.contains(QLatin1String("loading at close: 1")), qPrintable(child.out));
        verifyPoolEmptiedFirst(child);
    }

    // A tag database that is damaged stops the start with a box that names
    // the file and says that moving it away lets Quillary start; the file is
    // left byte for byte as it was, with no journal beside it.
    void damagedTagDatabaseStopsTheStart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("words");
        QRandomGenerator random(1215);
        QByteArray noise(8192, Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        QTest::newRow("random bytes") << noise << QStringLiteral("file is not a database");
        QTest::newRow("text") << QByteArray("these are my tags: serif, sans\n") << QStringLiteral("file is not a database");
        QByteArray header = QByteArray("SQLite format 3", 16) + noise.mid(16);
        QTest::newRow("a database's header, then other bytes") << header << QString();
        const QString malformed = QStringLiteral("database disk image is malformed");
        QTest::newRow("a tag database with its first page damaged") << damagedTagDatabase(QStringLiteral("sqlite_master")) << malformed;
        // Only the pages that a statement reads are checked when it reads them.
        QTest::newRow("a tag database with a table's page damaged") << damagedTagDatabase(QStringLiteral("tags")) << malformed;
    }

    void damagedTagDatabaseStopsTheStart()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, words);
        const QString path = Quillary::Startup::databaseFilePath();
        {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const QByteArray before = digest(path);

        const Child child = runChild(QStringLiteral("start"));
        verifyEnded(child, 1);
        QVERIFY2(!child.out.contains(QLatin1String("window shown")), qPrintable(child.out));
        QCOMPARE(child.out.count(QStringLiteral("box: ")), 1);
        const QString box = child.out.mid(child.out.indexOf(QLatin1String("box: ")));
        QVERIFY2(box.startsWith(QLatin1String("box: Quillary cannot start: the tag database cannot be used (") + words),
                 qPrintable(box));
        QVERIFY2(box.contains(QDir::toNativeSeparators(path)), qPrintable(box));
        QVERIFY2(box.contains(QLatin1String("Quillary has not changed that file. Moving it elsewhere, or renaming it, "
                                            "lets Quillary start with no tags")),
                 qPrintable(box));
        // No SQL statement in the words for the user.
        QVERIFY2(!box.contains(QLatin1String("create table")), qPrintable(box));

        QCOMPARE(digest(path), before);
        QCOMPARE(QFileInfo(path).size(), qint64(bytes.size()));
        for (const char *beside : {"-journal", "-wal", "-shm"})
            QVERIFY2(!QFileInfo::exists(path + QLatin1String(beside)), beside);

        // As the box says: with the file moved away, Quillary starts.
        const QString moved = path + QStringLiteral(".damaged");
        QVERIFY(QFile::rename(path, moved));
        const Child again = runChild(QStringLiteral("start"));
        verifyEnded(again, 0);
        QVERIFY2(again.out.contains(QLatin1String("window shown")), qPrintable(again.out));
        QCOMPARE(digest(moved), before);
        QVERIFY(QFile::remove(moved));
    }

    void errorThatEndsTheProgram_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("in a slot of the event loop") << QStringLiteral("slot-error");
        QTest::newRow("in a dialog run while the window is built") << QStringLiteral("dialog-error");
    }

    void errorThatEndsTheProgram()
    {
        QFETCH(QString, scenario);
        if (scenario == QLatin1String("dialog-error"))
            Settings().setDonated(false);
        const Child child = runChild(scenario);
        verifyEnded(child, 1);
        // One message box, and the error in the debug output and the log.
        QCOMPARE(child.out.count(QStringLiteral("box: ")), 1);
        QVERIFY2(child.out.contains(QLatin1String("box: Quillary stopped after an error: std::exception")),
                 qPrintable(child.out));
        QVERIFY2(child.err.contains(QLatin1String("Quillary stopped after an error: std::exception")),
                 qPrintable(child.err.right(4000)));
        QFile log(Quillary::Startup::logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QLatin1String("Quillary stopped after an error: std::exception\n")));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        // The parent's sandbox, inherited through the environment.
        childScenario = QString::fromLatin1(argv[2]);
        qAddPreRoutine(startChildDriver);
        qAddPostRoutine(reportPoolTasks);
        return Quillary::Startup::run(argc, argv);
    }
    QuillaryTest::Sandbox::prepare();
    QApplication app(argc, argv);
    TestStartupRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startuprun.moc"
