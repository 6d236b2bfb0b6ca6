#include "app/collection/applicationfonts.h"
#include "app/collection/fontconfigconfiguration.h"
#include "app/collection/renamedfontcopies.h"
#include "app/collection/fonts.h"
#include "app/collection/fontfilter.h"
#include "app/collection/settings.h"
#include "app/collection/windowsfontregistry.h"
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "core/taskpool.h"

#include "heldstep.h"
#include "sfntbuilder.h"
#include "std/logger.h"
#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QRawFont>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <memory>
#include <thread>

#include <fontconfig/fontconfig.h>

using Quillary::ApplicationFonts;
using Quillary::FontconfigConfiguration;
using Quillary::Fonts;
using Quillary::RenamedFontCopies;

namespace {

// The first family that fontconfig itself reads from a font file.
QString fcFamily(const QString &file)
{
    QProcess scan;
    scan.start(QStringLiteral("fc-scan"), {QStringLiteral("--format"), QStringLiteral("%{family[0]}\n"), file});
    if (!scan.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(scan.readAllStandardOutput()).split(QLatin1Char('\n')).value(0);
}

// Every signal of the model, by name, in the order of emission.
class SignalLog : public QObject
{
public:
    explicit SignalLog(Fonts *fonts)
    {
        connect(fonts, &Fonts::fontSelected, this, [this](const QString &f) { names << QStringLiteral("fontSelected:") + f; });
        connect(fonts, &Fonts::fontMarked, this, [this] { names << QStringLiteral("fontMarked"); });
        connect(fonts, &Fonts::fontRemoved, this, [this](int p) { names << QStringLiteral("fontRemoved:%1").arg(p); });
        connect(fonts, &Fonts::selectionChanged, this, [this] { names << QStringLiteral("selectionChanged"); });
        connect(fonts, &Fonts::loadingFontsComplete, this, [this](int n) { names << QStringLiteral("loadingFontsComplete:%1").arg(n); });
        connect(fonts, &Fonts::fontsToProcess, this, [this](int n) { names << QStringLiteral("fontsToProcess:%1").arg(n); });
        connect(fonts, &Fonts::fontCollectionSourceChanged, this, [this] { names << QStringLiteral("sourceChanged"); });
        connect(fonts, &Fonts::dataChanged, this, [this](const QModelIndex &a, const QModelIndex &b) {
            names << QStringLiteral("dataChanged:%1-%2").arg(a.row()).arg(b.row());
        });
        connect(fonts, &Fonts::modelReset, this, [this] { names << QStringLiteral("reset"); });
    }
    QStringList names;
};

// Holds every read of the installed-font list at its end (the list read, not
// yet returned) until the test lets that read go, and tells where reads ran.
// A read on the GUI thread is let go after a few seconds by itself: nothing
// else could let it go.
class HeldReads
{
public:
    HeldReads()
        : m_threads(Zeta::TaskPool::instance()->maxThreadCount())
    {
        // Each held read holds a thread of the pool, which has as many as
        // cores: as many more, so that the loads meanwhile still run on two.
        Zeta::TaskPool::instance()->setMaxThreadCount(m_threads + int(m_go.size()));
        Quillary::WindowsFontRegistry::setReadEndHook([this] { hold(); });
    }
    ~HeldReads()
    {
        Quillary::WindowsFontRegistry::setReadEndHook(nullptr);
        for (QSemaphore &go : m_go)
            go.release(1000);
        // A read may have taken the hook just before it went.
        Zeta::TaskPool::instance()->waitForDone();
        Zeta::TaskPool::instance()->setMaxThreadCount(m_threads);
    }

    int started() const { return m_started.load(); }
    int ended() const { return m_ended.load(); }
    bool anyOnGuiThread() const { return m_onGuiThread.load(); }
    // Lets the read that started as the given one (counted from 0) end.
    void letGo(int read) { m_go.at(size_t(read)).release(); }

private:
    void hold()
    {
        const bool onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (onGuiThread)
            m_onGuiThread = true;
        const int read = m_started++;
        if (read < int(m_go.size()))
            m_go.at(size_t(read)).tryAcquire(1, onGuiThread ? 5000 : 120000);
        ++m_ended;
    }

    std::array<QSemaphore, 4> m_go;
    const int m_threads;
    std::atomic<int> m_started{0};
    std::atomic<int> m_ended{0};
    std::atomic<bool> m_onGuiThread{false};
};

} // namespace

class TestFonts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fonts> fonts;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // A Debian font's file name, or "<name>=<Debian font's file name>" for a
    // copy of that font under another name.
    static QString sourceOf(const QString &file) { return file.section(QLatin1Char('='), -1); }
    static QString nameOf(const QString &file) { return file.section(QLatin1Char('='), 0, 0); }

    QString makeFolder(const QString &name, const QStringList &fontFiles)
    {
        const QString folder = QuillaryTest::Sandbox::path(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString &file : fontFiles) {
            const QString source = QuillaryTest::debianFont(sourceOf(file));
            if (source.isEmpty())
                return QString();
            QuillaryTest::copyInto(source, folder, nameOf(file));
        }
        return folder;
    }

    // Waits for the end of the load that the model follows.
    bool waitForLoad()
    {
        QSignalSpy done(fonts.get(), &Fonts::loadingFontsComplete);
        // The load of a collection that the installed fonts replace once
        // their list is read may end first.
        while (fonts->loading()) {
            if (!done.wait(120000))
                return false;
        }
        return true;
    }

    QStringList familiesShown() const
    {
        QStringList shown;
        for (int row = 0; row < fonts->rowCount(); ++row)
            shown << fonts->index(row, 0).data(Qt::UserRole).toString();
        return shown;
    }

    int rowOf(const QString &family) const { return fonts->families().indexOf(family); }

    QStringList toolTipFiles(const QString &family) const
    {
        return fonts->index(rowOf(family), 0).data(Qt::ToolTipRole).toString().split(QLatin1Char('\n'));
    }

    // The files of the folder that the load has begun to add, as the log
    // tells (one line per file, written as the task starts on it).
    static int filesBegun(const QString &folder)
    {
        QFile log(QuillaryTest::Sandbox::path(QStringLiteral("quillary.log")));
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        return int(log.readAll().count(QFile::encodeName(QStringLiteral("Loading font ") + folder + QLatin1Char('/'))));
    }

    // A folder of the given number of copies of one small Debian font, each
    // with bytes of its own (one more byte after the font's tables), so that
    // each is read: files of the same bytes share one font.
    static QString copiesFolder(const QString &name, int copies)
    {
        const QString folder = QuillaryTest::Sandbox::path(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile font(QuillaryTest::debianFont(QStringLiteral("NotoSansArmenian-Regular.ttf")));
        if (!font.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = font.readAll();
        for (int i = 0; i < copies; ++i) {
            QFile copy(folder + QStringLiteral("/%1.ttf").arg(i, 4, 10, QLatin1Char('0')));
            if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes + char(i % 256) + char(i / 256)) != bytes.size() + 2)
                return QString();
        }
        return folder;
    }

private slots:
    void initTestCase()
    {
        Logger::init(QFile::encodeName(QuillaryTest::Sandbox::path(QStringLiteral("quillary.log"))).toStdString());
    }

