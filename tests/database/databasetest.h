#pragma once

#include "database/database.h"
#include "database/relationalcollection.h"
#include "database/relationalobject.h"
#include "testsandbox.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>

// Test helpers of the database tests: the database file read back with the
// sqlite3 command-line tool, and a small stored class with its collection.
namespace DatabaseTest {

// The output lines of sqlite3 running one statement on the file ("|" between
// columns, NULL shown as "NULL").
inline QStringList sqlite3(const QString &file, const QString &statement)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-batch"), QStringLiteral("-noheader"), QStringLiteral("-nullvalue"),
                   QStringLiteral("NULL"), file, statement});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("sqlite3 failed: %s", process.readAllStandardError().constData());
        return {QStringLiteral("<sqlite3 failed>")};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A note: one row of "notes", optionally pointing to a tag through tag_id.
class Note : public Zeta::RelationalObject
{
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int tag_id MEMBER tag_id)

public:
    explicit Note(QObject *parent = nullptr)
        : Zeta::RelationalObject(parent)
    {
        setDefaults();
    }
    QString table() const override { return QStringLiteral("notes"); }
    QString fieldName() const override { return QStringLiteral("note"); }
    bool isValid() const override { return !name.isEmpty(); }
    void removeDependencies() override
    {
        ++dependenciesRemoved;
        ++dependencyRemovals;
    }

    QString name = QStringLiteral("new note");
    int tag_id = -1;
    int dependenciesRemoved = 0;
    // Over all notes of the program.
    static inline int dependencyRemovals = 0;
};

// A note whose rows in "links" (column note_id) go with it.
class LinkedNote : public Note
{
public:
    void removeDependencies() override
    {
        Note::removeDependencies();
        deleteRelated(QStringLiteral("links"));
    }
};

// A tag: one row of "tags".
class Tag : public Zeta::RelationalObject
{
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)

public:
    explicit Tag(QObject *parent = nullptr)
        : Zeta::RelationalObject(parent)
    {
        setDefaults();
    }
    QString table() const override { return QStringLiteral("tags"); }
    QString fieldName() const override { return QStringLiteral("tag"); }

    QString name;
};

// All notes, filtered by the tags they point to.
class Notes : public Zeta::RelationalCollection
{
    Q_OBJECT

public:
    explicit Notes(QObject *parent = nullptr)
        : Zeta::RelationalCollection(parent)
    {
        init();
    }
    using Zeta::RelationalCollection::getObject;
    Zeta::RelationalObject *getObject() const override { return new Note; }
};

// The schema of the tests: notes pointing to tags.
inline const char *schema()
{
    return "create table notes (id INTEGER PRIMARY KEY, name TEXT, tag_id INTEGER)\n"
           "create table tags (id INTEGER PRIMARY KEY, name TEXT)\n";
}

// Creates the database file in the sandbox with the schema and the extra
// statements (one per line) and sets it up as the process's database; its path.
inline QString initDatabase(const QString &fileName, const QByteArray &extra = QByteArray())
{
    const QString path = QuillaryTest::Sandbox::path(fileName);
    const QString script = QuillaryTest::Sandbox::path(fileName + QStringLiteral(".sql"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(schema());
    file.write(extra);
    file.close();
    Zeta::Database::init(path, script, QStringLiteral("defaultConnection"));
    return path;
}

// Runs a statement of the test itself on the process's database.
inline bool exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database());
    if (query.exec(statement))
        return true;
    qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
}

// Whether the call throws an error of type E (which is then deleted).
template<typename E, typename Call>
bool throws(Call call)
{
    try {
        call();
    } catch (E *error) {
        delete error;
        return true;
    }
    return false;
}

} // namespace DatabaseTest
