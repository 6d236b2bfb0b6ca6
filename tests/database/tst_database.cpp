/*
 * Tests Zeta::Database's static setup of the default SQLite connection and the error types it
 * throws. init adds the connection and creates the file, and only for a new file runs an SQL
 * script, one statement per line, skipping blank and "#" lines. The tests read the file back with
 * sqlite3 and check that the connection is left closed, except after a failing statement. Errors
 * arrive as heap pointers, which each slot takes into a unique_ptr. The slots share process-wide
 * state, so the first slot must run before any other touches Database's static members.
 */
#include "database/database.h"
#include "database/databasetableerror.h"
#include "database/errorcreatingdatabase.h"
#include "database/erroropeningdatabase.h"
#include "database/errorreadingsqlscript.h"
#include "database/missingdatabasetable.h"
#include "database/nodatabasenamegiven.h"
#include "database/sqlqueryerror.h"
#include "database/statements.h"
#include "databasetest.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace DatabaseTest;

class TestDatabase : public QObject
{
    Q_OBJECT

private:
    // Shared counter for newPath and writeScript, so every database and script file in a run has
    // its own name.
    int m_files = 0;

    // A fresh database path in the sandbox (no file yet).
    QString newPath()
    {
        return QuillaryTest::Sandbox::path(QStringLiteral("db%1.sqlite3").arg(++m_files));
    }

