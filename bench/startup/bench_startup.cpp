// Start-up with many installed fonts: from process start to the installed
// list shown in the window, in sandboxes (each its own HOME, XDG folders and
// fontconfig configuration under a temporary folder; fontconfig's cache of the
// fonts is written first, as on the user's machine). Rounds interleaved,
// medians compared.
//
// Growth: 300 and 3,000 fonts in the user fonts folder (hard links to the
// Debian fonts). Any Qt program that shows text reads every installed font
// into its font database first, so its start grows with them too: a Qt
// application showing a list is started over the same sandboxes, in the same
// rounds, and the program's growth (the second start's time over the first's)
// is held to at most 1.2 times that program's growth. A fixed bar would
// measure the machine: how fast it reads font files, under what load.
//
// Scale: 20,000 fonts installed through the program in the user fonts folder:
// copies of the smallest Debian fonts, each under a full name of its own (so
// that the store of installed-font entries names every file by an entry of its
// own), four to a family (5,000 families). The reference is a Qt application
// that lists the same families and the styles of each from its font database
// and shows a list; the program may take at most twice its time.
//
// "bench_startup --make-sandbox FOLDER" only builds the sandbox of 20,000
// fonts in FOLDER and prints its environment, for profiling the start.
#include "app/collection/fontfileoperations.h"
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
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

const int rounds = 5;
// The program's growth at most this many times a plain Qt program's.
const double growthBar = 1.2;
const int scaleFonts = 20000;
// The smallest Debian fonts the copies are made from.
const int scaleSources = 60;
// Fonts of one family: regular, bold, italic and bold italic, as collections
// mostly come (each family with a name of its own is matched by Qt against
// every other family when the first text is shown, which grows with the square
// of the families in any Qt program).
const int scaleFontsPerFamily = 4;
const int scaleRounds = 7;
const double scaleBar = 2.0;

