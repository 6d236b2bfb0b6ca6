/*
 * Sets up the process's single SQLite connection. add() registers the driver and records the path,
 * and init() runs the schema script when the file is missing, then opens, checks and closes the
 * database. Every failure is thrown as a pointer to a new error object, which the catcher deletes.
 * The static path members are shared state: error messages read m_path, and createDatabase() reads
 * m_script_path, so init() stores the script path before anything else runs.
 */
#include "database/database.h"

#include "database/checkedsql.h"
#include "database/damageddatabase.h"
#include "database/errorcreatingdatabase.h"
#include "database/erroropeningdatabase.h"
#include "database/errorreadingsqlscript.h"
#include "database/nodatabasenamegiven.h"
#include "database/requiredfeatuersmissing.h"
#include "database/sqlqueryerror.h"

#include <QDebug>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace Zeta {

QString Database::m_database_name = QStringLiteral("defaultConnection");
QString Database::m_script_path;
QString Database::m_path;

Database::Database(QObject *parent)
    : QObject(parent)
{
}

void Database::init(QString path, QString scriptPath, QString databaseName)
{
    m_script_path = scriptPath;
    QSqlDatabase db = add(path, databaseName);
    // Checked before opening, because opening a missing SQLite file creates it empty and the
    // schema script would then never run.
    if (!QFile::exists(m_path))
        createDatabase();
    if (!db.open())
        throw new ErrorOpeningDatabase(m_path);
    checkWhole(db);
    db.close();
}

void Database::checkWhole(const QSqlDatabase &db)
{
    // SQLite reads a page only when a statement needs it: a file damaged past
    // its first page opens and answers until then. The quick check reads
    // every page, and only reads.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("pragma quick_check")))
        throw new SqlQueryError(std::move(query));
    // No result row gives an empty string, which is not "ok", so the error checks below still run.
    const QString result = query.next() ? query.value(0).toString() : QString();
    if (result == QLatin1String("ok"))
        return;
    if (query.lastError().isValid())
        throw new SqlQueryError(std::move(query));
    // The first finding, without the line that names the schema ("*** in database main ***").
    QString finding;
    // For example "*** in database main ***\nX" gives the finding "X"; when every line starts with
    // "***" the finding stays empty.
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("***"))) {
            finding = line.trimmed();
            break;
        }
    }
    throw new DamagedDatabase(m_path, finding);
}

QSqlDatabase Database::add(QString path, QString name)
{
    m_path = path;
    m_database_name = name;
    // The empty path is stored before this throw, so m_path is empty afterwards as well.
    if (m_path.isEmpty())
        throw new NoDatabaseNameGiven;
    // Qt replaces an existing connection with the same name, so a second call drops the connection
    // registered earlier.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    // LastInsertId is needed because inserts report the new row's id through
    // QSqlQuery::lastInsertId().
    if (!db.driver() || !db.driver()->hasFeature(QSqlDriver::LastInsertId))
        throw new RequiredFeatuersMissing;
    db.setDatabaseName(m_path);
    return db;
}

void Database::open(QString path, QString name)
{
    QSqlDatabase db = add(path, name);
    if (!db.open())
        throw new ErrorOpeningDatabase(m_path);
    db.close();
}

void Database::createDatabase()
{
    // Without a script nothing is created here; the later open in init() then leaves an empty
    // database file.
    if (m_script_path.isEmpty())
        return;
    try {
        runSqlScript(m_script_path);
    } catch (SqlQueryError *error) {
        qDebug().noquote() << error->what();
        throw;
    } catch (ErrorOpeningDatabase *error) {
        const QString path = error->path;
        delete error;
        throw new ErrorCreatingDatabase(path);
    }
}

void Database::runSqlScript(QString path)
{
    QSqlDatabase db = CheckedSql::connection();
    if (!db.isOpen() && !db.open())
        throw new ErrorOpeningDatabase(m_path);

    QFile script(path);
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text))
        throw new ErrorReadingSQLScript;

    QSqlQuery query(db);
    while (!script.atEnd()) {
        QByteArray bytes = script.readLine();
        // readLine() keeps the line end; the text is cut at the first NUL byte.
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        const QString line = QString::fromLatin1(bytes);
        // For example "   # note" and a line of only spaces are both skipped.
        if (lineCanBeIgnored(line))
            continue;
        // A statement that fails without an error text (closed database) fails all the same.
        if (!query.exec(line))
            throw new SqlQueryError(std::move(query));
    }
    db.close();
    script.close();
}

bool Database::lineCanBeIgnored(QString line)
{
    const QString trimmed = line.trimmed();
    return trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'));
}

bool Database::inUse(const QSqlError &error)
{
    // Qt's driver turns on SQLite's extended codes: their low byte is the
    // primary code.
    bool number = false;
    // Example: 261 & 0xff is 5, so an extended busy code counts the same as plain 5. Text that is
    // not a number sets number to false, and the result is false.
    const int code = error.nativeErrorCode().toInt(&number) & 0xff;
    return number && (code == 5 || code == 6);
}

void Database::setDatabaseName(QString name)
{
    m_database_name = name;
}

QString Database::connectionName()
{
    // The name comes from the live connection, not from m_database_name.
    return CheckedSql::connection().connectionName();
}

} // namespace Zeta
