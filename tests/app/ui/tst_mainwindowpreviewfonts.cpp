#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/collection/sfntfamilynames.h"
#include "app/ui/fontpreview.h"
#include "app/ui/fontpreviewstack.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/startup.h"
#include "testsandbox.h"
#include "widgets/label.h"
#include "windowdriver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainterPath>
#include <QPushButton>
#include <QRawFont>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <tuple>

using Zeta::Label;

namespace {
// WenQuanYi Micro Hei: a collection of two faces, the proportional "WenQuanYi
// Micro Hei" first and "WenQuanYi Micro Hei Mono".
const QString wqyFile = QStringLiteral("wqy-microhei.ttc");
} // namespace
using Quillary::MainWindow;

// What the window's thread draws for a preview of a family that a folder's
// font file shares with an installed font (or with the window's own text):
// the folder's file, whatever the window showed before; and the installed
// file in the installed fonts' view.
class TestMainWindowPreviewFonts : public QObject
{
    Q_OBJECT

private:
    Quillary::ModelSet *models = nullptr;
    QString installedDejaVu;
    QString windowFamilyFile;
    QHash<QString, QString> impostors; // folder name -> its font file (a regular)
    QHash<QString, QString> bolds; // folder name -> its bold of the same family
    QFont startFont;
    QMetaObject::Connection openOnArrival;

    static QString folderPath(const QString &name)
    {
        return QuillaryTest::Sandbox::path(QStringLiteral("shown/") + name);
    }

