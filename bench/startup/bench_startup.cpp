// Start-up with many installed fonts: from process start to the installed
// list shown in the window, with 300 and with 3,000 fonts in the user fonts
// folder of a sandbox (its own HOME, XDG folders and fontconfig configuration
// under a temporary folder; the fonts are hard links to the Debian fonts, and
// fontconfig's cache of them is written first, as on the user's machine).
// Rounds interleaved, medians compared.
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/appresources.h"
#include "app/ui/fontsview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "benchfolders.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

const int rounds = 5;
const double bar = 1.3;

// The program's start-up as Startup::run does it; prints the rows once the
// installed list is shown, and ends.
int child(int argc, char *argv[])
{
    initAppResources();
    QApplication application(argc, argv);
    Quillary::ModelSet *models = Quillary::Startup::prepare();
    Quillary::Startup::setStyle();
    Quillary::MainWindow *window = Quillary::Startup::openMainWindow(models);
    auto shown = [window] {
        QCoreApplication::processEvents();
        std::printf("shown %d\n", window->fontsView->model()->rowCount());
        std::fflush(stdout);
        ::_exit(0);
    };
    if (!models->fonts->loading())
        QTimer::singleShot(0, shown);
    else
        QObject::connect(models->fonts, &Quillary::Fonts::loadingFontsComplete, window,
                         [shown] { QTimer::singleShot(0, shown); });
    return application.exec();
}

// What any Qt program that shows text pays for the same installed fonts: an
// application and one shown list, whose text fills the font database from
// fontconfig and matches its font against every installed one.
int floorChild(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QListWidget list;
    for (int row = 0; row < 100; ++row)
        list.addItem(QStringLiteral("Row %1").arg(row));
    list.show();
    QTimer::singleShot(0, [&list] {
        QCoreApplication::processEvents();
        std::printf("shown %d\n", list.count());
        std::fflush(stdout);
        ::_exit(0);
    });
    return application.exec();
}

struct Sandbox
{
    QString root;
    QProcessEnvironment environment;
};

bool makeSandbox(Sandbox &sandbox, const QString &root, int fonts, const QStringList &debian)
{
    sandbox.root = root;
    for (const char *folder : {"home", "data/fonts", "config", "cache", "runtime", "system-fonts"})
        QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(folder));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFile::copy(dejavu, root + QStringLiteral("/system-fonts/DejaVuSans.ttf")))
        return false;
    if (!Bench::fillFolder(root + QStringLiteral("/data/fonts"), fonts, debian))
        return false;
    // The program's data folder in this home: no About dialog at start.
    QDir().mkpath(root + QStringLiteral("/data/quillary"));
    {
        QSettings settings(root + QStringLiteral("/data/quillary/quillary.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("donated"), true);
    }
    QFile conf(root + QStringLiteral("/fonts.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n");
    conf.write(QStringLiteral("  <dir>%1/system-fonts</dir>\n  <dir>%1/data/fonts</dir>\n  <cachedir>%1/cache/fontconfig</cachedir>\n")
                   .arg(root.toHtmlEscaped()).toUtf8());
    conf.write("</fontconfig>\n");
    conf.close();

    QProcessEnvironment &env = sandbox.environment;
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("FONTCONFIG_FILE"), root + QStringLiteral("/fonts.conf"));
    env.insert(QStringLiteral("FONTCONFIG_PATH"), root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("windir"));

    QProcess cache;
    cache.setProcessEnvironment(env);
    cache.start(QStringLiteral("fc-cache"), {});
    return cache.waitForFinished(600000) && cache.exitStatus() == QProcess::NormalExit && cache.exitCode() == 0;
}

// From the start of the process to the list shown, in milliseconds; -1 on
// failure. mode is the child's: the program (--child) or the floor (--floor).
double startUp(const Sandbox &sandbox, const char *mode, int *rows)
{
    QProcess program;
    program.setProcessEnvironment(sandbox.environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    QByteArray output;
    while (!output.contains('\n')) {
        if (!program.waitForReadyRead(120000))
            return -1;
        output += program.readAllStandardOutput();
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    program.waitForFinished(10000);
    const QList<QByteArray> words = output.trimmed().split(' ');
    if (words.value(0) != "shown")
        return -1;
    *rows = words.value(1).toInt();
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--floor") == 0)
        return floorChild(argc, argv);

    Bench::useOwnDataFolder();
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QStringList debian = Bench::copyDebianFonts(work.filePath(QStringLiteral("debian")));
    Sandbox few, many;
    if (debian.isEmpty() || !makeSandbox(few, work.filePath(QStringLiteral("few")), 300, debian)
        || !makeSandbox(many, work.filePath(QStringLiteral("many")), 3000, debian)) {
        std::fprintf(stderr, "cannot build the sandboxes\n");
        return 1;
    }

    QList<double> fewTimes, manyTimes, fewFloor, manyFloor;
    int fewRows = 0, manyRows = 0, floorRows = 0;
    for (int round = 0; round <= rounds; ++round) {
        const double a = startUp(few, "--child", &fewRows);
        const double b = startUp(many, "--child", &manyRows);
        const double c = startUp(few, "--floor", &floorRows);
        const double d = startUp(many, "--floor", &floorRows);
        if (a < 0 || b < 0 || c < 0 || d < 0) {
            std::fprintf(stderr, "the program did not show its list\n");
            return 1;
        }
        if (round == 0)
            continue;
        fewTimes << a;
        manyTimes << b;
        fewFloor << c;
        manyFloor << d;
    }
    const double ratio = Bench::median(manyTimes) / Bench::median(fewTimes);
    const double floorRatio = Bench::median(manyFloor) / Bench::median(fewFloor);
    std::printf("start-up to the installed list shown (median of %d interleaved rounds)\n", rounds);
    std::printf("  300 fonts in the user fonts folder (%d rows):   %8.1f ms\n", fewRows, Bench::median(fewTimes));
    std::printf("  3,000 fonts in the user fonts folder (%d rows): %8.1f ms\n", manyRows, Bench::median(manyTimes));
    std::printf("  ratio: %.2f (bar: at most %.2f)\n", ratio, bar);
    std::printf("reference: a Qt application showing a list of %d rows, same sandboxes\n", floorRows);
    std::printf("  300 fonts:   %8.1f ms\n", Bench::median(fewFloor));
    std::printf("  3,000 fonts: %8.1f ms\n", Bench::median(manyFloor));
    std::printf("  ratio: %.2f; growth %.1f ms, the program's %.1f ms\n", floorRatio,
                Bench::median(manyFloor) - Bench::median(fewFloor), Bench::median(manyTimes) - Bench::median(fewTimes));
    if (ratio > bar) {
        std::printf("FAIL: start-up grows with the installed fonts\n");
        return 1;
    }
    return 0;
}
