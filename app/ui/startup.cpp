#include "app/ui/startup.h"

#include "app/collection/fontfileoperations.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/platform/drawnfontfamily.h"
#include "app/platform/platform.h"
#include "app/ui/application.h"
#include "app/ui/appresources.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "core/findfiles.h"
#include "core/path.h"
#include "core/taskpool.h"
#include "database/database.h"
#include "database/databasefileerror.h"
#include "database/erroropeningdatabase.h"
#include "database/sqlqueryerror.h"
#include "models/tags.h"
#include "std/logger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFuture>
#include <QPromise>
#include <QSqlDatabase>
#include <QSqlError>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>

namespace Quillary {

namespace {

// The clean-up of the temporary files that ended runs left, started by the
// last prepare().
QFuture<void> leftoverCleanUp;

// Ends the clean-up between two entries and waits for it to return. Also run
// when the application object goes, for whoever called prepare() without
// shutDown(): the clean-up reads objects of the program that go at exit.
void stopLeftoverCleanUp()
{
    leftoverCleanUp.cancel();
    leftoverCleanUp.waitForFinished();
}

} // namespace

QString Startup::logFilePath()
{
    return Zeta::Path::join(Platform::appDataFolder(), QStringLiteral("quillary.log"));
}

QString Startup::databaseFilePath()
{
    return Zeta::Path::join(Platform::appDataFolder(), QStringLiteral("quillary.sqlite3"));
}

StartupError::StartupError(QString message)
    : message(std::move(message))
    , m_text(this->message.toUtf8())
{
}

StartupError::~StartupError() = default;

const char *StartupError::what() const noexcept
{
    return m_text.constData();
}

namespace {

// What SQLite or the database library said of the database, in its words.
struct DatabaseFailure
{
    QString words;
    // SQLITE_BUSY or SQLITE_LOCKED: another program is writing it.
    bool busy = false;
};

DatabaseFailure databaseFailure(std::exception *error)
{
    QSqlError failure;
    if (auto *query = dynamic_cast<Zeta::SqlQueryError *>(error))
        failure = query->query.lastError();
    else if (dynamic_cast<Zeta::ErrorOpeningDatabase *>(error))
        failure = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).lastError();
    DatabaseFailure result;
    result.busy = Zeta::Database::inUse(failure);
    result.words = failure.databaseText().trimmed();
    if (result.words.isEmpty())
        result.words = failure.driverText().trimmed();
    if (result.words.isEmpty()) {
        QString words = QString::fromLocal8Bit(error->what());
        // The library's own words name the file, which the message does anyway.
        if (auto *fileError = dynamic_cast<Zeta::DatabaseFileError *>(error))
            words.remove(fileError->path);
        result.words = words.simplified();
    }
    if (result.words.isEmpty())
        result.words = QStringLiteral("unknown error");
    return result;
}

} // namespace

void Startup::openTagDatabase()
{
    const QString path = databaseFilePath();
    try {
        Zeta::Database::init(path, QString(), QStringLiteral("defaultConnection"));
        Zeta::Tags::initTagEngine();
    } catch (std::exception *error) {
        const DatabaseFailure failure = databaseFailure(error);
        delete error;
        // Nothing was written; the connection closes before anything could be.
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
        const QString file = QDir::toNativeSeparators(path);
        if (failure.busy)
            throw new StartupError(QStringLiteral("the tag database is in use by another program (%1):\n%2\n\n"
                                                  "Try again once that program has finished with it.")
                                       .arg(failure.words, file));
        throw new StartupError(QStringLiteral("the tag database cannot be used (%1):\n%2\n\n"
                                              "Quillary has not changed that file. Moving it elsewhere, or renaming it, "
                                              "lets Quillary start with no tags (it then makes a new, empty tag "
                                              "database there); keep the file if its tags may be wanted again.")
                                   .arg(failure.words, file));
    }
}

void Startup::ensureDataFolder()
{
    const QString folder = Platform::appDataFolder();
    Zeta::Path::ensurePath(folder);
    // A real file, not the permission bits: they do not tell a read-only file
    // system, and they do not hold for root.
    QTemporaryFile probe(folder + QStringLiteral("/.write-test-XXXXXX"));
    if (!probe.open())
        throw new Zeta::pathEnsureError(QStringLiteral("cannot write into the folder"), folder);
}

ModelSet *Startup::prepare()
{
    Platform::stopFontconfigRescans();
    ensureDataFolder();
    Logger::init(QFile::encodeName(logFilePath()).toStdString());
    {
        Settings settings;
        Logger::instance().m_enabled = settings.logging();
    }
    openTagDatabase();
    // Before the installed fonts start loading, which reads the store.
    const QString storeNotice = profileStoreNotice(Platform::checkProfileStore());
    if (!storeNotice.isEmpty())
        QMessageBox::warning(nullptr, QStringLiteral("Quillary"), storeNotice);
    // Fonts that installs of killed runs kept aside are settled before the
    // installed fonts are listed, so that the list shows them back.
    restoreKeptFonts();
    auto *models = new ModelSet;
    // The temporary files of runs that were killed or crashed go in the
    // background: the window does not wait for the walk of the folders.
    stopLeftoverCleanUp();
    leftoverCleanUp = QtConcurrent::run(Zeta::TaskPool::longWalks(), [](QPromise<void> &promise) {
        // Fonts put back at start reach fontconfig's cache on the disk too.
        if (Platform::fontsChangedPending())
            Platform::refreshFontCache();
        removeLeftoverTemporaryFiles(leftoverTemporaryFileAgeMs, [&promise] { return promise.isCanceled(); });
    });
    qRemovePostRoutine(stopLeftoverCleanUp);
    qAddPostRoutine(stopLeftoverCleanUp);
    return models;
}