// The program's start-up as Startup::run does it; prints the rows once the
// installed list is shown, and ends.
int child(int argc, char *argv[])
{
    initAppResources();
    QApplication application(argc, argv);
    Quillary::ModelSet *models = Quillary::Startup::prepare();
    Quillary::Startup::setStyle();
    Quillary::MainWindow *window = Quillary::Startup::openMainWindow(models);
    auto shown = [window, models] {
        QCoreApplication::processEvents();
        std::printf("shown %d %d\n", window->fontsView->model()->rowCount(), models->fonts->rowCount());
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

// A Qt application that lists every family of its font database and the
// styles of each, as a font list would, and shows a list of the first
// families.
int familiesChild(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList families = QFontDatabase::families();
    qsizetype styles = 0;
    for (const QString &family : families)
        styles += QFontDatabase::styles(family).size();
    QListWidget list;
    list.addItems(families.mid(0, 100));
    list.show();
    QTimer::singleShot(0, [&list, families, styles] {
        QCoreApplication::processEvents();
        std::printf("shown %d %d\n", int(families.size()), int(styles));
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

// Builds a sandbox whose user fonts folder fill() fills.
bool makeSandbox(Sandbox &sandbox, const QString &root, const std::function<bool(const QString &fontsFolder)> &fill)
{
    sandbox.root = root;
    for (const char *folder : {"home", "data/fonts", "config", "cache", "runtime", "system-fonts"})
        QDir().mkpath(root + QLatin1Char('/') + QString::fromLatin1(folder));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFile::copy(dejavu, root + QStringLiteral("/system-fonts/DejaVuSans.ttf")))
        return false;
    if (!fill(root + QStringLiteral("/data/fonts")))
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
// failure. mode is the child's: the program (--child), the floor (--floor) or
// the list of families (--families). *rows receives the first number the child
// printed, *more the second.
double startUp(const Sandbox &sandbox, const char *mode, int *rows, int *more = nullptr)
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
    if (more)
        *more = words.value(2).toInt();
    return elapsed;
}

std::function<bool(const QString &)> debianNames(int count, const QStringList &debian)
{
    return [count, debian](const QString &folder) { return Bench::fillFolder(folder, count, debian); };
}

// The sandbox of scaleFonts copies, each under names of its own, installed
// through the program: the store of installed-font entries names each by its
// file name, as an install writes it.
bool makeScaleSandbox(Sandbox &sandbox, const QString &root)
{
    return makeSandbox(sandbox, root, [&root](const QString &folder) {
        const QStringList copies = Bench::writeRenamedCopies(Bench::smallestDebianFonts(scaleSources), folder, scaleFonts,
                                                             scaleFontsPerFamily);
        if (copies.size() != scaleFonts)
            return false;
        QJsonObject entries;
        for (const QString &copy : copies)
            entries.insert(Quillary::fontEntryNameFor(copy), QFileInfo(copy).fileName());
        if (entries.size() != scaleFonts)
            return false;
        QFile store(root + QStringLiteral("/data/quillary/profile.json"));
        const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("fonts"), entries}}).toJson();
        return QDir().mkpath(root + QStringLiteral("/data/quillary")) && store.open(QIODevice::WriteOnly)
            && store.write(text) == text.size();
    });
}

// Builds the sandbox of the scale rounds in folder, which stays, and prints
// its environment as shell assignments.
int makeSandboxOnly(const QString &folder)
{
    Sandbox sandbox;
    if (!makeScaleSandbox(sandbox, QDir(folder).absolutePath())) {
        std::fprintf(stderr, "cannot build the sandbox\n");
        return 1;
    }
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "QT_QPA_PLATFORM"}) {
        const QString value = sandbox.environment.value(QString::fromLatin1(name));
        std::printf("export %s='%s'\n", name, qPrintable(value));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--floor") == 0)
        return floorChild(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--families") == 0)
        return familiesChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--make-sandbox") == 0) {
        QCoreApplication application(argc, argv);
        return makeSandboxOnly(QString::fromLocal8Bit(argv[2]));
    }

    Bench::useOwnDataFolder();
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QStringList debian = Bench::copyDebianFonts(work.filePath(QStringLiteral("debian")));
    Sandbox few, many, scale;
    if (debian.isEmpty() || !makeSandbox(few, work.filePath(QStringLiteral("few")), debianNames(300, debian))
        || !makeSandbox(many, work.filePath(QStringLiteral("many")), debianNames(3000, debian))
        || !makeScaleSandbox(scale, work.filePath(QStringLiteral("scale")))) {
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
    const double growthRatio = ratio / floorRatio;
    std::printf("start-up to the installed list shown (median of %d interleaved rounds)\n", rounds);
    std::printf("  300 fonts in the user fonts folder (%d rows):   %8.1f ms\n", fewRows, Bench::median(fewTimes));
    std::printf("  3,000 fonts in the user fonts folder (%d rows): %8.1f ms\n", manyRows, Bench::median(manyTimes));
    std::printf("  growth: %.2f\n", ratio);
    std::printf("reference: a Qt application showing a list of %d rows, same sandboxes\n", floorRows);
    std::printf("  300 fonts:   %8.1f ms\n", Bench::median(fewFloor));
    std::printf("  3,000 fonts: %8.1f ms\n", Bench::median(manyFloor));
    std::printf("  growth: %.2f; in time %.1f ms, the program's %.1f ms\n", floorRatio,
                Bench::median(manyFloor) - Bench::median(fewFloor), Bench::median(manyTimes) - Bench::median(fewTimes));
    std::printf("the program's growth against the reference's: %.2f (bar: at most %.2f)\n", growthRatio, growthBar);

    QList<double> scaleTimes, familiesTimes;
    int scaleRows = 0, scaleFamilies = 0, listedFamilies = 0, listedStyles = 0;
    for (int round = 0; round <= scaleRounds; ++round) {
        const double a = startUp(scale, "--child", &scaleRows, &scaleFamilies);
        const double b = startUp(scale, "--families", &listedFamilies, &listedStyles);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "the program or the reference did not show its list\n");
            return 1;
        }
        if (round == 0)
            continue;
        scaleTimes << a;
        familiesTimes << b;
    }
    const double scaleRatio = Bench::median(scaleTimes) / Bench::median(familiesTimes);
    std::printf("start-up over %d installed fonts, %d to a family (median of %d interleaved rounds)\n",
                scaleFonts, scaleFontsPerFamily, scaleRounds);
    std::printf("  the program, to the installed list shown (%d families, %d rows shown): %8.1f ms\n", scaleFamilies,
                scaleRows, Bench::median(scaleTimes));
    std::printf("  reference: a Qt application listing %d families and their %d styles: %8.1f ms\n", listedFamilies,
                listedStyles, Bench::median(familiesTimes));
    std::printf("  ratio: %.2f (bar: at most %.2f)\n", scaleRatio, scaleBar);

    bool passed = true;
    if (growthRatio > growthBar) {
        std::printf("FAIL: start-up grows with the installed fonts more than a Qt program's\n");
        passed = false;
    }
    if (scaleFamilies < scaleFonts / scaleFontsPerFamily) {
        std::printf("FAIL: the installed list holds %d families of the %d fonts\n", scaleFamilies, scaleFonts);
        passed = false;
    }
    if (scaleRatio > scaleBar) {
        std::printf("FAIL: start-up over %d fonts takes more than %.1f times the reference's\n", scaleFonts, scaleBar);
        passed = false;
    }
    return passed ? 0 : 1;
}