    QString writeScript(const QByteArray &content)
    {
        const QString path = QuillaryTest::Sandbox::path(QStringLiteral("script%1.sql").arg(++m_files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(content);
        return path;
    }

    // The false argument fetches the connection without opening it, so checking does not itself
    // open the database.
    static bool isOpen() { return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen(); }

private slots:
    // Must run first: the values before any call.
    void staticValuesBeforeFirstUse()
    {
        QCOMPARE(Zeta::Database::m_database_name, QStringLiteral("defaultConnection"));
        QVERIFY(Zeta::Database::m_script_path.isEmpty());
        QVERIFY(Zeta::Database::m_path.isEmpty());
    }

    void emptyPathThrowsBeforeAnyConnection()
    {
        std::unique_ptr<Zeta::NoDatabaseNameGiven> error;
        try {
            // init stores the name before throwing, but it adds no connection and leaves the path
            // empty.
            Zeta::Database::init(QString(), QString(), QStringLiteral("given"));
        } catch (Zeta::NoDatabaseNameGiven *e) {
            error.reset(e);
        }
        QVERIFY(error);
        QCOMPARE(error->what(), "No database name given");
        QVERIFY(Zeta::Database::m_path.isEmpty());
        QCOMPARE(Zeta::Database::m_database_name, QStringLiteral("given"));
        QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    }

    void initWithoutScriptCreatesEmptyFile()
    {
        const QString path = newPath();
        Zeta::Database::init(path, QString(), QStringLiteral("defaultConnection"));
        QVERIFY(QFile::exists(path));
        QVERIFY(!isOpen());
        QCOMPARE(Zeta::Database::m_database_name, QStringLiteral("defaultConnection"));
        QCOMPARE(Zeta::Database::m_path, path);
        // connectionName gives Qt's default connection name, not the database name passed to init.
        QCOMPARE(Zeta::Database::connectionName(), QStringLiteral("qt_sql_default_connection"));
        // The file exists but holds no schema objects, since no script was given.
        QCOMPARE(sqlite3(path, QStringLiteral("select count(*) from sqlite_master")), QStringList{"0"});
    }

    void initRunsScriptOnlyForNewFile()
    {
        const QString path = newPath();
        const QString script = writeScript(QByteArray(schema()));
        Zeta::Database::init(path, script, QStringLiteral("defaultConnection"));
        QVERIFY(!isOpen());
        QCOMPARE(Zeta::Database::m_script_path, script);
        QCOMPARE(sqlite3(path, QStringLiteral("select name from sqlite_master where type = 'table' order by name")),
                 (QStringList{"notes", "tags"}));

        // An existing database keeps its schema: the script does not run again.
        const QString other = writeScript("create table other (id INTEGER PRIMARY KEY)\n");
        Zeta::Database::init(path, other, QStringLiteral("defaultConnection"));
        QCOMPARE(sqlite3(path, QStringLiteral("select count(*) from sqlite_master where name = 'other'")),
                 QStringList{"0"});
    }

    void scriptFormat()
    {
        const QString path = newPath();
        Zeta::Database::init(path, QString(), QStringLiteral("defaultConnection"));
        // The script exercises the parser's rules. Full and indented "#" lines and blank lines are
        // skipped, and a trailing ";" and a CRLF ending are accepted. A ";" or "#" inside a
        // statement stays part of it, and the last line needs no newline.
        const QString script = writeScript("# Notes\n"
                                           "   # an indented comment\n"
                                           " \t \n"
                                           "\n"
                                           "create table notes (id INTEGER PRIMARY KEY, name TEXT);\r\n"
                                           "   insert into notes values (1, 'semi;colon # not a comment');\n"
                                           "insert into notes values (2, 'last line')");
        Zeta::Database::runSqlScript(script);
        QVERIFY(!isOpen());
        QCOMPARE(sqlite3(path, QStringLiteral("select id, name from notes order by id")),
                 (QStringList{"1|semi;colon # not a comment", "2|last line"}));
    }

    void emptyScriptClosesConnection()
    {
        Zeta::Database::init(newPath(), QString(), QStringLiteral("defaultConnection"));
        // database() opens the connection, so the test can see runSqlScript close it even for a
        // script with no statements.
        QSqlDatabase::database();
        QVERIFY(isOpen());
        Zeta::Database::runSqlScript(writeScript(""));
        QVERIFY(!isOpen());
    }

    void failingStatementStopsScript()
    {
        const QString path = newPath();
        Zeta::Database::init(path, QString(), QStringLiteral("defaultConnection"));
        const QString script = writeScript("create table notes (id INTEGER PRIMARY KEY, name TEXT)\n"
                                           "insert into notes values (1, 'one')\n"
                                           "insert into nosuch values (2)\n"
                                           "insert into notes values (3, 'three')\n");
        std::unique_ptr<Zeta::SqlQueryError> error;
        try {
            // The third line fails, so the fourth never runs and only row 1 is stored; the
            // connection stays open after the throw.
            Zeta::Database::runSqlScript(script);
        } catch (Zeta::SqlQueryError *e) {
            error.reset(e);
        }
        QVERIFY(error);
        const QString message = QString::fromLatin1(error->what());
        QVERIFY2(message.startsWith(QStringLiteral("SQL Error no such table: nosuch")), qPrintable(message));
        QVERIFY2(message.endsWith(QStringLiteral(", Executing query insert into nosuch values (2)")), qPrintable(message));
        // The error keeps the failed QSqlQuery, whose last query is exactly the failing line.
        QCOMPARE(error->query.lastQuery(), QStringLiteral("insert into nosuch values (2)"));
        QVERIFY(isOpen());
        QCOMPARE(sqlite3(path, QStringLiteral("select id from notes")), QStringList{"1"});
    }

    void missingScript()
    {
        Zeta::Database::init(newPath(), QString(), QStringLiteral("defaultConnection"));
        std::unique_ptr<Zeta::ErrorReadingSQLScript> error;
        try {
            Zeta::Database::runSqlScript(QuillaryTest::Sandbox::path(QStringLiteral("nosuch.sql")));
        } catch (Zeta::ErrorReadingSQLScript *e) {
            error.reset(e);
        }
        QVERIFY(error);
        QCOMPARE(error->what(), "Error opening sql setup script");
    }

    void failingSchemaScriptIsLoggedAndPassedOn()
    {
        const QString path = newPath();
        const QString script = writeScript("create table notes (id INTEGER PRIMARY KEY)\nnot sql at all\n");
        // init logs the error text at debug level before passing the SqlQueryError on;
        // ignoreMessage declares that output expected.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^SQL Error .*, Executing query not sql at all$")));
        std::unique_ptr<Zeta::SqlQueryError> error;
        try {
            Zeta::Database::init(path, script, QStringLiteral("defaultConnection"));
        } catch (Zeta::SqlQueryError *e) {
            error.reset(e);
        }
        QVERIFY(error);
        // The script's first statement stays in the file after the failure.
        QCOMPARE(sqlite3(path, QStringLiteral("select name from sqlite_master")), QStringList{"notes"});
    }

    void unopenableDatabase()
    {
        // The folders do not exist, so SQLite cannot create the file.
        const QString path = QuillaryTest::Sandbox::path(QStringLiteral("no/such/folder/db.sqlite3"));
        std::unique_ptr<Zeta::DatabaseFileError> opening;
        try {
            Zeta::Database::init(path, QString(), QStringLiteral("defaultConnection"));
        } catch (Zeta::DatabaseFileError *e) {
            opening.reset(e);
        }
        // Caught as the common base DatabaseFileError; the dynamic_cast checks which subtype was
        // thrown.
        QVERIFY(dynamic_cast<Zeta::ErrorOpeningDatabase *>(opening.get()));
        QCOMPARE(opening->path, path);
        QCOMPARE(QString::fromLatin1(opening->what()), QStringLiteral("Error opening database ") + path);
        QVERIFY(throws<Zeta::ErrorOpeningDatabase>([&] { Zeta::Database::open(path, QStringLiteral("opened")); }));
        // open, like init, stores its name before it fails.
        QCOMPARE(Zeta::Database::m_database_name, QStringLiteral("opened"));

        // The same failure while the schema script runs is a creation error.
        std::unique_ptr<Zeta::DatabaseFileError> creating;
        try {
            Zeta::Database::init(path, writeScript(schema()), QStringLiteral("defaultConnection"));
        } catch (Zeta::DatabaseFileError *e) {
            creating.reset(e);
        }
        QVERIFY(dynamic_cast<Zeta::ErrorCreatingDatabase *>(creating.get()));
        QCOMPARE(QString::fromLatin1(creating->what()), QStringLiteral("Error creating database ") + path);
    }

    void openChecksAndCloses()
    {
        const QString path = newPath();
        Zeta::Database::open(path, QStringLiteral("defaultConnection"));
        QVERIFY(QFile::exists(path));
        QVERIFY(!isOpen());
        QCOMPARE(Zeta::Database::m_path, path);
    }

    void secondAddReplacesConnection()
    {
        const QString first = newPath();
        const QString second = newPath();
        // add replaces the default connection rather than adding another: after two calls it
        // points to the second file.
        Zeta::Database::add(first, QStringLiteral("first"));
        Zeta::Database::add(second, QStringLiteral("second"));
        QCOMPARE(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).databaseName(), second);
        QCOMPARE(Zeta::Database::m_database_name, QStringLiteral("second"));
        // setDatabaseName changes only the stored name, not the connection name.
        Zeta::Database::setDatabaseName(QStringLiteral("kept only"));
        QCOMPARE(Zeta::Database::m_database_name, QStringLiteral("kept only"));
        QCOMPARE(Zeta::Database::connectionName(), QStringLiteral("qt_sql_default_connection"));
    }

    // A statement that cannot even start (the database does not open) fails,
    // although the driver sets no error for it.
    void statementsOnUnopenedDatabaseFail()
    {
        const QString path = newPath();
        Zeta::Database::init(path, writeScript(schema()), QStringLiteral("defaultConnection"));
        QFile::remove(path);
        // With a folder at the file's path, every later open fails.
        QVERIFY(QDir().mkpath(path)); // a folder where the file was: it cannot open
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unable to open database")));
        std::unique_ptr<Zeta::SqlQueryError> error;
        try {
            Zeta::deleteRecord(QStringLiteral("notes"), QSqlRecord());
        } catch (Zeta::SqlQueryError *e) {
            error.reset(e);
        }
        QVERIFY(error);
        // The error is thrown even though the query's lastError is not valid.
        QVERIFY(!error->query.lastError().isValid());
    }

    void lineCanBeIgnored_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks and tab") << "  \t \n" << true;
        QTest::newRow("comment") << "# title\n" << true;
        QTest::newRow("indented comment") << "   # title" << true;
        QTest::newRow("statement") << "select 1\n" << false;
        // Only lines whose first non-blank character is "#" are comments.
        QTest::newRow("hash later") << "select 1 # no comment" << false;
    }