    void init()
    {
        fonts = std::make_unique<Fonts>();
        tester = std::make_unique<QAbstractItemModelTester>(fonts.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        Zeta::TaskPool::instance()->waitForDone();
        tester.reset();
        fonts.reset();
        QFile::remove(Quillary::Settings::settingsFilePath());
        // Each test starts without the fonts that earlier ones left.
        ApplicationFonts::startAfresh();
        QCOMPARE(ApplicationFonts::count(), 0);
    }

    void startsEmpty()
    {
        QCOMPARE(fonts->rowCount(), 0);
        QCOMPARE(fonts->columnCount(), 1);
        QCOMPARE(fonts->source(), Fonts::SourceNone);
        QVERIFY(!fonts->loading());
        QVERIFY(!fonts->inlinePreview());
        QCOMPARE(fonts->previewFontSize(), 12);
        QVERIFY(!fonts->data(fonts->index(0, 0), Qt::DisplayRole).isValid());
    }

    void emptyFolder()
    {
        const QString folder = makeFolder(QStringLiteral("empty"), {});
        SignalLog log(fonts.get());
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        QCOMPARE(log.names, QStringList({"sourceChanged", "sourceChanged", "fontsToProcess:0", "reset", "loadingFontsComplete:0", "reset"}));
        QVERIFY(!fonts->loading());
        QCOMPARE(fonts->source(), Fonts::SourceFolder);
        QCOMPARE(fonts->folder(), folder);
    }

    void missingFolder()
    {
        SignalLog log(fonts.get());
        fonts->setFolder(QuillaryTest::Sandbox::path(QStringLiteral("no-such-folder")));
        QCOMPARE(log.names, QStringList({"sourceChanged", "sourceChanged", "reset"}));
        QCOMPARE(fonts->source(), Fonts::SourceFolder);
        QCOMPARE(fonts->rowCount(), 0);
        QVERIFY(!fonts->loading());
    }

    void folderRowsAreTheFirstFamilies()
    {
        const QStringList files = {"DejaVuSans-Bold.ttf", "DejaVuSansCondensed-Bold.ttf", "DejaVuSerif.ttf",
                                   "LiberationSans-Regular.ttf", "LiberationSans-Italic.ttf", "Cantarell-Regular.otf"};
        const QString folder = makeFolder(QStringLiteral("mixed"), files);
        QVERIFY(!folder.isEmpty());
        // Named like a font, but text.
        QFile text(folder + QStringLiteral("/readme.ttf"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a font\n");
        text.close();

        QMap<QString, QStringList> expected;
        for (const QString &file : files) {
            const QString path = folder + QLatin1Char('/') + file;
            expected[fcFamily(path)] << path;
        }
        QVERIFY(!expected.contains(QString()));

        QSignalSpy processed(fonts.get(), &Fonts::fontProcessed);
        QSignalSpy toProcess(fonts.get(), &Fonts::fontsToProcess);
        QSignalSpy started(fonts.get(), &Fonts::fontLoadingStarted);
        fonts->setFolder(folder);
        QCOMPARE(toProcess.count(), 1);
        QCOMPARE(toProcess.at(0).at(0).toInt(), files.size() + 1);
        QCOMPARE(fonts->rowCount(), 0);
        QVERIFY(fonts->loading());
        QVERIFY(waitForLoad());

        QCOMPARE(processed.count(), files.size() + 1);
        QCOMPARE(started.count(), 1);
        QStringList shown = familiesShown();
        shown.sort();
        QCOMPARE(shown, expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QStringList listed = toolTipFiles(it.key());
            listed.sort();
            QStringList wanted = it.value();
            wanted.sort();
            QCOMPARE(listed, wanted);
            QCOMPARE(fonts->index(rowOf(it.key()), 0).data(Qt::DisplayRole).toString(), it.key());
        }
    }

    void arrivingFamiliesAreAnnouncedRowsThatTheListShowsAtTheEnd()
    {
        // Sorted by name, the files of two families interleave: A1, B1, A2.
        const QString folder = QuillaryTest::Sandbox::path(QStringLiteral("interleaved"));
        QDir().mkpath(folder);
        const QString a1 = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("LiberationSans-Regular.ttf")), folder, QStringLiteral("a1.ttf"));
        const QString b1 = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("DejaVuSerif.ttf")), folder, QStringLiteral("b1.ttf"));
        const QString a2 = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("LiberationSans-Bold.ttf")), folder, QStringLiteral("c2.ttf"));
        QVERIFY(!a1.isEmpty() && !b1.isEmpty() && !a2.isEmpty());

        Quillary::FontFilter filter;
        filter.setSourceModel(fonts.get());
        QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);

        // At each delivered file: every family so far is a row of the model,
        // announced as inserted; the list behind the filter stays as it was.
        QStringList arrived;
        int inserted = 0;
        bool consistent = true;
        connect(fonts.get(), &Fonts::rowsInserted, this, [&](const QModelIndex &parent, int first, int last) {
            consistent = consistent && !parent.isValid() && first == last && last == fonts->rowCount() - 1;
            ++inserted;
        });
        connect(fonts.get(), &Fonts::fontProcessed, this, [&] {
            consistent = consistent && fonts->rowCount() == fonts->families().size() && filter.rowCount() == 0;
            for (int row = 0; row < fonts->rowCount(); ++row) {
                const QStringList files = fonts->index(row, 0).data(Qt::ToolTipRole).toString().split(QLatin1Char('\n'));
                for (const QString &file : files) {
                    if (!arrived.contains(file))
                        arrived << file;
                }
            }
        });
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        QVERIFY(consistent);
        QCOMPARE(inserted, 2);
        QCOMPARE(filter.rowCount(), 2);
        QCOMPARE(arrived.size(), 3);

        // Each family holds exactly its own files, in the order they arrived.
        const QString liberation = QStringLiteral("Liberation Sans");
        QStringList liberationFiles = arrived;
        liberationFiles.removeAll(b1);
        QCOMPARE(toolTipFiles(liberation), liberationFiles);
        QCOMPARE(toolTipFiles(QStringLiteral("DejaVu Serif")), QStringList({b1}));
    }

    void switchingMidLoadKeepsOnlyTheNewRows()
    {
        // Every Debian font, linked rather than copied, keeps the pool busy.
        const QString big = QuillaryTest::Sandbox::path(QStringLiteral("all"));
        QDir().mkpath(big);
        const QStringList all = QuillaryTest::debianFonts();
        for (const QString &file : all)
            QFile::link(file, big + QLatin1Char('/') + QFileInfo(file).fileName());
        const QString small = makeFolder(QStringLiteral("small"), {"LiberationMono-Regular.ttf"});

        QSignalSpy complete(fonts.get(), &Fonts::loadingFontsComplete);
        QSignalSpy processed(fonts.get(), &Fonts::fontProcessed);
        fonts->setFolder(big);
        QThread::msleep(20); // results of the big folder queue up meanwhile
        fonts->setFolder(small);
        QVERIFY(complete.wait(120000));
        QCOMPARE(familiesShown(), QStringList({"Liberation Mono"}));

        // The replaced load ends in the pool without reaching the model.
        Zeta::TaskPool::instance()->waitForDone();
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(0).toInt(), 1);
        QCOMPARE(familiesShown(), QStringList({"Liberation Mono"}));
        QCOMPARE(fonts->families(), QStringList({"Liberation Mono"}));
        QCOMPARE(toolTipFiles(QStringLiteral("Liberation Mono")), QStringList({small + QStringLiteral("/LiberationMono-Regular.ttf")}));
        QCOMPARE(processed.count(), 1);
    }

    void replacedOrClearedMidLoadTakesNothingOfTheOldLoad_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("source");
        QTest::addColumn<QStringList>("families");
        // Whether the old load's fonts all stay in the font database: they
        // stay where no collection is shown; of the shown families (one
        // each), only the shown style is left: the old load's other styles
        // of it, other bytes, could draw in its place.
        QTest::addColumn<bool>("oldFontsKept");
        QTest::addColumn<QString>("style");
        QTest::newRow("clear with reset") << "clear(true)" << int(Fonts::SourceNone) << QStringList() << true << "";
        QTest::newRow("clear without reset") << "clear(false)" << int(Fonts::SourceNone) << QStringList() << true << "";
        QTest::newRow("missing folder") << "missing" << int(Fonts::SourceFolder) << QStringList() << true << "";
        QTest::newRow("another folder") << "folder" << int(Fonts::SourceFolder) << QStringList({"Liberation Mono"})
                                        << false << "Regular";
        QTest::newRow("installed fonts") << "installed" << int(Fonts::SourceInstalled) << QStringList({"DejaVu Sans"})
                                         << false << "Book";
    }

    void replacedOrClearedMidLoadTakesNothingOfTheOldLoad()
    {
        QFETCH(QString, action);
        QFETCH(int, source);
        QFETCH(QStringList, families);
        QFETCH(bool, oldFontsKept);
        QFETCH(QString, style);
        // Every Debian font three times, linked rather than copied: a long load.
        const QString big = QuillaryTest::Sandbox::path(QStringLiteral("all-three-times"));
        if (!QDir(big).exists()) {
            QDir().mkpath(big);
            for (const QString &file : QuillaryTest::debianFonts()) {
                for (int i = 0; i < 3; ++i)
                    QFile::link(file, big + QStringLiteral("/%1-").arg(i) + QFileInfo(file).fileName());
            }
        }
        const QString small = makeFolder(QStringLiteral("small"), {"LiberationMono-Regular.ttf"});
        const QString missing = QuillaryTest::Sandbox::path(QStringLiteral("no-such-folder"));

        fonts->setFolder(big);
        // Some of the old load's results have reached the model.
        QVERIFY(QTest::qWaitFor([&] { return fonts->rowCount() > 0; }, 60000));
        QVERIFY(fonts->loading());
        QSignalSpy complete(fonts.get(), &Fonts::loadingFontsComplete);
        if (action == QLatin1String("clear(true)"))
            fonts->clear(true);
        else if (action == QLatin1String("clear(false)"))
            fonts->clear(false);
        else if (action == QLatin1String("missing"))
            fonts->setFolder(missing);
        else if (action == QLatin1String("folder"))
            fonts->setFolder(small);
        else
            fonts->loadInstalled(1);
        const int keptAfterTheChange = ApplicationFonts::count();

        QVERIFY(QTest::qWaitFor([&] { return !fonts->loading(); }, 60000));
        Zeta::TaskPool::instance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(int(fonts->source()), source);
        QCOMPARE(fonts->families(), families);
        QCOMPARE(familiesShown(), families);
        QCOMPARE(fonts->folder(), action == QLatin1String("missing") ? missing : action == QLatin1String("folder") ? small : QString());
        // The installed fonts replace the folder once their list is read: the
        // folder's load may end before.
        QVERIFY(complete.count() == 1 || (action == QLatin1String("installed") && complete.count() == 2));
        QCOMPARE(complete.last().at(0).toInt(), families.size());
        // The old task stopped after the file it was adding, which the
        // window did not wait for; its fonts stay in the font database unless
        // they could draw in place of the new collection's.
        if (oldFontsKept) {
            QVERIFY(keptAfterTheChange > 0);
            const int kept = ApplicationFonts::count();
            QVERIFY2(kept == keptAfterTheChange || kept == keptAfterTheChange + 1,
                     qPrintable(QStringLiteral("%1 fonts, %2 at the change").arg(kept).arg(keptAfterTheChange)));
        } else {
            QCOMPARE(QFontDatabase::styles(families.value(0)), QStringList({style}));
        }
    }

    // Fonts stay in the font database when their collection is left: taking
    // one out makes Qt read every installed font again. A folder shown again
    // reads none of its files, and nothing changes the font database.
    void switchingBackAndForthReadsEachFileOnce()
    {
        const QString folder = makeFolder(QStringLiteral("back-and-forth"), {"LiberationSerif-Regular.ttf", "Cantarell-Bold.otf"});
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        Zeta::TaskPool::instance()->waitForDone();
        QCOMPARE(ApplicationFonts::count(), 2);

        QSignalSpy changes(qGuiApp, &QGuiApplication::fontDatabaseChanged);
        for (int round = 0; round < 2; ++round) {
            fonts->loadInstalled(1);
            QVERIFY(waitForLoad());
            QCOMPARE(fonts->source(), Fonts::SourceInstalled);
            fonts->setFolder(folder);
            QVERIFY(waitForLoad());
            QCOMPARE(fonts->families(), QStringList({"Cantarell", "Liberation Serif"}));
        }
        Zeta::TaskPool::instance()->waitForDone();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(ApplicationFonts::count(), 2);
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Liberation Serif")));
    }

    // Qt matches each font it draws for the first time against every font of
    // fontconfig's configuration, where a program's fonts cost several times
    // what an installed one does: once a load has added its files, the
    // configuration holds the installed fonts alone. The folder's fonts still
    // draw from their own files, also where they are drawn for the first time
    // after that, and the window's thread drew new fonts meanwhile. Where a
    // font folder changed since its cache was written, a fresh reading would
    // read each of its fonts again: the configuration stays until the cache
    // is refreshed.
    void aLoadLeavesFontconfigWithTheInstalledFontsOnly()
    {
        const auto fontsIn = [](FcSetName set) {
            FcConfig *config = FcConfigReference(nullptr);
            FcFontSet *fonts = config ? FcConfigGetFonts(config, set) : nullptr;
            const int count = fonts ? fonts->nfont : 0;
            FcConfigDestroy(config);
            return count;
        };
        int size = 6;
        const auto load = [&](const QString &name, const QStringList &files) {
            const QString folder = makeFolder(name, files);
            QVERIFY(!folder.isEmpty());
            fonts->setFolder(folder);
            // Each size is a font Qt has not drawn: it asks fontconfig.
            while (fonts->loading()) {
                QVERIFY(QFontMetrics(QFont(QStringLiteral("DejaVu Sans"), size++)).height() > 0);
                QCoreApplication::processEvents();
            }
            Zeta::TaskPool::instance()->waitForDone();
            QCOMPARE(fonts->families().size(), files.size());
            for (const QString &file : files) {
                const QRawFont original(QuillaryTest::debianFont(file), 40);
                QVERIFY(original.isValid());
                QFont font = fonts->previewFont(original.familyName());
                font.setPixelSize(40);
                const QRawFont drawn = QRawFont::fromFont(font);
                const QString text = QStringLiteral("Hamburgefonstiv");
                QCOMPARE(drawn.advancesForGlyphIndexes(drawn.glyphIndexesForString(text)),
                         original.advancesForGlyphIndexes(original.glyphIndexesForString(text)));
            }
        };
        const int installed = fontsIn(FcSetSystem);
        QVERIFY(installed > 0);
        if (!FontconfigConfiguration::replacesConfiguration(QString::fromLatin1(qVersion()))) {
            // A Qt whose uses of the configuration were not checked keeps it.
            FcConfig *before = FcConfigReference(nullptr);
            load(QStringLiteral("fontconfig-unchecked"), {"LiberationSerif-Regular.ttf", "Cantarell-Bold.otf"});
            FcConfig *after = FcConfigReference(nullptr);
            QCOMPARE(after, before);
            FcConfigDestroy(after);
            FcConfigDestroy(before);
            return;
        }
        load(QStringLiteral("fontconfig-first"), {"LiberationSerif-Regular.ttf", "Cantarell-Bold.otf"});
        QCOMPARE(fontsIn(FcSetApplication), 0);
        QCOMPARE(fontsIn(FcSetSystem), installed);
        load(QStringLiteral("fontconfig-second"), {"LiberationMono-Regular.ttf"});
        QCOMPARE(fontsIn(FcSetApplication), 0);

        const QDir userFonts(QuillaryTest::Sandbox::userFontsDir());
        const auto removeInstalled = qScopeGuard([&userFonts] {
            QFile::remove(userFonts.filePath(QStringLiteral("LiberationSans-Regular.ttf")));
            Quillary::Platform::refreshFontCache();
        });
        QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("LiberationSans-Regular.ttf")),
                                        userFonts.path())
                     .isEmpty());
        load(QStringLiteral("fontconfig-third"), {"LiberationSans-Bold.ttf"});
        QCOMPARE(fontsIn(FcSetApplication), 1);
        QCOMPARE(fontsIn(FcSetSystem), installed);
        QVERIFY(Quillary::Platform::refreshFontCache());
        load(QStringLiteral("fontconfig-fourth"), {"LiberationSans-Italic.ttf"});
        QCOMPARE(fontsIn(FcSetApplication), 0);
        QCOMPARE(fontsIn(FcSetSystem), installed + 1);
    }

    // fontconfig's configuration is replaced only under the Qt whose uses of
    // it were checked: the running version as qVersion() tells it.
    void configurationIsReplacedOnlyUnderACheckedQt_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("Debian 12's") << "6.4.2" << true;
        QTest::newRow("first of 6.4") << "6.4.0" << true;
        QTest::newRow("6.4 without patch") << "6.4" << true;
        QTest::newRow("older") << "6.3.2" << false;
        QTest::newRow("newer") << "6.5.0" << false;
        QTest::newRow("two-digit minor") << "6.10.1" << false;
        QTest::newRow("minor 40") << "6.40.0" << false;
        QTest::newRow("next major") << "7.0" << false;
        QTest::newRow("Qt 5") << "5.4.2" << false;
        QTest::newRow("none") << "" << false;
    }

    void configurationIsReplacedOnlyUnderACheckedQt()
    {
        QFETCH(QString, version);
        QFETCH(bool, replaces);
        QCOMPARE(FontconfigConfiguration::replacesConfiguration(version), replaces);
    }

    // Kept fonts leave Qt's font database (each time Qt reads every
    // installed font again, and the window looks up again every family it
    // drew) only where one could draw in place of a font of the shown
    // collection: the same family with other bytes. They go in one change of
    // the database, and the window then draws the shown collection's font of
    // that family, also where it drew the kept one before. The rows: the
    // steps before the switch, the switch, the removals it made, whether the
    // font of the first folder shown is still kept after it, and the style
    // the window then draws Liberation Serif in ("": not looked at).
    void keptFontsGoWhereTheyCouldDrawInstead_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("removals");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("style");
        const QString bold = QStringLiteral("Bold");
        // Switches where nothing needs a font to go.
        QTest::newRow("a folder never read, after another folder") << QStringList{"left", "draw"} << "other" << 0 << true << "";
        QTest::newRow("installed fonts after a folder") << QStringList{"left", "draw"} << "installed" << 0 << true << "";
        QTest::newRow("a folder again") << QStringList{"left", "draw", "installed"} << "left" << 0 << true << "";
        QTest::newRow("a folder again, with a file that is no font") << QStringList{"noted", "installed"} << "noted" << 0
                                                                      << true << "";
        QTest::newRow("installed fonts after installing a folder's fonts")
            << QStringList{"mono", "draw", "install"} << "installed" << 0 << true << "";
        QTest::newRow("installed fonts after uninstalling a folder's fonts from its view")
            << QStringList{"mono", "install", "installed", "mono", "uninstall"} << "installed" << 0 << true << "";
        // The folder's fonts of an installed family, other bytes, share one
        // renamed copy's family: each installed copy uses its kept font, and
        // none goes for the one used first.
        QTest::newRow("installed fonts after installing a folder's fonts of an installed family")
            << QStringList{"dejavu-styles", "draw", "install"} << "installed" << 0 << true << "";
        // Read afresh while installed, they draw as their installed copies
        // do, under the installed family; uninstalled, they could draw in
        // place of its installed font: that one takes a name of its own.
        QTest::newRow("installed fonts after uninstalling from its view a folder's fonts read while installed")
            << QStringList{"dejavu-styles", "install", "other", "afresh", "dejavu-styles", "uninstall"} << "installed"
            << 0 << true << "";
        QTest::newRow("installed fonts with the same bytes as a kept font of their family")
            << QStringList{"dejavu", "draw"} << "installed" << 0 << true << "";
        QTest::newRow("a folder whose file changed to a font of another family")
            << QStringList{"left", "draw", "change:Cantarell-Bold.otf"} << "left" << 0 << true << "";
        // Switches where a kept font could draw in place of a shown one: the
        // shown one enters the database under a name of its own, and the
        // kept one stays.
        QTest::newRow("a folder of a kept family with other bytes") << QStringList{"left", "draw"} << "bold" << 0 << true
                                                                    << bold;
        QTest::newRow("a folder whose file changed to other bytes of its family")
            << QStringList{"left", "draw", "change:LiberationSerif-Bold.ttf"} << "left" << 0 << true << bold;
        QTest::newRow("installed fonts of a kept family with other bytes") << QStringList{"dejavu-other", "draw"}
                                                                           << "installed" << 0 << true << "";
        // A font that left to keep the memory bound may still be drawn by the
        // window: other bytes of its family make the window forget it, and
        // there is nothing to take out.
        QTest::newRow("other bytes of a family that left for the limit")
            << QStringList{"left", "draw", "limit:0", "other", "limit:5000"} << "bold" << 0 << false << bold;
        // The bound: a load that adds a font the window has not drawn first
        // takes out the unused kept fonts where they and its files are more
        // than the limit, with the inline preview on or off.
        QTest::newRow("new fonts, with the kept ones more than the limit")
            << QStringList{"left", "draw", "limit:1"} << "other" << 1 << false << "";
        QTest::newRow("new fonts drawn in their families, with the kept ones more than the limit")
            << QStringList{"preview", "left", "draw", "limit:1"} << "other" << 1 << false << "";
        QTest::newRow("new fonts, with the kept ones as many as the limit")
            << QStringList{"left", "draw", "limit:2"} << "other" << 0 << true << "";
        QTest::newRow("no new font, with the kept ones more than the limit")
            << QStringList{"left", "draw", "limit:0"} << "empty" << 0 << true << "";
        QTest::newRow("a folder again after its fonts left for the limit")
            << QStringList{"left", "draw", "limit:0", "other"} << "left" << 0 << true << "";
    }

    void keptFontsGoWhereTheyCouldDrawInstead()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, next);
        QFETCH(int, removals);
        QFETCH(bool, kept);
        QFETCH(QString, style);
        const QDir userFonts(QuillaryTest::Sandbox::userFontsDir());
        const int oldLimit = ApplicationFonts::unusedLimit();
        const auto restore = qScopeGuard([&userFonts, oldLimit] {
            ApplicationFonts::setUnusedLimit(oldLimit);
            for (const QFileInfo &entry : userFonts.entryInfoList(QDir::Files | QDir::Hidden))
                QFile::remove(entry.filePath());
            QFile::remove(Quillary::Platform::profileStorePath());
            Quillary::WindowsFontRegistry::reload();
        });
        Quillary::Settings().setFontBackupFolder(QuillaryTest::Sandbox::path(QStringLiteral("backups")));
        // Every folder is made once: one shown again is the same files.
        const QString left = makeFolder(QStringLiteral("left"), {"LiberationSerif-Regular.ttf"});
        const QString leftFile = left + QStringLiteral("/LiberationSerif-Regular.ttf");
        const QHash<QString, QString> folders{
            {QStringLiteral("left"), left},
            {QStringLiteral("noted"), makeFolder(QStringLiteral("noted"), {"LiberationSerif-Regular.ttf"})},
            // Installed and uninstalled: a family of its own, so that the
            // installed copy, once gone, is in no other row's way.
            {QStringLiteral("mono"), makeFolder(QStringLiteral("mono"), {"LiberationMono-Regular.ttf"})},
            {QStringLiteral("other"), makeFolder(QStringLiteral("other"), {"Cantarell-Bold.otf"})},
            {QStringLiteral("bold"), makeFolder(QStringLiteral("bold"), {"LiberationSerif-Bold.ttf"})},
            {QStringLiteral("empty"), makeFolder(QStringLiteral("empty"), {})},
            // The same bytes as the sandbox's installed DejaVu Sans.
            {QStringLiteral("dejavu"), makeFolder(QStringLiteral("dejavu"), {"DejaVuSans.ttf"})},
            // Other bytes of the same font: one more byte after its tables.
            {QStringLiteral("dejavu-other"), makeFolder(QStringLiteral("dejavu-other"), {"DejaVuSans.ttf"})},
            // Other styles of the installed DejaVu Sans.
            {QStringLiteral("dejavu-styles"),
             makeFolder(QStringLiteral("dejavu-styles"), {"DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"})},
        };
        for (const QString &folder : folders)
            QVERIFY(!folder.isEmpty());
        // The font of the first folder shown.
        const auto firstFolder = std::find_if(before.cbegin(), before.cend(), [&](const QString &what) { return folders.contains(what); });
        QVERIFY(firstFolder != before.cend());
        const QString firstFile = QDir(folders.value(*firstFolder)).entryInfoList(QDir::Files).value(0).absoluteFilePath();
        {
            QFile text(folders.value(QStringLiteral("noted")) + QStringLiteral("/notes.ttf"));
            QVERIFY(text.open(QIODevice::WriteOnly) && text.write("no font here\n") > 0);
            QFile other(folders.value(QStringLiteral("dejavu-other")) + QStringLiteral("/DejaVuSans.ttf"));
            QVERIFY(other.open(QIODevice::Append) && other.write("\0", 1) == 1);
        }
        const auto step = [&](const QString &what) {
            if (what == QLatin1String("preview")) {
                fonts->setInlinePreview(true);
            } else if (what == QLatin1String("draw")) {
                // As the window's list does: each row's family found on the
                // window's thread.
                for (const QString &family : fonts->families())
                    QVERIFY(!QFontInfo(QFont(family, 12)).family().isEmpty());
            } else if (what == QLatin1String("afresh")) {
                ApplicationFonts::startAfresh();
            } else if (what.startsWith(QLatin1String("limit:"))) {
                ApplicationFonts::setUnusedLimit(what.mid(6).toInt());
            } else if (what.startsWith(QLatin1String("change:"))) {
                // Another font written in its place, as a copy over it does.
                QVERIFY(QFile::remove(leftFile));
                QVERIFY(QFile::copy(QuillaryTest::debianFont(what.mid(7)), leftFile));
            } else if (what == QLatin1String("install") || what == QLatin1String("uninstall")) {
                const bool install = what == QLatin1String("install");
                fonts->selectAll();
                QSignalSpy ended(fonts.get(), install ? &Fonts::fontsInstalled : &Fonts::fontsUninstalled);
                if (install)
                    fonts->installSelection();
                else
                    fonts->uninstallSelection();
                QVERIFY(ended.wait(120000));
                QVERIFY(fonts->runFailures().isEmpty());
                const QStringList files = QDir(fonts->folder()).entryList(QDir::Files);
                QVERIFY(!files.isEmpty());
                for (const QString &file : files)
                    QCOMPARE(QFileInfo::exists(userFonts.filePath(file)), install);
                QVERIFY(waitForLoad());
            } else if (what == QLatin1String("installed")) {
                fonts->loadInstalled(1);
                QVERIFY(waitForLoad());
                QCOMPARE(fonts->source(), Fonts::SourceInstalled);
            } else {
                QVERIFY2(folders.contains(what), qPrintable(what));
                fonts->setFolder(folders.value(what));
                QVERIFY(waitForLoad());
            }
            Zeta::TaskPool::instance()->waitForDone();
        };
        for (const QString &what : std::as_const(before)) {
            step(what);
            if (QTest::currentTestFailed())
                return;
        }
        const int removalsBefore = ApplicationFonts::removals();
        step(next);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ApplicationFonts::removals() - removalsBefore, removals);
        QCOMPARE(ApplicationFonts::holds(firstFile), kept);
        if (next == QLatin1String("left") && before.last().startsWith(QLatin1String("change:")))
            QCOMPARE(fonts->families(), QStringList({fcFamily(leftFile)}));
        if (next == QLatin1String("installed")) {
            QVERIFY(fonts->families().contains(QStringLiteral("DejaVu Sans")));
            // Where the sandbox's one style of it is the only one installed,
            // its row draws no kept font's style.
            if (toolTipFiles(QStringLiteral("DejaVu Sans")).size() == 1)
                QCOMPARE(QFontDatabase::styles(fonts->drawnFamily(QStringLiteral("DejaVu Sans"))),
                         QStringList({"Book"}));
        }
        // What the window draws the family's row with once the collection is shown.
        if (!style.isEmpty())
            QCOMPARE(QFontInfo(fonts->previewFont(QStringLiteral("Liberation Serif"))).styleName(), style);
    }

    // A folder family that Qt already has from other files is drawn under one
    // name of its own, all of its files together, so that its styles still
    // match; a family Qt does not know is drawn as it is, without a copy.
    // Where no copy can be written the font is drawn as it is, and the log
    // says why.
    void folderFamiliesKnownToQtDrawUnderANameOfTheirOwn_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<bool>("cacheWritable");
        // The copies go between their writing and their adding, as another
        // running copy's clean-up or a removed cache folder would take them.
        QTest::addColumn<bool>("copiesGo");
        const QStringList dejaVu{"DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-ExtraLight.ttf"};
        QTest::newRow("an installed family") << dejaVu << "DejaVu Sans" << true << true << false;
        QTest::newRow("a family Qt does not know")
            << QStringList{"LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf", "LiberationSerif-Regular.ttf"}
            << "Liberation Serif" << false << true << false;
        QTest::newRow("an installed family, no cache folder") << dejaVu << "DejaVu Sans" << false << false << false;
        QTest::newRow("an installed family, its copies gone before they are added")
            << dejaVu << "DejaVu Sans" << false << true << true;
        // The sandbox's installed DejaVu Sans, byte for byte: it draws alike.
        QTest::newRow("the bytes of an installed font")
            << QStringList{"DejaVuSans.ttf"} << "DejaVu Sans" << false << true << false;
        // Beside another file of its family (a new version where only the
        // bold changed), in either order: the family takes a name of its own.
        QTest::newRow("the bytes of an installed font, then another file of its family")
            << QStringList{"a.ttf=DejaVuSans.ttf", "b.ttf=DejaVuSans-Bold.ttf"} << "DejaVu Sans" << true << true
            << false;
        QTest::newRow("another file of an installed family, then the bytes of its installed font")
            << QStringList{"a.ttf=DejaVuSans-Bold.ttf", "b.ttf=DejaVuSans.ttf"} << "DejaVu Sans" << true << true
            << false;
    }

    void folderFamiliesKnownToQtDrawUnderANameOfTheirOwn()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, family);
        QFETCH(bool, renamed);
        QFETCH(bool, cacheWritable);
        QFETCH(bool, copiesGo);
        const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([cacheHome] {
            qputenv("XDG_CACHE_HOME", cacheHome);
            QDir(RenamedFontCopies::folder()).removeRecursively();
            Quillary::FileSteps::setSeam(nullptr);
        });
        if (copiesGo) {
            Quillary::FileSteps::setSeam([](const char *point, const QString &path) {
                if (std::strcmp(point, "applicationfonts:copykept") == 0)
                    QFile::remove(path);
            });
        }
        if (!cacheWritable) {
            // A file where the cache folder should be.
            const QString blocked = QuillaryTest::Sandbox::path(QStringLiteral("blocked-cache"));
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            qputenv("XDG_CACHE_HOME", QFile::encodeName(blocked));
        }
        QDir(RenamedFontCopies::folder()).removeRecursively();
        // The log lines of this row only.
        const qint64 logStart = QFileInfo(QuillaryTest::Sandbox::path(QStringLiteral("quillary.log"))).size();
        const QString folder = makeFolder(QStringLiteral("known-family"), files);
        QVERIFY(!folder.isEmpty());
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->families(), QStringList{family});
        QCOMPARE(toolTipFiles(family).size(), files.size());
        const QString drawn = fonts->drawnFamily(family);
        QCOMPARE(drawn != family, renamed);
        if (renamed)
            QVERIFY2(drawn.startsWith(family + QStringLiteral(" Q")), qPrintable(drawn));
        QCOMPARE(fonts->previewFont(family).family(), drawn);
        // One copy per file, in the cache folder.
        QCOMPARE(QDir(RenamedFontCopies::folder()).entryList(QDir::Files).size(), renamed ? files.size() : 0);
        // Every file of the family draws under the one name, its style its own
        // (as it is, a family Qt has from other files may draw those).
        for (const QString &file : cacheWritable && !copiesGo ? files : QStringList()) {
            const QRawFont original(QuillaryTest::debianFont(sourceOf(file)), 40);
            QFont font(drawn);
            font.setPixelSize(40);
            font.setWeight(original.weight() >= 600 ? QFont::Bold : QFont::Weight(original.weight()));
            font.setStyle(original.style());
            QCOMPARE(QFontInfo(font).styleName(), original.styleName());
        }
        // Shown again after the installed fonts, from the fonts kept.
        fonts->loadInstalled(1);
        QVERIFY(waitForLoad());
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->drawnFamily(family), drawn);
        QFile log(QuillaryTest::Sandbox::path(QStringLiteral("quillary.log")));
        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(logStart));
        const QByteArray noCopy = "Font " + QFile::encodeName(folder) + "/" + QFile::encodeName(nameOf(files.first()))
                                  + " added as it is: no renamed copy in ";
        const QByteArray written = log.readAll();
        QCOMPARE(written.contains(noCopy), !cacheWritable);
        const QByteArray copyGone = "Font " + QFile::encodeName(folder) + "/" + QFile::encodeName(nameOf(files.first()))
                                    + " added as it is: its renamed copy ";
        QCOMPARE(written.contains(copyGone), copiesGo);
    }

    // Each face of a collection whose family Qt knows with other bytes takes
    // a family of its own, so that the row's family draws the face it names
    // and not the last face added (Qt keeps one font of a family, style and
    // maker): WenQuanYi Micro Hei's collection, kept from another folder as
    // it is, then with 16 bytes more.
    void aCollectionsFacesDrawUnderNamesOfTheirOwn()
    {
        const auto restore = qScopeGuard([] { QDir(RenamedFontCopies::folder()).removeRecursively(); });
        const QString file = QStringLiteral("wqy-microhei.ttc");
        const QString first = makeFolder(QStringLiteral("collection-first"), {file});
        const QString other = makeFolder(QStringLiteral("collection-other"), {file});
        QVERIFY(!first.isEmpty() && !other.isEmpty());
        const QString path = other + QLatin1Char('/') + file;
        {
            QFile longer(path);
            QVERIFY(longer.open(QIODevice::Append) && longer.write(QByteArray(16, '\0')) == 16);
        }
        const QString family = QStringLiteral("WenQuanYi Micro Hei");
        fonts->setFolder(first);
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->drawnFamily(family), family);
        fonts->setFolder(other);
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->families(), QStringList{family});
        const QString drawn = fonts->drawnFamily(family);
        QVERIFY2(drawn.startsWith(family + QStringLiteral(" Q")), qPrintable(drawn));
        // The second face under its own family and the same tag.
        const QString mono = family + QStringLiteral(" Mono") + drawn.mid(family.size());
        QVERIFY2(QFontDatabase::families().contains(mono), qPrintable(mono));
        // Face by face on the window's thread: the first face, proportional
        // as the file's first font alone draws, and the second, monospaced.
        const QString sample = QStringLiteral("Hamburgefonstiv");
        const auto advances = [&sample](const QRawFont &raw) {
            return raw.advancesForGlyphIndexes(raw.glyphIndexesForString(sample));
        };
        const auto drawnWith = [](const QString &name) {
            QFont font(name);
            font.setPixelSize(40);
            return QRawFont::fromFont(font);
        };
        const QList<QPointF> firstFace = advances(QRawFont(path, 40));
        QCOMPARE(firstFace.size(), sample.size());
        QCOMPARE(advances(drawnWith(drawn)), firstFace);
        const QList<QPointF> secondFace = advances(drawnWith(mono));
        QCOMPARE(secondFace.size(), sample.size());
        QVERIFY(secondFace != firstFace);
        QCOMPARE(secondFace.count(secondFace.first()), secondFace.size());
        QVERIFY(firstFace.count(firstFace.first()) < firstFace.size());
    }

    // A renamed copy that left the cache folder while the program runs (a
    // user who emptied the cache, another running copy's clean-up) is
    // written again when its folder is shown again: Qt reads a font added
    // from a file again at each refill of its font database.
    void renamedCopiesThatLeftAreWrittenAgain()
    {
        const auto restore = qScopeGuard([] { QDir(RenamedFontCopies::folder()).removeRecursively(); });
        const QStringList files{"DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf"};
        const QString folder = makeFolder(QStringLiteral("copies-gone"), files);
        QVERIFY(!folder.isEmpty());
        // Bytes of their own, kept by no other test.
        for (const QString &file : files) {
            QFile font(folder + QLatin1Char('/') + file);
            QVERIFY(font.open(QIODevice::Append) && font.write("gone", 4) == 4);
        }
        // A font kept from another folder, which leaves below.
        const QString before = makeFolder(QStringLiteral("copies-gone-before"), {"LiberationMono-Italic.ttf"});
        QVERIFY(!before.isEmpty());
        fonts->setFolder(before);
        QVERIFY(waitForLoad());
        const QString family = QStringLiteral("DejaVu Sans");
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        const QString drawn = fonts->drawnFamily(family);
        QVERIFY2(drawn.startsWith(family + QStringLiteral(" Q")), qPrintable(drawn));
        QDir copies(RenamedFontCopies::folder());
        QCOMPARE(copies.entryList(QDir::Files).size(), files.size());
        QVERIFY(copies.removeRecursively());
        fonts->loadInstalled(1);
        QVERIFY(waitForLoad());
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->drawnFamily(family), drawn);
        QCOMPARE(copies.entryList(QDir::Files).size(), files.size());
        // A font leaving makes Qt read every other one again from its file.
        const int other = QFontDatabase::addApplicationFont(QuillaryTest::debianFont(QStringLiteral("LiberationMono-Bold.ttf")));
        QVERIFY(other >= 0);
        QVERIFY(QFontDatabase::removeApplicationFont(other));
        QVERIFY(QFontDatabase::families().contains(drawn));
        QVERIFY(QFontDatabase::styles(drawn).contains(QStringLiteral("Bold")));
        QVERIFY(QFontDatabase::styles(drawn).contains(QStringLiteral("Oblique")));
        // Gone again while the folder is shown: written again before kept
        // fonts leave, which makes Qt read the fonts that stay again.
        QVERIFY(copies.removeRecursively());
        const int removals = ApplicationFonts::removals();
        ApplicationFonts::startAfresh();
        QCOMPARE(ApplicationFonts::removals(), removals + 1);
        QVERIFY(QFontDatabase::families().contains(drawn));
        QCOMPARE(QFontDatabase::styles(drawn).size(), 2);
        QCOMPARE(copies.entryList(QDir::Files).size(), files.size());
    }

    // Crafted files whose reading would hold Qt's font database (and with
    // it the window's text) for seconds or minutes are not read, and say so
    // in the log; the load goes on to the real font beside them.
    void craftedFilesAreReadOrRefused_data()
    {
        using namespace QuillaryTest;
        QTest::addColumn<QByteArray>("font");
        // The family listed for the crafted file; none: unusable.
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("refused");
        QFile monoFile(debianFont(QStringLiteral("DejaVuSansMono.ttf")));
        QVERIFY(monoFile.open(QIODevice::ReadOnly));
        const QByteArray mono = withTable(monoFile.readAll(), "name", nameTable(familyRecords(4, 1)));
        const QByteArray names = withTable(mono, "name", nameTable(familyRecords(5400, 1500)));
        QTest::newRow("many fonts over one directory, many family records")
            << sharedDirectoryCollection(names, 4096) << QString() << true;
        QTest::newRow("many family records") << names << QString() << true;
        QTest::newRow("many family records, as WOFF") << woffFile(names) << QString() << true;
        QTest::newRow("a few hundred fonts over one directory")
            << sharedDirectoryCollection(mono, 300) << QString() << true;
        QByteArray self = sharedDirectoryCollection(mono, 4096);
        for (int i = 0; i < 4096; ++i)
            putU32(self, 12 + 4 * i, 0);
        QTest::newRow("a directory that points at itself") << self << QString() << true;
        QByteArray past = sharedDirectoryCollection(mono, 100);
        const int directory = 12 + 4 * 100;
        const int tables = (quint8(past[directory + 4]) << 8) | quint8(past[directory + 5]);
        for (int t = 0; t < tables; ++t)
            putU32(past, directory + 12 + 16 * t + 8, quint32(past.size() - 2));
        QTest::newRow("tables past the end of the file") << past << QString() << false;
        QTest::newRow("sixteen fonts over one directory")
            << sharedDirectoryCollection(mono, 16) << QStringLiteral("Crafted Family 0") << false;
    }

    void craftedFilesAreReadOrRefused()
    {
        QFETCH(QByteArray, font);
        QFETCH(QString, family);
        QFETCH(bool, refused);
        const QString folder = makeFolder(QStringLiteral("crafted"), {"b.ttf=LiberationMono-Regular.ttf"});
        QVERIFY(!folder.isEmpty());
        QFile crafted(folder + QStringLiteral("/a.ttc"));
        QVERIFY(crafted.open(QIODevice::WriteOnly) && crafted.write(font) == font.size());
        crafted.close();
        const qint64 logStart = QFileInfo(QuillaryTest::Sandbox::path(QStringLiteral("quillary.log"))).size();
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        QStringList families{QStringLiteral("Liberation Mono")};
        if (!family.isEmpty())
            families.prepend(family);
        QCOMPARE(fonts->families(), families);
        QCOMPARE(toolTipFiles(QStringLiteral("Liberation Mono")), QStringList{folder + QStringLiteral("/b.ttf")});
        QFile log(QuillaryTest::Sandbox::path(QStringLiteral("quillary.log")));
        QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(logStart));
        const QByteArray notAdded = "Font " + QFile::encodeName(crafted.fileName())
                                    + " not added: reading it would hold the font database too long (";
        QCOMPARE(log.readAll().contains(notAdded), refused);
    }

    // The window leaves a folder while the load's task reads a file (or adds
    // a font's renamed copy, flushed to the disk): it waits for neither, and
    // the next collection shows once the task stopped after that file.
    void leavingAFolderWaitsForNoFile_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("toInstalled");
        QTest::newRow("a file read, then another folder")
            << "applicationfonts:add" << "LiberationMono-Regular.ttf" << false;
        QTest::newRow("a file read, then the installed fonts")
            << "applicationfonts:add" << "LiberationMono-Regular.ttf" << true;
        // A family Qt knows: the folder's font is added as a renamed copy.
        QTest::newRow("a renamed copy added, then another folder")
            << "applicationfonts:copykept" << "DejaVuSans-Bold.ttf" << false;
        QTest::newRow("a renamed copy added, then the installed fonts")
            << "applicationfonts:copykept" << "DejaVuSans-Bold.ttf" << true;
    }

    void leavingAFolderWaitsForNoFile()
    {
        QFETCH(QString, point);
        QFETCH(QString, file);
        QFETCH(bool, toInstalled);
        const QString folder = makeFolder(QStringLiteral("held"), {file});
        const QString other = makeFolder(QStringLiteral("after"), {"LiberationSerif-Regular.ttf"});
        QVERIFY(!folder.isEmpty() && !other.isEmpty());
        struct Held
        {
            QSemaphore go;
            QSemaphore answered;
            std::atomic<bool> reached{false};
            std::atomic<bool> letGoByClock{false};
        };
        const auto held = std::make_shared<Held>();
        const int threads = Zeta::TaskPool::instance()->maxThreadCount();
        Zeta::TaskPool::instance()->setMaxThreadCount(threads + 1);
        Quillary::FileSteps::setSeam([held, point = point.toUtf8()](const char *at, const QString &) {
            if (point != at || held->reached.exchange(true))
                return;
            held->go.acquire();
        });
        // A window that waits for the held file is let go after a while by
        // this clock: nothing else could.
        std::thread clock([held] {
            if (!held->answered.tryAcquire(1, 10000)) {
                held->letGoByClock = true;
                held->go.release();
            }
        });
        const auto restore = qScopeGuard([&] {
            held->answered.release();
            clock.join();
            held->go.release(100);
            Zeta::TaskPool::instance()->waitForDone();
            Quillary::FileSteps::setSeam(nullptr);
            Zeta::TaskPool::instance()->setMaxThreadCount(threads);
            QDir(RenamedFontCopies::folder()).removeRecursively();
        });
        fonts->setFolder(folder);
        QVERIFY(QTest::qWaitFor([&] { return held->reached.load(); }, 30000));
        if (toInstalled) {
            fonts->loadInstalled(1);
            QVERIFY(QTest::qWaitFor([&] { return fonts->source() == Fonts::SourceInstalled; }, 30000));
        } else {
            fonts->setFolder(other);
        }
        QVERIFY(!held->letGoByClock.load());
        QVERIFY(fonts->families().isEmpty());
        held->answered.release();
        held->go.release();
        QVERIFY(waitForLoad());
        if (!toInstalled)
            QCOMPARE(fonts->families(), QStringList{QStringLiteral("Liberation Serif")});
        else
            QVERIFY(fonts->families().contains(QStringLiteral("DejaVu Sans")));
        QVERIFY(!fonts->families().contains(QStringLiteral("Liberation Mono")));
        for (int row = 0; row < fonts->rowCount(); ++row) {
            for (const QString &shown : toolTipFiles(fonts->families().at(row)))
                QVERIFY2(!shown.startsWith(folder + QLatin1Char('/')), qPrintable(shown));
        }
        // The left load's task gave back its font (cleanup() takes every
        // font that no collection uses out, and counts none left).
    }

    void theLoadStartsAfterTheWindowFollowedTheReset()
    {
        const QString folder = copiesFolder(QStringLiteral("start"), 20);
        QVERIFY(!folder.isEmpty());
        // The window shows the load's count and follows the reset while the
        // task adds nothing yet: painting text then waits for no file.
        QList<int> begunWhen;
        const auto look = [&] {
            QThread::msleep(200);
            begunWhen << filesBegun(folder);
        };
        connect(fonts.get(), &Fonts::fontsToProcess, this, look);
        connect(fonts.get(), &Fonts::modelReset, this, look);
        fonts->setFolder(folder);
        QCOMPARE(begunWhen, QList<int>({0, 0}));
        QVERIFY(waitForLoad());
        QCOMPARE(filesBegun(folder), 20);
    }

    void theLoadWaitsWhileTheWindowLeavesItsResults()
    {
        const QString folder = copiesFolder(QStringLiteral("waiting"), 300);
        QVERIFY(!folder.isEmpty());
        QSignalSpy processed(fonts.get(), &Fonts::fontProcessed);
        fonts->setFolder(folder);
        // The GUI thread takes no result meanwhile, as when it waits for the
        // font database's lock: the task stops between two files, soon after
        // its first results (however late the pool starts it).
        QElapsedTimer started;
        started.start();
        while (filesBegun(folder) == 0 && started.elapsed() < 30000)
            QThread::msleep(10);
        QThread::msleep(100);
        const int begun = filesBegun(folder);
        QThread::msleep(300);
        QCOMPARE(filesBegun(folder), begun);
        QVERIFY2(begun > 0 && begun < 300, qPrintable(QString::number(begun)));
        // Once the window takes them, the load goes on to its end.
        QVERIFY(waitForLoad());
        QCOMPARE(filesBegun(folder), 300);
        QCOMPARE(processed.count(), 300);
        QCOMPARE(toolTipFiles(QStringLiteral("Noto Sans Armenian")).size(), 300);
    }

    void aWindowWaitingForThePoolDoesNotStopTheLoad()
    {
        const QString folder = copiesFolder(QStringLiteral("pool"), 60);
        QVERIFY(!folder.isEmpty());
        fonts->setFolder(folder);
        // Waiting for the pool, the GUI thread takes nothing: the task waits
        // for it a while, then goes on alone.
        QVERIFY(Zeta::TaskPool::instance()->waitForDone(30000));
        QCOMPARE(filesBegun(folder), 60);
        QVERIFY(waitForLoad());
        QCOMPARE(toolTipFiles(QStringLiteral("Noto Sans Armenian")).size(), 60);
    }

    void cancelKeepsWhatArrived()
    {
        const QString folder = makeFolder(QStringLiteral("cancel"), {"LiberationSans-Bold.ttf", "DejaVuSerif-Bold.ttf"});
        QSignalSpy complete(fonts.get(), &Fonts::loadingFontsComplete);
        fonts->setFolder(folder);
        fonts->cancelActions();
        QVERIFY(complete.wait(60000) || complete.count() == 1);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(0).toInt(), fonts->rowCount());
        QCOMPARE(fonts->rowCount(), fonts->families().size());
        QVERIFY(!fonts->loading());
    }

    void installedCollection()
    {
        SignalLog log(fonts.get());
        fonts->loadInstalled(1);
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->source(), Fonts::SourceInstalled);
        // fontconfig sees only the sandbox's system fonts: DejaVu Sans.
        QCOMPARE(fonts->families(), QStringList({"DejaVu Sans"}));
        const QString tip = fonts->index(0, 0).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.endsWith(QStringLiteral("/DejaVuSans.ttf")), qPrintable(tip));
        QVERIFY(!fonts->index(0, 0).data(Qt::DecorationRole).isValid());
        QCOMPARE(log.names.mid(0, 4), QStringList({"sourceChanged", "fontsToProcess:1", "sourceChanged", "reset"}));
    }

    // Choosing the installed fonts reads their list in the pool: the window
    // goes on meanwhile with the folder shown, and the whole change of the
    // collection, in its order, follows once the list is read.
    void theInstalledFontsListIsReadInThePool()
    {
        fonts->setFolder(makeFolder(QStringLiteral("before-installed"), {"LiberationMono-Regular.ttf"}));
        QVERIFY(waitForLoad());
        HeldReads held;
        SignalLog log(fonts.get());
        fonts->loadInstalled(1);
        QVERIFY2(!held.anyOnGuiThread(), "the installed-font list was read on the GUI thread");
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, 120000);

        int ticksWhileHeld = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            if (held.ended() == 0)
                ++ticksWhileHeld;
        });
        tick.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(ticksWhileHeld >= 5, 4000);
        QCOMPARE(log.names, QStringList());
        QCOMPARE(fonts->source(), Fonts::SourceFolder);
        QCOMPARE(fonts->chosenSource(), Fonts::SourceInstalled);
        QCOMPARE(fonts->families(), QStringList({"Liberation Mono"}));
        QVERIFY(fonts->loading());

        held.letGo(0);
        QVERIFY(waitForLoad());
        QCOMPARE(log.names, QStringList({"sourceChanged", "fontsToProcess:1", "sourceChanged", "reset",
                                         "loadingFontsComplete:1", "reset"}));
        QCOMPARE(fonts->source(), Fonts::SourceInstalled);
        QCOMPARE(fonts->families(), QStringList({"DejaVu Sans"}));
        QCOMPARE(held.started(), 1);
        QVERIFY(!held.anyOnGuiThread());
    }

    // A folder shown while the installed fonts' list is read stays shown
    // when the read ends.
    void aFolderChosenWhileTheListIsReadStays()
    {
        const QString folder = makeFolder(QStringLiteral("chosen-later"), {"LiberationMono-Regular.ttf"});
        HeldReads held;
        fonts->loadInstalled(1);
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, 120000);
        fonts->setFolder(folder);
        QCOMPARE(fonts->chosenSource(), Fonts::SourceFolder);
        QVERIFY(waitForLoad());

        SignalLog log(fonts.get());
        held.letGo(0);
        QTRY_COMPARE_WITH_TIMEOUT(held.ended(), 1, 120000);
        Zeta::TaskPool::instance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(log.names, QStringList());
        QCOMPARE(fonts->source(), Fonts::SourceFolder);
        QCOMPARE(fonts->families(), QStringList({"Liberation Mono"}));
        QVERIFY(!fonts->loading());
    }

    // The installed badge of a folder's family: its file lies in the user's
    // fonts folder and is registered. Rows answer from the installed-font
    // cache, so showing many rows reads no folder per row; the badge follows
    // the cache's next reload.
    void installedBadgeFollowsTheInstalledFontCache()
    {
        const QString folder = makeFolder(QStringLiteral("badges"), {"LiberationMono-Regular.ttf", "DejaVuSerif.ttf"});
        const QString installed = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("LiberationMono-Regular.ttf")),
                                                         QuillaryTest::Sandbox::userFontsDir());
        QVERIFY(!installed.isEmpty());
        Quillary::WindowsFontRegistry::reload();
        fonts->setFolder(folder);
        QVERIFY(waitForLoad());
        const auto badged = [this](const QString &family) {
            return fonts->index(rowOf(family), 0).data(Qt::DecorationRole).value<QImage>().size() == QSize(72, 14);
        };
        QVERIFY(badged(QStringLiteral("Liberation Mono")));
        QVERIFY(!badged(QStringLiteral("DejaVu Serif")));

        QVERIFY(QFile::remove(installed));
        QVERIFY(badged(QStringLiteral("Liberation Mono")));
        Quillary::WindowsFontRegistry::reload();
        QVERIFY(!badged(QStringLiteral("Liberation Mono")));
        QVERIFY(!fonts->isFamilyInstalled(QStringLiteral("Liberation Mono")));
    }

    void toggleCycle()
    {
        fonts->setFolder(makeFolder(QStringLiteral("toggle"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf"}));
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->rowCount(), 2);
        const QModelIndex first = fonts->index(0, 0);
        const QString family = fonts->families().at(0);

        SignalLog log(fonts.get());
        // Unchecked -> selected.
        QVERIFY(fonts->setData(first, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(log.names, QStringList({"dataChanged:0-0", "fontSelected:" + family, "selectionChanged"}));
        QCOMPARE(fonts->selectedRows(), QList<int>({0}));

        // Selected -> unchecked, with its position in the selection.
        log.names.clear();
        QVERIFY(fonts->setData(first, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(log.names, QStringList({"dataChanged:0-0", "fontRemoved:0"}));

        // Marked -> unchecked, not selected.
        log.names.clear();
        fonts->markRow(0, false);
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QCOMPARE(log.names, QStringList({"dataChanged:0-0", "fontMarked"}));
        log.names.clear();
        QVERIFY(fonts->setData(first, Qt::PartiallyChecked, Qt::CheckStateRole));
        QCOMPARE(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(log.names, QStringList({"dataChanged:0-0", "selectionChanged"}));
        QVERIFY(fonts->selectedRows().isEmpty());
        QVERIFY(fonts->markedRows().isEmpty());

        // Only the check state role of a known row toggles.
        QVERIFY(!fonts->setData(first, true, Qt::DisplayRole));
        QVERIFY(!fonts->setData(QModelIndex(), true, Qt::CheckStateRole));
        QCOMPARE(fonts->flags(first), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    }

    void positionInSelectionAndOutOfRangeRows()
    {
        fonts->setFolder(makeFolder(QStringLiteral("three"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf", "Cantarell-Regular.otf"}));
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->rowCount(), 3);
        fonts->selectRow(2);
        fonts->selectRow(0);
        fonts->selectRow(1);
        fonts->selectRow(1); // already selected: nothing
        QCOMPARE(fonts->selectedRows(), QList<int>({2, 0, 1}));

        SignalLog log(fonts.get());
        fonts->selectRow(3);
        fonts->selectRow(-1);
        fonts->markRow(7, false);
        fonts->unmarkRow(9);
        fonts->unselectRow(5, true);
        fonts->unselectRow(5, false);
        fonts->emitRowChanged(3);
        QVERIFY(log.names.isEmpty());

        fonts->unselectRow(1, true); // the row at position 1: row 0
        QCOMPARE(log.names, QStringList({"dataChanged:0-0", "fontRemoved:1"}));
        QCOMPARE(fonts->selectedRows(), QList<int>({2, 1}));
        const QStringList families = fonts->families();
        QCOMPARE(fonts->selectedFamilies(), QStringList({families.at(2), families.at(1)}));
    }

    void markAllAndClearSelection()
    {
        fonts->setFolder(makeFolder(QStringLiteral("marks"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf", "Cantarell-Regular.otf",
                                                             "LiberationMono-Regular.ttf"}));
        QVERIFY(waitForLoad());
        QCOMPARE(fonts->rowCount(), 4);
        fonts->selectRow(1);
        fonts->selectRow(3);
        SignalLog log(fonts.get());
        fonts->markAll();
        QCOMPARE(log.names, QStringList({"selectionChanged", "reset"}));
        QCOMPARE(fonts->markedRows(), QList<int>({0, 2}));
        for (int row = 0; row < 4; ++row)
            QCOMPARE(fonts->index(row, 0).data(Qt::CheckStateRole).toInt(), (row == 1 || row == 3) ? 2 : 1);
        const QStringList f = fonts->families();
        QCOMPARE(fonts->selectedFamilies(), QStringList({f.at(1), f.at(3), f.at(0), f.at(2)}));
        QStringList files = fonts->selectedFontFiles();
        QCOMPARE(files.size(), 4);
        QCOMPARE(files.first(), fonts->index(1, 0).data(Qt::ToolTipRole).toString());

        fonts->selectRow(0); // a marked row becomes selected
        QCOMPARE(fonts->markedRows(), QList<int>({2}));

        log.names.clear();
        fonts->clearSelection();
        QCOMPARE(log.names, QStringList({"dataChanged:1-1", "fontRemoved:0", "dataChanged:3-3", "fontRemoved:0",
                                         "dataChanged:0-0", "fontRemoved:0", "selectionChanged", "reset"}));
        QVERIFY(fonts->selectedFamilies().isEmpty());
    }

    void selectAll()
    {
        // On an empty collection: the old selection's removals and one selectionChanged.
        SignalLog log(fonts.get());
        fonts->selectAll();
        QCOMPARE(log.names, QStringList({"selectionChanged", "reset"}));

        fonts->setFolder(makeFolder(QStringLiteral("all2"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf"}));
        QVERIFY(waitForLoad());
        fonts->markRow(0, true);
        log.names.clear();
        fonts->selectAll();
        const QStringList f = fonts->families();
        QCOMPARE(log.names, QStringList({"selectionChanged", "reset", "dataChanged:0-0", "fontSelected:" + f.at(0), "selectionChanged",
                                         "dataChanged:1-1", "fontSelected:" + f.at(1), "selectionChanged"}));
        QCOMPARE(fonts->selectedRows(), QList<int>({0, 1}));
        QVERIFY(fonts->markedRows().isEmpty());
    }

    void inlinePreview()
    {
        fonts->setFolder(makeFolder(QStringLiteral("inline"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf"}));
        QVERIFY(waitForLoad());
        const QModelIndex first = fonts->index(0, 0);
        const QString family = fonts->families().at(0);
        QVERIFY(!first.data(Qt::FontRole).isValid());

        QSignalSpy resets(fonts.get(), &Fonts::modelReset);
        QVERIFY(fonts->setProperty("inlinePreview", true));
        QCOMPARE(resets.count(), 1);
        QVERIFY(fonts->property("inlinePreview").toBool());
        QCOMPARE(first.data(Qt::DisplayRole).toString(), family);
        const QFont font = first.data(Qt::FontRole).value<QFont>();
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pointSize(), 12);
        QVERIFY(!font.italic());

        QSignalSpy changed(fonts.get(), &Fonts::dataChanged);
        fonts->setPreviewText(QStringLiteral("abc"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
        QCOMPARE(first.data(Qt::DisplayRole).toString(), QStringLiteral("abc"));
        QCOMPARE(first.data(Qt::UserRole).toString(), family);

        fonts->setPreviewFontSize(20);
        QCOMPARE(resets.count(), 2);
        QCOMPARE(first.data(Qt::FontRole).value<QFont>().pointSize(), 20);

        fonts->setInlinePreview(false);
        QCOMPARE(first.data(Qt::DisplayRole).toString(), family);
    }

    void previewTextOnAnEmptyListAnnouncesNothing()
    {
        QSignalSpy changed(fonts.get(), &Fonts::dataChanged);
        fonts->setPreviewText(QStringLiteral("abc"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(fonts->previewText(), QStringLiteral("abc"));
    }

    void clearForgetsTheSelection()
    {
        fonts->setFolder(makeFolder(QStringLiteral("clear"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf"}));
        QVERIFY(waitForLoad());
        fonts->selectRow(0);
        fonts->markRow(1, false);
        SignalLog log(fonts.get());
        fonts->clear(true);
        // Dropping a selection is announced, once the rows are gone.
        QCOMPARE(log.names, QStringList({"sourceChanged", "reset", "selectionChanged"}));
        QCOMPARE(fonts->source(), Fonts::SourceNone);
        QCOMPARE(fonts->rowCount(), 0);
        QVERIFY(fonts->selectedFamilies().isEmpty());
        QVERIFY(fonts->folder().isEmpty());

        // Without a selection there is nothing to announce.
        log.names.clear();
        fonts->clear(true);
        QCOMPARE(log.names, QStringList({"sourceChanged", "reset"}));
    }

    void clearDuringALoadKeepsTheListEmpty()
    {
        QSignalSpy complete(fonts.get(), &Fonts::loadingFontsComplete);
        fonts->setFolder(makeFolder(QStringLiteral("cleared-while-loading"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf"}));
        // The load's results come through the event loop: none has arrived.
        QVERIFY(fonts->loading());
        fonts->clear(true);
        QTRY_VERIFY_WITH_TIMEOUT(!fonts->loading(), 20000);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(0).toInt(), 0);
        QCOMPARE(fonts->rowCount(), 0);
        QCOMPARE(fonts->source(), Fonts::SourceNone);
    }

    void clearWithoutResetLeavesNoCheckedRow()
    {
        fonts->setFolder(makeFolder(QStringLiteral("quiet"), {"LiberationSans-Regular.ttf", "DejaVuSerif.ttf"}));
        QVERIFY(waitForLoad());
        Quillary::FontFilter filter;
        filter.setSourceModel(fonts.get());
        QCOMPARE(filter.rowCount(), 2);
        fonts->selectRow(0);
        fonts->markRow(1, false);

        QSignalSpy resets(fonts.get(), &Fonts::modelReset);
        QSignalSpy removed(fonts.get(), &Fonts::fontRemoved);
        QSignalSpy selection(fonts.get(), &Fonts::selectionChanged);
        fonts->clear(false);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(selection.count(), 1);
        QCOMPARE(fonts->rowCount(), 0);
        // The list has not been told yet; its rows read as unchecked and empty.
        QCOMPARE(filter.rowCount(), 2);
        for (int row = 0; row < filter.rowCount(); ++row) {
            QCOMPARE(filter.index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
            QVERIFY(!filter.index(row, 0).data(Qt::UserRole).isValid());
        }
        QVERIFY(fonts->selectedFamilies().isEmpty());
        fonts->selectRow(0);
        QVERIFY(fonts->selectedRows().isEmpty());
    }

    void copyFontFiles()
    {
        fonts->setFolder(makeFolder(QStringLiteral("copy"), {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}));
        QVERIFY(waitForLoad());
        const QString target = QuillaryTest::Sandbox::path(QStringLiteral("copied"));
        QDir().mkpath(target);
        fonts->copyFontFiles(QStringLiteral("DejaVu Serif"), target);
        QStringList copied = QDir(target).entryList(QDir::Files);
        QCOMPARE(copied, QStringList({"DejaVuSerif-Bold.ttf", "DejaVuSerif.ttf"}));
    }

    // The end of an install or uninstall run reads the installed-font list
    // in the pool: the window goes on meanwhile, and the run's end is
    // announced once the list is read, with the cache already holding it.
    void aRunsEndReadsTheInstalledFontsInThePool_data()
    {
        QTest::addColumn<bool>("install");
        QTest::newRow("install") << true;
        QTest::newRow("uninstall") << false;
    }

    void aRunsEndReadsTheInstalledFontsInThePool()
    {
        QFETCH(bool, install);
        using Quillary::WindowsFontRegistry;
        Quillary::Settings().setFontBackupFolder(QuillaryTest::Sandbox::path(QStringLiteral("backups")));
        fonts->setFolder(makeFolder(QStringLiteral("held-read"), {"LiberationMono-Regular.ttf"}));
        QVERIFY(waitForLoad());
        fonts->selectAll();
        const QString copy = QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationMono-Regular.ttf");
        if (!install) {
            QSignalSpy installed(fonts.get(), &Fonts::fontsInstalled);
            fonts->installSelection();
            QVERIFY(installed.wait(120000));
            QVERIFY(WindowsFontRegistry::isFileRegistered(copy));
        }

        HeldReads held;
        const auto end = install ? &Fonts::fontsInstalled : &Fonts::fontsUninstalled;
        QSignalSpy ended(fonts.get(), end);
        bool freshAtTheEnd = false;
        int readsEndedAtTheEnd = -1;
        QObject receiver;
        connect(fonts.get(), end, &receiver, [&] {
            freshAtTheEnd = WindowsFontRegistry::isFileRegistered(copy) == install
                && WindowsFontRegistry::isFileInFontFolder(copy) == install;
            readsEndedAtTheEnd = held.ended();
        });
        if (install)
            fonts->installSelection();
        else
            fonts->uninstallSelection();
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, 120000);
        QVERIFY2(!held.anyOnGuiThread(), "the installed-font list was read on the GUI thread");

        // The window goes on while the read is held, and the run has not ended.
        int ticksWhileHeld = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &receiver, [&] {
            if (held.ended() == 0)
                ++ticksWhileHeld;
        });
        tick.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(ticksWhileHeld >= 5, 4000);
        QCOMPARE(ended.count(), 0);
        QVERIFY(fonts->changingInstalledFonts());

        held.letGo(0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 120000);
        QCOMPARE(readsEndedAtTheEnd, 1);
        QVERIFY(freshAtTheEnd);
        QVERIFY(!fonts->changingInstalledFonts());
        // The receivers took the list read; none read it again.
        QCOMPARE(held.started(), 1);
        QVERIFY(!held.anyOnGuiThread());
        QFile::remove(copy);
        QFile::remove(Quillary::Platform::profileStorePath());
    }

    // A run that ends while the list is read for the run before asks for a
    // read of its own; the list of the newer read is taken, also when the
    // older read ends last.
    void aReadAskedForWhileOneGoesIsNotLost()
    {
        using Quillary::WindowsFontRegistry;
        fonts->setFolder(makeFolder(QStringLiteral("two-reads"), {"LiberationMono-Regular.ttf", "DejaVuSerif.ttf"}));
        QVERIFY(waitForLoad());
        const QString mono = QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationMono-Regular.ttf");
        const QString serif = QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/DejaVuSerif.ttf");

        HeldReads held;
        QSignalSpy installed(fonts.get(), &Fonts::fontsInstalled);
        QList<bool> serifRegisteredAtTheEnds;
        QObject receiver;
        connect(fonts.get(), &Fonts::fontsInstalled, &receiver,
                [&] { serifRegisteredAtTheEnds << WindowsFontRegistry::isFileRegistered(serif); });
        fonts->selectRow(rowOf(QStringLiteral("Liberation Mono")));
        fonts->installSelection();
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, 120000);
        QVERIFY2(!held.anyOnGuiThread(), "the installed-font list was read on the GUI thread");

        // The first run's list is read (without the serif font) and held.
        fonts->clearSelection();
        fonts->selectRow(rowOf(QStringLiteral("DejaVu Serif")));
        fonts->installSelection();
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 2, 120000);
        QCOMPARE(installed.count(), 0);

        held.letGo(1);
        QTRY_COMPARE_WITH_TIMEOUT(installed.count(), 2, 120000);
        QCOMPARE(serifRegisteredAtTheEnds, QList<bool>({true, true}));
        QVERIFY(WindowsFontRegistry::isFileRegistered(mono));

        held.letGo(0);
        QTRY_COMPARE_WITH_TIMEOUT(held.ended(), 2, 120000);
        Zeta::TaskPool::instance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(WindowsFontRegistry::isFileRegistered(serif));
        QVERIFY(WindowsFontRegistry::isFileRegistered(mono));
        QCOMPARE(held.started(), 2);
        QFile::remove(mono);
        QFile::remove(serif);
        QFile::remove(Quillary::Platform::profileStorePath());
    }

    // The window reads the list itself (it shows the installed fonts) while
    // the list is read for the end of a run: the run's end then takes no list
    // older than the window's own.
    void aRunsEndTakesNoListOlderThanTheWindowsOwn()
    {
        using Quillary::WindowsFontRegistry;
        fonts->setFolder(makeFolder(QStringLiteral("older-read"), {"LiberationMono-Regular.ttf"}));
        QVERIFY(waitForLoad());
        fonts->selectAll();
        const QString elsewhere = QuillaryTest::Sandbox::path(QStringLiteral("elsewhere"));
        QDir().mkpath(elsewhere);
        const QString outside = QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("DejaVuSerif.ttf")), elsewhere);
        QVERIFY(!outside.isEmpty());

        HeldReads held;
        QSignalSpy installed(fonts.get(), &Fonts::fontsInstalled);
        bool outsideRegisteredAtTheEnd = false;
        QObject receiver;
        connect(fonts.get(), &Fonts::fontsInstalled, &receiver,
                [&] { outsideRegisteredAtTheEnd = WindowsFontRegistry::isFileRegistered(outside); });
        fonts->installSelection();
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, 120000);

        // A font joins the list after that read; the window's own read sees it.
        QVERIFY(Quillary::ProfileStore::writeFileChanges(QStringLiteral("fonts"), {{QStringLiteral("Outside Serif (TrueType)"), outside}}).ok());
        held.letGo(1);
        fonts->loadInstalled(1);
        QVERIFY(waitForLoad());
        QVERIFY(WindowsFontRegistry::isFileRegistered(outside));
        QCOMPARE(installed.count(), 1);

        held.letGo(0);
        QTRY_COMPARE_WITH_TIMEOUT(held.ended(), 2, 120000);
        Zeta::TaskPool::instance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(installed.count(), 1);
        QVERIFY(outsideRegisteredAtTheEnd);
        QVERIFY(WindowsFontRegistry::isFileRegistered(outside));
        QFile::remove(QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationMono-Regular.ttf"));
        QFile::remove(Quillary::Platform::profileStorePath());
    }

    // The model can go (the program ends) while the list is read for it; the
    // list read then goes unused.
    void theModelCanGoWhileItsReadGoes()
    {
        fonts->setFolder(makeFolder(QStringLiteral("gone-read"), {"LiberationMono-Regular.ttf"}));
        QVERIFY(waitForLoad());
        fonts->selectAll();
        const QString copy = QuillaryTest::Sandbox::userFontsDir() + QStringLiteral("/LiberationMono-Regular.ttf");
        Quillary::WindowsFontRegistry::reload();
        QVERIFY(!Quillary::WindowsFontRegistry::isFileRegistered(copy));
        HeldReads held;
        fonts->installSelection();
        QTRY_COMPARE_WITH_TIMEOUT(held.started(), 1, 120000);
        tester.reset();
        fonts.reset();
        held.letGo(0);
        QTRY_COMPARE_WITH_TIMEOUT(held.ended(), 1, 120000);
        Zeta::TaskPool::instance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(QFile::exists(copy));
        QVERIFY(!Quillary::WindowsFontRegistry::isFileRegistered(copy));
        QFile::remove(copy);
        QFile::remove(Quillary::Platform::profileStorePath());
    }

    // Two runs at once, as the window allows an uninstall during an install:
    // the first is held in one of its files until the second has ended. Each
    // run's end is announced once, after its own tasks, with its own failed
    // files and with its entries in the store.
    void eachRunEndsWithItsOwnFailuresAndEntries_data()
    {
        QTest::addColumn<bool>("firstInstalls");
        QTest::addColumn<bool>("secondInstalls");
        QTest::newRow("an uninstall during an install") << true << false;
        QTest::newRow("an install during an uninstall") << false << true;
        QTest::newRow("two installs") << true << true;
        QTest::newRow("two uninstalls") << false << false;
    }

    void eachRunEndsWithItsOwnFailuresAndEntries()
    {
        QFETCH(bool, firstInstalls);
        QFETCH(bool, secondInstalls);
        const bool installs[2] = {firstInstalls, secondInstalls};
        // Each run's two families: one that works, and one whose installed
        // name a folder takes where the run installs, so that it fails.
        struct RunFonts
        {
            QString family;
            QString file;
            QString blockedFamily;
            QString blockedFile;
        };
        const RunFonts runs[2] = {
            {QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVuSerif.ttf"), QStringLiteral("Liberation Sans"),
             QStringLiteral("LiberationSans-Regular.ttf")},
            {QStringLiteral("Liberation Mono"), QStringLiteral("LiberationMono-Regular.ttf"), QStringLiteral("DejaVu Sans Mono"),
             QStringLiteral("DejaVuSansMono.ttf")}};
        const QDir userFonts(QuillaryTest::Sandbox::userFontsDir());
        const auto cleanUp = qScopeGuard([&userFonts] {
            for (const QFileInfo &entry : userFonts.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (entry.isDir())
                    QDir(entry.filePath()).removeRecursively();
                else
                    QFile::remove(entry.filePath());
            }
            QFile::remove(Quillary::Platform::profileStorePath());
        });
        Quillary::Settings().setFontBackupFolder(QuillaryTest::Sandbox::path(QStringLiteral("backups")));
        fonts->setFolder(makeFolder(QStringLiteral("two-runs"), {runs[0].file, runs[0].blockedFile, runs[1].file, runs[1].blockedFile}));
        QVERIFY(waitForLoad());
        const auto select = [this](const QStringList &families) {
            fonts->clearSelection();
            for (const QString &family : families) {
                QVERIFY2(rowOf(family) >= 0, qPrintable(family));
                fonts->selectRow(rowOf(family));
            }
        };

        // What an uninstall run removes is installed first.
        QStringList toUninstall;
        for (int run = 0; run < 2; ++run) {
            if (!installs[run])
                toUninstall << runs[run].family;
        }
        if (!toUninstall.isEmpty()) {
            select(toUninstall);
            QSignalSpy installed(fonts.get(), &Fonts::fontsInstalled);
            fonts->installSelection();
            QVERIFY(installed.wait(120000));
            QVERIFY(fonts->runFailures().isEmpty());
        }
        for (int run = 0; run < 2; ++run) {
            if (installs[run])
                QVERIFY(userFonts.mkpath(runs[run].blockedFile));
        }

        struct End
        {
            bool install;
            QStringList failed;
            QStringList stored;
            bool otherStillGoes;
        };
        QList<End> ends;
        const auto recordEnd = [&](bool install) {
            End end{install, {}, {}, fonts->changingInstalledFonts()};
            for (const auto &failure : fonts->runFailures())
                end.failed << QFileInfo(failure.first).fileName();
            for (const auto &entry : Quillary::Platform::profileSection(QStringLiteral("fonts")))
                end.stored << QFileInfo(entry.second).fileName();
            ends << end;
        };
        QObject receiver;
        connect(fonts.get(), &Fonts::fontsInstalled, &receiver, [&] { recordEnd(true); });
        connect(fonts.get(), &Fonts::fontsUninstalled, &receiver, [&] { recordEnd(false); });
        const auto start = [&](int run) {
            select({runs[run].family, runs[run].blockedFamily});
            if (installs[run])
                fonts->installSelection();
            else
                fonts->uninstallSelection();
        };

        QuillaryTest::HeldStep held(firstInstalls ? "install:copied" : "uninstall:identified", runs[0].file);
        start(0);
        QTRY_VERIFY_WITH_TIMEOUT(held.reached(), 60000);
        start(1);
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 60000);
        held.letGo();
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 2, 60000);
        QVERIFY(!fonts->changingInstalledFonts());

        // The second run ended first, while the first still went.
        const std::pair<int, bool> order[2] = {{1, true}, {0, false}};
        for (int i = 0; i < 2; ++i) {
            const End &end = ends.at(i);
            const int run = order[i].first;
            QCOMPARE(end.install, installs[run]);
            QCOMPARE(end.failed, installs[run] ? QStringList{runs[run].blockedFile} : QStringList());
            QCOMPARE(end.stored.contains(runs[run].file), installs[run]);
            QCOMPARE(end.otherStillGoes, order[i].second);
        }
    }
};

QUILLARY_TEST_MAIN(TestFonts)
#include "tst_fonts.moc"
