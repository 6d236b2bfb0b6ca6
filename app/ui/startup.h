#pragma once

#include "app/platform/platform.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace Quillary {

class MainWindow;
struct ModelSet;

// An error that stops the start, in words for the user. Thrown by pointer, as
// the libraries' errors are; whoever catches it deletes it.
class StartupError : public std::exception
{
public:
    explicit StartupError(QString message);
    ~StartupError() override;
    // The message in UTF-8.
    const char *what() const noexcept override;

    QString message;

private:
    QByteArray m_text;
};

// The program's start-up, step by step, so that each step can also run under
// a test's own application object.
class Startup
{
public:
    // Stops fontconfig's own rescans (Platform::stopFontconfigRescans),
    // creates the program's data folder, opens the log file, the database and
    // the tag engine in it, then builds the shared models (the installed fonts
    // start loading). Throws what ensureDataFolder, the database library and
    // the tag engine throw. A store of installed-font entries that cannot be
    // read is set aside when it is damaged (Platform::checkProfileStore), and
    // a message box tells so, before the models are built. Then the temporary
    // files that ended runs of the program left behind start being removed as
    // a long walk of the task pool (Zeta::TaskPool::longWalks).
    static ModelSet *prepare();
    // The words of that message box ("" when the store is fine): the store and
    // where a damaged one was kept.
    static QString profileStoreNotice(const Platform::ProfileCheck &check);
    // Opens the tag database (databaseFilePath), checks every page of it
    // (Zeta::Database::checkWhole) and opens the tag engine in it. A database
    // that cannot be used (not a database, damaged anywhere, unreadable)
    // throws a StartupError that names the file and tells that moving it away
    // lets Quillary start without tags; one that another program holds, a
    // StartupError that says it is in use. The file itself is left unchanged.
    static void openTagDatabase();
    // Makes sure the data folder (Platform::appDataFolder) exists and takes
    // new files; throws Zeta::pathEnsureError* when it does not.
    static void ensureDataFolder();
    // The widget style of the program, and its font: the desktop's, named by
    // the installed family that is drawn for it where the desktop names a
    // generic family or one that is not installed.
    static void setStyle();
    // Builds and shows the main window over the models.
    static MainWindow *openMainWindow(ModelSet *models);
    // The whole program: resources, application object, the steps above and
    // the event loop. A failure during start-up, and an error that escapes the
    // window or the event loop, are reported and end the program with exit
    // status 1. Before the application object goes, every task of the task
    // pools and of Qt's global thread pool has returned and the window and the
    // models are destroyed.
    static int run(int &argc, char **argv);
    // Stops what still runs in the background (the clean-up of leftover
    // temporary files between two entries) and waits for every task of the
    // task pools and of Qt's global thread pool, then destroys the window and
    // the models.
    static void shutDown(MainWindow *window, ModelSet *models);

    // The text of an error thrown by pointer; the error is deleted.
    static QString takeErrorText(std::exception *error);
    // Reports an error that ends the program: a line of the debug output and
    // of the log, and a message box for the first such error only (true for
    // the call that showed it).
    static bool reportFatalError(const QString &message);

    static QString logFilePath();
    static QString databaseFilePath();
};

} // namespace Quillary