QString Startup::profileStoreNotice(const Platform::ProfileCheck &check)
{
    const QString store = QDir::toNativeSeparators(Platform::profileStorePath());
    switch (check.outcome) {
    case Platform::ProfileCheck::Fine:
        return QString();
    case Platform::ProfileCheck::SetAside:
        return QStringLiteral("The list of the fonts that Quillary installed could not be read (%1):\n%2\n\n"
                              "The damaged file was kept as:\n%3\n\n"
                              "Quillary starts a new list in %2. The fonts themselves stay installed.")
            .arg(check.reason, store, QDir::toNativeSeparators(check.keptAs));
    case Platform::ProfileCheck::NotSetAside:
        return QStringLiteral("The list of the fonts that Quillary installed could not be read (%1):\n%2\n\n"
                              "It could not be set aside either, so Quillary leaves it as it is: installing and "
                              "uninstalling fonts fail until that file is moved away.")
            .arg(check.reason, store);
    case Platform::ProfileCheck::Unreadable:
        return QStringLiteral("The list of the fonts that Quillary installed cannot be read (%1):\n%2\n\n"
                              "Quillary leaves it as it is: installing and uninstalling fonts fail until it can be read.")
            .arg(check.reason, store);
    }
    return QString();
}

void Startup::setStyle()
{
    // Fusion is the successor of the Cleanlooks style and honours the palette
    // colours of the buttons.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // A desktop without a font setting of its own names the generic "Sans
    // Serif", which has no font of its own in Qt's font database: Qt finds one
    // by checking every replacement family that fontconfig lists against every
    // installed family, and does so again after each change of the
    // application fonts. With tens of thousands of families that stops the
    // window for seconds at the start and whenever a collection is shown
    // again. The installed family drawn for it is the same font, found at once.
    QFont font = QApplication::font();
    const QString drawn = DrawnFontFamily::of(font.family());
    if (!drawn.isEmpty() && drawn.compare(font.family(), Qt::CaseInsensitive) != 0
        && QFontDatabase::hasFamily(drawn)) {
        font.setFamilies({drawn});
        QApplication::setFont(font);
    }
}

MainWindow *Startup::openMainWindow(ModelSet *models)
{
    auto *window = new MainWindow(models);
    window->show();
    return window;
}

QString Startup::takeErrorText(std::exception *error)
{
    // The libraries throw by pointer; the catcher owns the error.
    if (auto *startupError = dynamic_cast<StartupError *>(error)) {
        const QString message = startupError->message;
        delete error;
        return message;
    }
    QString message = QString::fromLocal8Bit(error->what());
    if (auto *fileError = dynamic_cast<Zeta::DatabaseFileError *>(error))
        message += QStringLiteral(" \"%1\"").arg(fileError->path);
    delete error;
    return message;
}

bool Startup::reportFatalError(const QString &message)
{
    qCritical().noquote() << "Quillary stopped after an error:" << message;
    Logger::instance() << "Quillary stopped after an error: " << message.toStdString() << std::endl;
    // Errors that follow the first while the program ends are only logged.
    static bool reported = false;
    if (reported)
        return false;
    reported = true;
    QMessageBox::critical(nullptr, QStringLiteral("Quillary"),
                          QStringLiteral("Quillary stopped after an error: %1").arg(message));
    return true;
}

void Startup::shutDown(MainWindow *window, ModelSet *models)
{
    // A run still going here (only after an error) stops between two files,
    // a load or a folder search at once; the tasks read the settings and the
    // font database, so all of them return before anything goes.
    if (window)
        window->finder->abort();
    models->fonts->cancelActions();
    stopLeftoverCleanUp();
    Zeta::TaskPool::waitForAll();
    QThreadPool::globalInstance()->waitForDone();
    delete window;
    delete models;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int Startup::run(int &argc, char **argv)
{
    initAppResources();
    Application application(argc, argv);
    ModelSet *models = nullptr;
    try {
        models = prepare();
    } catch (std::exception *error) {
        const QString message = takeErrorText(error);
        qCritical().noquote() << "Start-up failed:" << message;
        Logger::instance() << "Start-up failed: " << message.toStdString() << std::endl;
        QMessageBox::critical(nullptr, QStringLiteral("Quillary"),
                              QStringLiteral("Quillary cannot start: %1").arg(message));
        return 1;
    }
    MainWindow *window = nullptr;
    int status = 1;
    try {
        setStyle();
        window = openMainWindow(models);
        // An error inside a dialog that the window ran while it was built has
        // already ended the program.
        if (!application.failed())
            status = application.exec();
        if (application.failed())
            status = 1;
    } catch (std::exception *error) {
        reportFatalError(takeErrorText(error));
        status = 1;
    } catch (const std::exception &error) {
        reportFatalError(QString::fromLocal8Bit(error.what()));
        status = 1;
    }
    shutDown(window, models);
    return status;
}

} // namespace Quillary
