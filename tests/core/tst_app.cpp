/*
 * Checks the argument store of Zeta::App. Before init, and while it holds no arguments, file() and
 * path() throw AppNotInitialized. Each init appends its argv entries. file() and path() split the
 * first argument into its name and its folder. Later functions write the arguments directly to
 * test the splitting in isolation.
 */
#include "testsandbox.h"

#include "core/app.h"
#include "core/path.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>

// The argument store is process-wide, so the functions run in this order.
class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void accessorsBeforeInitThrow()
    {
        QVERIFY(!Zeta::App::initialized);
        try {
            Zeta::App::path();
            QFAIL("no exception");
        } catch (const Zeta::AppNotInitialized &error) {
            QCOMPARE(std::strcmp(error.what(), "App object not initialized"), 0);
        }
        QVERIFY_THROWS_EXCEPTION(Zeta::AppNotInitialized, Zeta::App::file());
        // Caught as a standard exception too, across the library boundary.
        QVERIFY_THROWS_EXCEPTION(std::exception, Zeta::App::file());
    }

    void initWithoutArgumentsStillThrows()
    {
        // init marks the store as initialized even with no arguments, but the accessors still
        // throw while it is empty.
        Zeta::App::init(0, nullptr);
        QVERIFY(Zeta::App::initialized);
        QVERIFY(Zeta::App::arguments.empty());
        QVERIFY_THROWS_EXCEPTION(Zeta::AppNotInitialized, Zeta::App::file());
        QVERIFY_THROWS_EXCEPTION(Zeta::AppNotInitialized, Zeta::App::path());
    }

    void fileAndFolderOfTheFirstArgument()
    {
        char program[] = "/opt/prog/tool";
        char option[] = "-x";
        char *argv[] = {program, option};
        Zeta::App::init(2, argv);
        QCOMPARE(Zeta::App::arguments, (std::vector<std::string>{"/opt/prog/tool", "-x"}));
        QCOMPARE(QString::fromStdString(Zeta::App::file()), QStringLiteral("tool"));
        QCOMPARE(QString::fromStdString(Zeta::App::path()), QStringLiteral("/opt/prog"));
    }

    void secondInitAppends()
    {
        char program[] = "/other/place";
        char *argv[] = {program};
        // init appends rather than replaces, so the first argument stays "/opt/prog/tool" and
        // file() still gives "tool".
        Zeta::App::init(1, argv);
        QCOMPARE(Zeta::App::arguments.size(), std::size_t(3));
        QCOMPARE(Zeta::App::arguments.back(), std::string("/other/place"));
        QCOMPARE(QString::fromStdString(Zeta::App::file()), QStringLiteral("tool"));
    }

    void bareNameHasDotFolder()
    {
        // Assigning replaces the whole store. A name without a slash has "." as its folder.
        Zeta::App::arguments = {"tool"};
        QCOMPARE(QString::fromStdString(Zeta::App::file()), QStringLiteral("tool"));
        QCOMPARE(QString::fromStdString(Zeta::App::path()), QStringLiteral("."));
    }

    void nonAsciiProgramPath()
    {
        // Stored in the local 8-bit encoding, so the results are read back with fromLocal8Bit for
        // the comparison.
        Zeta::App::arguments = {QString::fromUtf8("/opt/Schriftkästen/prög").toLocal8Bit().toStdString()};
        QCOMPARE(QString::fromLocal8Bit(Zeta::App::file().c_str()), QString::fromUtf8("prög"));
        QCOMPARE(QString::fromLocal8Bit(Zeta::App::path().c_str()), QString::fromUtf8("/opt/Schriftkästen"));
    }

    void rootPathOfEmptyPathIsTheProgramsRoot()
    {
        // The store holds the real program path. An empty path gets that program's root, "/".
        Zeta::App::arguments = {QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()};
        QCOMPARE(Zeta::Path::rootPath(QString()), QStringLiteral("/"));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestApp)
#include "tst_app.moc"
