#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QSqlError;

namespace Zeta {

// Sets up the one SQLite database of the process (Qt's default SQL connection)
// and runs SQL scripts against it. Used through its static members only.
class Database : public QObject
{
    Q_OBJECT

public:
    explicit Database(QObject *parent = nullptr);

    // Registers the connection, creates the database from scriptPath when its
    // file is missing, and checks that it opens and is whole (checkWhole);
    // leaves it closed.
    static void init(QString path, QString scriptPath, QString databaseName);
    // Runs SQLite's quick check of the open database, which reads every page
    // and writes nothing: throws DamagedDatabase when it finds damage, and
    // SqlQueryError when it cannot run (not a database, damaged where the
    // check starts, in use). The connection stays open then.
    static void checkWhole(const QSqlDatabase &db);
    // Registers the SQLite driver under Qt's default connection name for the
    // file at path; the name is only kept.
    static QSqlDatabase add(QString path, QString name);
    static void open(QString path, QString name);
    static void createDatabase();
    // Runs a script: one complete statement per line; empty lines and lines
    // starting with "#" are skipped. Closes the connection at the end.
    static void runSqlScript(QString path);
    static bool lineCanBeIgnored(QString line);
    // Whether SQLite said busy or locked, plain or as an extended code:
    // another connection holds the file.
    static bool inUse(const QSqlError &error);
    static void setDatabaseName(QString name);
    static QString connectionName();

    // The name last given to add() or setDatabaseName(); kept only.
    static QString m_database_name;
    // The schema script last given to init().
    static QString m_script_path;
    // The database file last given to add().
    static QString m_path;
};

} // namespace Zeta
