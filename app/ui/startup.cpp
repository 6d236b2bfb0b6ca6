#include "app/ui/startup.h"

#include "app/collection/settings.h"
#include "app/ui/appresources.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "core/path.h"
#include "database/database.h"
#include "database/databasefileerror.h"
#include "models/tags.h"
#include "std/logger.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

#include <exception>

namespace Quillary {

QString Startup::logFilePath()
{
    return Zeta::Path::join(QCoreApplication::applicationDirPath(), QStringLiteral("quillary.log"));
}

QString Startup::databaseFilePath()
{
    return Zeta::Path::join(QCoreApplication::applicationDirPath(), QStringLiteral("quillary.sqlite3"));
}

ModelSet *Startup::prepare()
{
    Logger::init(QFile::encodeName(logFilePath()).toStdString());
    {
        Settings settings;
        Logger::instance().m_enabled = settings.logging();
    }
    Zeta::Database::init(databaseFilePath(), QString(), QStringLiteral("defaultConnection"));
    Zeta::Tags::initTagEngine();
    return new ModelSet;
}

void Startup::setStyle()
{
    // Fusion is the successor of the Cleanlooks style and honours the palette
    // colours of the buttons.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

MainWindow *Startup::openMainWindow(ModelSet *models)
{
    auto *window = new MainWindow(models);
    window->show();
    return window;
}

int Startup::run(int &argc, char **argv)
{
    initAppResources();
    QApplication application(argc, argv);
    ModelSet *models = nullptr;
    try {
        models = prepare();
    } catch (std::exception *error) {
        // The libraries throw by pointer; the catcher owns the error.
        QString message = QString::fromLocal8Bit(error->what());
        if (auto *fileError = dynamic_cast<Zeta::DatabaseFileError *>(error))
            message += QStringLiteral(" \"%1\"").arg(fileError->path);
        delete error;
        qCritical().noquote() << "Start-up failed:" << message;
        QMessageBox::critical(nullptr, QStringLiteral("Quillary"),
                              QStringLiteral("Quillary cannot start: %1").arg(message));
        return 1;
    }
    setStyle();
    openMainWindow(models);
    // The window and the models live until the process ends.
    return application.exec();
}

} // namespace Quillary