    void lineCanBeIgnored()
    {
        QFETCH(QString, line);
        QFETCH(bool, ignored);
        QCOMPARE(Zeta::Database::lineCanBeIgnored(line), ignored);
    }

    // Another connection holds the file: SQLite's busy and locked codes, also
    // as the extended codes that Qt's driver turns on, whose low byte is the
    // primary code.
    void inUse_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("inUse");
        QTest::newRow("busy") << "5" << true;
        QTest::newRow("locked") << "6" << true;
        // Masking the low byte: 261 & 0xFF = 5 and 517 & 0xFF = 5 (busy), and 262 & 0xFF = 6
        // (locked). 779 & 0xFF = 11 is not in use, and neither is an empty code.
        QTest::newRow("busy during recovery") << "261" << true;
        QTest::newRow("locked by the shared cache") << "262" << true;
        QTest::newRow("busy with a stale snapshot") << "517" << true;
        QTest::newRow("damaged") << "11" << false;
        QTest::newRow("damaged index") << "779" << false;
        QTest::newRow("not a database") << "26" << false;
        QTest::newRow("no code") << "" << false;
    }

    void inUse()
    {
        QFETCH(QString, code);
        QFETCH(bool, inUse);
        const QSqlError error(QStringLiteral("driver"), QStringLiteral("database"), QSqlError::StatementError, code);
        QCOMPARE(Zeta::Database::inUse(error), inUse);
    }

    void errorMessages()
    {
        // Both markers filled in one pass: a "%2" in the driver's text stays.
        Zeta::Database::init(newPath(), QString(), QStringLiteral("defaultConnection"));
        QSqlQuery query(QSqlDatabase::database());
        // The table name contains "%2", which must come through unchanged when the message is
        // built.
        QVERIFY(!query.exec(QStringLiteral("select * from \"%2x\"")));
        Zeta::SqlQueryError sqlError(std::move(query));
        const char *first = sqlError.what();
        QCOMPARE(QString::fromLatin1(first),
                 QStringLiteral("SQL Error no such table: %2x Unable to execute statement, Executing query select * from \"%2x\""));
        // A second call to what() gives the same text.
        QCOMPARE(sqlError.what(), first);

        Zeta::MissingDatabaseTable missing(QStringLiteral("notes"));
        QCOMPARE(missing.what(), "Missing database table notes");
        // Called through the base reference, what() still gives the MissingDatabaseTable text.
        Zeta::DatabaseTableError &base = missing;
        QCOMPARE(base.what(), "Missing database table notes");
        QCOMPARE(Zeta::DatabaseTableError(QStringLiteral("t")).what(), "Error creating database table t");
        // Text outside Latin-1 becomes question marks.
        QCOMPARE(Zeta::ErrorOpeningDatabase(QStringLiteral("caf\u00e9-\u4e2d")).what(), "Error opening database caf\xe9-?");
        // The base DatabaseFileError adds no message of its own and gives what std::exception
        // gives.
        QCOMPARE(Zeta::DatabaseFileError(QStringLiteral("x")).what(), std::exception().what());
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