    // A font file named as `family` with the outlines of a Debian font, in a
    // folder of its own; `salt` bytes after its tables make its bytes its own.
    QString makeImpostor(const QString &folder, const QString &outlines, const QString &family, int salt)
    {
        QFile source(QuillaryTest::debianFont(outlines));
        if (!source.open(QIODevice::ReadOnly))
            return QString();
        QByteArray renamed = Quillary::SfntFamilyNames::renamed(source.readAll(), family, family);
        if (renamed.isEmpty())
            return QString();
        renamed.append(QByteArray(salt, '\0'));
        QDir().mkpath(folderPath(folder));
        const QString path = folderPath(folder) + QStringLiteral("/impostor.ttf");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(renamed) != renamed.size())
            return QString();
        impostors.insert(folder, path);
        return path;
    }

    // A copy of a Debian font file in the folder, under that name, with
    // `salt` bytes after its tables.
    static QString makeCopy(const QString &folder, const QString &font, const QString &name, int salt)
    {
        QFile source(QuillaryTest::debianFont(font));
        if (!source.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = source.readAll() + QByteArray(salt, '\0');
        QDir().mkpath(folderPath(folder));
        const QString path = folderPath(folder) + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    static QString sample() { return QStringLiteral("Hamburgefonstiv gQ"); }

    // The advances of the sample and the outline of its "g" as a raw font draws them.
    static QPair<QList<QPointF>, QPainterPath> drawing(const QRawFont &raw)
    {
        const QList<quint32> glyphs = raw.glyphIndexesForString(sample());
        return {raw.advancesForGlyphIndexes(glyphs), raw.pathForGlyph(raw.glyphIndexesForString(QStringLiteral("g")).value(0))};
    }

    // As the window's thread draws the font.
    static QPair<QList<QPointF>, QPainterPath> drawnWith(QFont font)
    {
        font.setPixelSize(40);
        return drawing(QRawFont::fromFont(font));
    }

    // As the file alone draws.
    static QPair<QList<QPointF>, QPainterPath> drawnFrom(const QString &file)
    {
        return drawing(QRawFont(file, 40));
    }

    static Quillary::FontPreviewStack *previewOf(MainWindow &window, const QString &family)
    {
        for (Quillary::FontPreviewStack *stack : std::as_const(window.previews)) {
            if (stack->family() == family)
                return stack;
        }
        return nullptr;
    }

    // The font of the preview's first character.
    static QFont previewTextFont(Quillary::FontPreviewStack *stack)
    {
        QTextCursor cursor(stack->editor()->document());
        cursor.movePosition(QTextCursor::NextCharacter);
        return cursor.charFormat().font();
    }

    void showInstalled(MainWindow &window)
    {
        window.fontCollection->setCurrentIndex(0);
        emit window.fontCollection->activated(0);
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        QCOMPARE(models->fonts->source(), Quillary::Fonts::SourceInstalled);
    }

    // The family's preview, its inline preview and the window's own text
    // against the files they must draw.
    void checkDrawing(MainWindow &window, const QString &family, const QString &file, const QString &step,
                      const QString &shownFolder)
    {
        // A box opened while the folder loaded stays: a click would close it.
        if (!previewOf(window, family))
            QuillaryTest::checkFamily(window, family);
        Quillary::FontPreviewStack *stack = previewOf(window, family);
        QVERIFY2(stack, qPrintable(step));
        // The caption shows the file's own family.
        QCOMPARE(stack->familyLabel->text(), family);
        const auto expected = drawnFrom(file);
        QVERIFY(!expected.first.isEmpty() && !expected.second.isEmpty());
        const auto preview = drawnWith(previewTextFont(stack));
        QVERIFY2(preview.first == expected.first, qPrintable(step + QStringLiteral(": the preview's advances")));
        QVERIFY2(preview.second == expected.second, qPrintable(step + QStringLiteral(": the preview's outline")));
        const auto inlinePreview = drawnWith(models->fonts->previewFont(family));
        QVERIFY2(inlinePreview == expected, qPrintable(step + QStringLiteral(": the inline preview")));
        // The folder's bold, where it has one: the preview's text in bold.
        const QString bold = bolds.value(shownFolder);
        if (!bold.isEmpty()) {
            const auto expectedBold = drawnFrom(bold);
            QVERIFY(expectedBold != expected);
            QFont boldText = previewTextFont(stack);
            boldText.setWeight(QFont::Bold);
            QVERIFY2(drawnWith(boldText) == expectedBold, qPrintable(step + QStringLiteral(": the preview in bold")));
            QFont boldInline = models->fonts->previewFont(family);
            boldInline.setWeight(QFont::Bold);
            QVERIFY2(drawnWith(boldInline) == expectedBold,
                     qPrintable(step + QStringLiteral(": the inline preview in bold")));
        }
        // The window's own text keeps its font.
        QVERIFY2(drawnWith(window.font()) == drawnFrom(windowFamilyFile), qPrintable(step + QStringLiteral(": the window's text")));
        window.clearFontSelectionButton->click();
        QVERIFY(window.previews.isEmpty());
    }

private slots:
    void initTestCase()
    {
        QFile::remove(QuillaryTest::Sandbox::appDataFile(QStringLiteral("quillary.ini")));
        installedDejaVu = QuillaryTest::Sandbox::systemFontsDir() + QStringLiteral("/DejaVuSans.ttf");
        QVERIFY(QFile::exists(installedDejaVu));
        // The window's own text: a family the database knows from a file of
        // its own, which no test font is.
        windowFamilyFile = QuillaryTest::debianFont(QStringLiteral("LiberationSans-Regular.ttf"));
        QVERIFY(QFontDatabase::addApplicationFont(windowFamilyFile) >= 0);
        startFont = QApplication::font();
        QFont windowFont(QStringLiteral("Liberation Sans"));
        windowFont.setPointSizeF(startFont.pointSizeF());
        QApplication::setFont(windowFont);

        const QString dejaVu = QStringLiteral("DejaVu Sans");
        const QString serif = QStringLiteral("LiberationSerif-Regular.ttf");
        QVERIFY(!makeImpostor(QStringLiteral("first"), serif, dejaVu, 0).isEmpty());
        QVERIFY(!makeImpostor(QStringLiteral("after-installed"), serif, dejaVu, 4).isEmpty());
        QVERIFY(!makeImpostor(QStringLiteral("window-family"), serif, QStringLiteral("Liberation Sans"), 8).isEmpty());
        QVERIFY(!makeImpostor(QStringLiteral("again"), serif, dejaVu, 12).isEmpty());
        QVERIFY(!makeImpostor(QStringLiteral("between"), QStringLiteral("LiberationMono-Regular.ttf"), dejaVu, 16).isEmpty());
        // A collection whose first family is installed (main() below) with
        // other bytes: 16 more at its end.
        // Folder, file name, Debian font, bytes after its tables; a bold
        // of the folder's family after its regular.
        const QList<std::tuple<QString, QString, QString, int>> copies{
            // A collection whose first family is installed (main() below)
            // with other bytes: 16 more at its end.
            {"collection", "wqy-microhei.ttc", wqyFile, 16},
            // A regular of an installed family with other bytes, then a
            // folder with the same regular and a new bold, listed first.
            {"regular", "b-regular.ttf", "DejaVuSans.ttf", 24},
            {"regular-bold", "b-regular.ttf", "DejaVuSans.ttf", 24},
            {"regular-bold", "a-bold.ttf", "DejaVuSans-Bold.ttf", 0},
            // That bold alone: the regular kept from the folder before
            // draws in none of its styles.
            {"bold-only", "a-bold.ttf", "DejaVuSans-Bold.ttf", 0},
            // The installed regular's bytes, drawn as they are until a later
            // bold of its family takes a name of its own.
            {"box", "a-regular.ttf", "DejaVuSans.ttf", 0},
            {"box", "b-bold.ttf", "DejaVuSans-Bold.ttf", 28},
        };
        for (const auto &[folder, name, font, salt] : copies) {
            const QString path = makeCopy(folder, font, name, salt);
            QVERIFY2(!path.isEmpty(), qPrintable(name));
            (impostors.contains(folder) ? bolds : impostors).insert(folder, path);
        }
        // The family the labels name, which the database lists nowhere.
        QVERIFY(!QFontDatabase::families().contains(Label::fontFamily()));
        QVERIFY(!makeImpostor(QStringLiteral("label-family"), serif, Label::fontFamily(), 20).isEmpty());
        {
            Quillary::Settings settings;
            QStringList folders;
            for (const QString &name : folderNames())
                folders << folderPath(name);
            settings.setFontPaths(folders);
            settings.setDonated(true);
        }
        delete Quillary::Startup::prepare();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList folderNames() const
    {
        QStringList names = impostors.keys();
        for (const QString &name : bolds.keys()) {
            if (!names.contains(name))
                names << name;
        }
        return names;
    }

    void cleanupTestCase()
    {
        QApplication::setFont(startFont);
    }

    void previewsDrawTheFilesOfTheirCollection_data()
    {
        QTest::addColumn<QStringList>("steps");
        // Each step shows a folder (its name) or the installed fonts; each
        // "check:" checks a family's preview there against a file.
        const QString installed = QStringLiteral("installed");
        QTest::newRow("the folder first") << QStringList{"first", "check:DejaVu Sans", "installed", "check:DejaVu Sans"};
        QTest::newRow("after the installed previews")
            << QStringList{"installed", "check:DejaVu Sans", "after-installed", "check:DejaVu Sans", "installed",
                           "check:DejaVu Sans"};
        QTest::newRow("a font of the window's family")
            << QStringList{"window-family", "check:Liberation Sans", "installed", "check:DejaVu Sans"};
        // "labels": the labels' text keeps the font it has without the folder.
        QTest::newRow("a font of the labels' family")
            << QStringList{"label-family", "check:Arial", "labels", "installed", "check:DejaVu Sans"};
        // Every face of a collection draws under a family that selects it:
        // the row's family draws the first face, not the last one.
        QTest::newRow("a collection whose first family is installed with other bytes")
            << QStringList{"collection", "check:WenQuanYi Micro Hei", "installed", "check:DejaVu Sans"};
        // The regular kept from the first folder draws with the second
        // folder's bold under one name.
        QTest::newRow("a regular shown by one folder, then a folder with that regular and a new bold")
            << QStringList{"regular", "check:DejaVu Sans", "regular-bold", "check:DejaVu Sans", "installed",
                           "check:DejaVu Sans"};
        QTest::newRow("a folder with a regular and a bold, then that regular alone")
            << QStringList{"regular-bold", "check:DejaVu Sans", "regular", "check:DejaVu Sans"};
        QTest::newRow("a folder with that bold alone after them")
            << QStringList{"regular", "check:DejaVu Sans", "regular-bold", "check:DejaVu Sans", "bold-only",
                           "check:DejaVu Sans"};
        // "open:" opens the family's box as soon as its row comes in the next
        // folder's load, before the family's later files.
        QTest::newRow("a box open while a later file of its family arrives")
            << QStringList{"open:DejaVu Sans", "box", "check:DejaVu Sans", "installed", "check:DejaVu Sans"};
        QTest::newRow("the folder again after another folder")
            << QStringList{"again", "check:DejaVu Sans", "between", "check:DejaVu Sans", "again", "check:DejaVu Sans",
                           "installed", "check:DejaVu Sans"};
    }

    void previewsDrawTheFilesOfTheirCollection()
    {
        QFETCH(QStringList, steps);
        models = new Quillary::ModelSet;
        const auto dropModels = qScopeGuard([this] {
            QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
            delete models;
            models = nullptr;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        auto window = std::make_unique<MainWindow>(models);
        window->activateWindow();
        QString shown = QStringLiteral("installed");
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(QLatin1String("open:"))) {
                const QString family = step.mid(5);
                Quillary::Fonts *fonts = models->fonts;
                const auto open = [this, fonts, family](const QModelIndex &, int first, int last) {
                    for (int row = first; row <= last; ++row) {
                        if (fonts->families().value(row) == family) {
                            QVERIFY(fonts->loading());
                            fonts->selectRow(row);
                            disconnect(openOnArrival);
                        }
                    }
                };
                openOnArrival = connect(fonts, &Quillary::Fonts::rowsInserted, this, open);
            } else if (step.startsWith(QLatin1String("check:"))) {
                const QString family = step.mid(6);
                const QString file = shown == QLatin1String("installed") ? installedDejaVu : impostors.value(shown);
                checkDrawing(*window, family, file, shown + QLatin1Char(' ') + step, shown);
            } else if (step == QLatin1String("labels")) {
                QVERIFY(!QFontDatabase::families().contains(Label::fontFamily()));
                // A size no text drew before: the font is looked up now.
                QFont labelFont(Label::fontFamily(), 12, QFont::Bold);
                labelFont.setPixelSize(41);
                QVERIFY(QRawFont::fromFont(labelFont).familyName() != Label::fontFamily());
            } else if (step == QLatin1String("installed")) {
                showInstalled(*window);
            } else {
                QuillaryTest::showFolder(*window, models, folderPath(step));
            }
            if (QTest::currentTestFailed())
                return;
            if (step == QLatin1String("box"))
                QVERIFY2(!openOnArrival, "the box was not opened while the folder loaded");
            if (!step.startsWith(QLatin1String("check:")) && !step.startsWith(QLatin1String("open:")))
                shown = step;
            // What the window shows, drawn as the user sees it.
            QTest::qWait(20);
        }
    }
};

int main(int argc, char *argv[])
{
    QuillaryTest::Sandbox::prepare();
    // An installed collection, in the sandbox's installed fonts before
    // fontconfig reads them.
    if (QuillaryTest::copyInto(QuillaryTest::debianFont(wqyFile), QuillaryTest::Sandbox::systemFontsDir()).isEmpty())
        return 1;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindowPreviewFonts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindowpreviewfonts.moc"
