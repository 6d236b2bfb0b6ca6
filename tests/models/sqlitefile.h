#pragma once

// Shared by the tag tests: one SQLite file in the sandbox, set up the way the
// program sets up its database, and read back with the sqlite3 tool.

#include "testsandbox.h"

#include "database/database.h"
#include "models/tags.h"

#include <QDebug>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace TagTest {

inline QString databasePath()
{
    return QuillaryTest::Sandbox::path(QStringLiteral("tags.sqlite3"));
}

// The program's start-up: the database, then the tag engine's schema.
inline void openDatabase()
{
    Zeta::Database::init(databasePath(), QString(), QStringLiteral("defaultConnection"));
    Zeta::Tags::initTagEngine();
}

// Runs one statement through the sqlite3 tool on the database file and
// returns its output: rows on lines, columns separated by "|".
inline QString sqlite3(const QString &sql)
{
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), databasePath(), sql});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
        qWarning().noquote() << "sqlite3 failed:" << tool.readAllStandardError();
        return QStringLiteral("<sqlite3 failed>");
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Runs a statement on the program's own connection; fails the test on error.
inline bool exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql)) {
        qWarning().noquote() << "statement failed:" << sql << query.lastError().text();
        return false;
    }
    return true;
}

// A fresh start for each test function: no tags, no assignments, and two
// tables of items whose rows share the ids 1 to 3.
inline bool resetTables()
{
    return exec(QStringLiteral("delete from tags_items")) && exec(QStringLiteral("delete from tags"))
        && exec(QStringLiteral("create table if not exists books (id INTEGER PRIMARY KEY, title STRING)"))
        && exec(QStringLiteral("create table if not exists songs (id INTEGER PRIMARY KEY, title STRING)"))
        && exec(QStringLiteral("delete from books")) && exec(QStringLiteral("delete from songs"))
        && exec(QStringLiteral("insert into books values (1, 'one'), (2, 'two'), (3, 'three')"))
        && exec(QStringLiteral("insert into songs values (1, 'uno'), (2, 'dos'), (3, 'tres')"));
}

inline Zeta::RelationalObjectRef book(int id)
{
    return Zeta::RelationalObjectRef(QStringLiteral("books"), QStringLiteral("book"), id);
}

inline Zeta::RelationalObjectRef song(int id)
{
    return Zeta::RelationalObjectRef(QStringLiteral("songs"), QStringLiteral("song"), id);
}

inline Zeta::RelationalObjectRef tagRef(int id)
{
    return Zeta::RelationalObjectRef(QStringLiteral("tags"), QStringLiteral("tag"), id);
}

} // namespace TagTest
