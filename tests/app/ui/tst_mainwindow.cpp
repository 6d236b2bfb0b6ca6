#include "app/collection/filesteps.h"
#include "app/collection/folders.h"
#include "app/collection/folderselectionmodel.h"
#include "app/collection/fontfilter.h"
#include "app/collection/fonts.h"
#include "app/collection/settings.h"
#include "app/ui/about.h"
#include "app/ui/fontpreview.h"
#include "app/ui/fontpreviewbar.h"
#include "app/ui/fontpreviewcontainer.h"
#include "app/ui/fontpreviewstack.h"
#include "app/ui/fontsview.h"
#include "app/ui/mainwindow.h"
#include "app/ui/modelset.h"
#include "app/ui/settingsdialog.h"
#include "app/ui/startup.h"
#include "core/findfiles.h"
#include "heldstep.h"
#include "modalanswer.h"
#include "testsandbox.h"
#include "urlcatcher.h"
#include "windowdriver.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStorageInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

using Quillary::MainWindow;
using QuillaryTest::runAfterYes;
using Quillary::Settings;

namespace {

// Counts the resize events that reach preview boxes.
class PreviewResizes : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && qobject_cast<Quillary::FontPreviewStack *>(watched))
            ++count;
        return false;
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    Quillary::ModelSet *models = nullptr;
    QuillaryTest::UrlCatcher catcher;
    QString fontFolder;
    QString backupFolder;

    static QString programFile(const QString &name)
    {
        return QuillaryTest::Sandbox::appDataFile(name);
    }

    static void removeProgramFiles()
    {
        for (const char *name : {"quillary.ini", "quillary.log", "quillary.sqlite3"})
            QFile::remove(programFile(QString::fromLatin1(name)));
    }

    std::unique_ptr<MainWindow> openWindow()
    {
        auto window = std::make_unique<MainWindow>(models);
        window->activateWindow();
        return window;
    }

    // Shows the test's font folder as the user does: picking its chooser row.
    void showFontFolder(MainWindow &window)
    {
        QuillaryTest::showFolder(window, models, fontFolder);
        QCOMPARE(models->fonts->source(), Quillary::Fonts::SourceFolder);
        QCOMPARE(window.currentCollection, models->folderSelection->rowForFolder(fontFolder));
    }

    // Checks the family's box in the font list, as a click on it does.
    static void check(MainWindow &window, const QString &family)
    {
        QuillaryTest::checkFamily(window, family);
    }

    // Checks the family and puts the focus into its new preview; null when
    // the preview did not take the focus.
    static Quillary::FontPreview *focusNewPreview(MainWindow &window, const QString &family)
    {
        check(window, family);
        if (window.previews.isEmpty() || !QTest::qWaitForWindowActive(&window))
            return nullptr;
        Quillary::FontPreview *editor = window.previews.last()->editor();
        editor->setFocus();
        return QTest::qWaitFor([editor] { return editor->hasFocus(); }) ? editor : nullptr;
    }

    // Highlights the family's row in the font list, as a click on its name does.
    static void highlight(MainWindow &window, const QString &family)
    {
        QAbstractItemModel *model = window.fontsView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::UserRole).toString() == family) {
                window.fontsView->selectRow(row);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no row for %1").arg(family)));
    }

    // The count that the folder editor shows for the folder, or -1 when the
    // folder is not listed.
    static int shownFontCount(const MainWindow &window, const QString &folder)
    {
        const QAbstractItemModel *model = window.foldersView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 1).data().toString() == QDir::toNativeSeparators(folder))
                return model->index(row, 0).data().toInt();
        }
        return -1;
    }

    // Selects the folder's row in the folder editor and clicks the remove button.
    static void removeInFolderEditor(MainWindow &window, const QString &folder)
    {
        window.showEditFoldersDialog->setChecked(true);
        const QAbstractItemModel *model = window.foldersView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 1).data().toString() == QDir::toNativeSeparators(folder)) {
                window.foldersView->selectRow(row);
                window.removeFolderButton->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no row for %1").arg(folder)));
    }

    // With no collection shown, nothing that belongs to a selection is offered
    // and the chooser names no collection.
    static void verifyNothingShown(const MainWindow &window)
    {
        QCOMPARE(window.models->fonts->source(), Quillary::Fonts::SourceNone);
        QCOMPARE(window.fontsView->model()->rowCount(), 0);
        QVERIFY(window.previews.isEmpty());
        QVERIFY(window.installSelectionButton->isHidden());
        QVERIFY(window.uninstallSelectionButton->isHidden());
        QVERIFY(window.clearFontSelectionButton->isHidden());
        QVERIFY(window.showSelectedFontsCheckbox->isHidden());
        QCOMPARE(window.showSelectedFontsCheckbox->text(), QStringLiteral("Show only 0 selected fonts"));
        QVERIFY(window.textEditingControls->isHidden());
        QVERIFY(window.selectAllFontsButton->isHidden());
        QCOMPARE(window.fontsView->stateMessage(),
                 QStringLiteral("No font collection selected. Select one from the list above."));
        QCOMPARE(window.fontCollection->currentIndex(), -1);
        QCOMPARE(window.fontCollection->currentText(), QString());
        QCOMPARE(window.currentCollection, -1);
    }

    // Shows a folder of 60 Noto families (at least 50 after the list merges
    // some), copied into the sandbox once.
    void showManyFamilies(MainWindow &window)
    {
        const QString many = QuillaryTest::Sandbox::path(QStringLiteral("many-families"));
        QVERIFY(QDir().mkpath(many));
        const QDir noto(QStringLiteral("/usr/share/fonts/truetype/noto"));
        const QStringList regular = noto.entryList({QStringLiteral("*-Regular.ttf")}, QDir::Files);
        QVERIFY2(regular.size() >= 60, "fonts-noto-core is not installed");
        for (const QString &name : regular.mid(0, 60)) {
            if (!QFile::exists(QDir(many).filePath(name)))
                QVERIFY(!QuillaryTest::copyInto(noto.filePath(name), many).isEmpty());
        }
        models->folders->addFolder(many);
        QuillaryTest::showFolder(window, models, many);
        QVERIFY(models->fonts->rowCount() >= 50);
    }

    // Select all with previews fills its boxes a slice at a time: waits
    // until every box shows.
    static bool previewsFilled(const MainWindow &window)
    {
        return QTest::qWaitFor([&window] {
            return std::all_of(window.previews.cbegin(), window.previews.cend(),
                               [](const QWidget *box) { return box->isVisible(); });
        }, 20000);
    }

    static QStringList previewFamilies(const MainWindow &window)
    {
        QStringList families;
        for (Quillary::FontPreviewStack *stack : window.previews)
            families << stack->family();
        return families;
    }

    // The point size the user sees at the position: the character's own size,
    // or the document's default size.
    static qreal pointSizeAt(Quillary::FontPreview *editor, int position)
    {
        QTextCursor cursor(editor->document());
        cursor.setPosition(position);
        const qreal size = cursor.charFormat().fontPointSize();
        return size > 0 ? size : editor->document()->defaultFont().pointSizeF();
    }

    static void selectRange(Quillary::FontPreview *editor, int from, int to)
    {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }

    static void turnWheel(Quillary::FontPreview *editor, int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(5, 5);
        QWheelEvent event(at, editor->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(editor->viewport(), &event);
    }

    // Types a size into the size box and presses Return.
    static void typeSize(MainWindow &window, const QString &size)
    {
        window.fontSize->setFocus();
        window.fontSize->lineEdit()->selectAll();
        QTest::keyClicks(window.fontSize->lineEdit(), size);
        QTest::keyClick(window.fontSize->lineEdit(), Qt::Key_Return);
    }

    // Picks a size from the size box's list.
    static void pickSize(MainWindow &window, const QString &size)
    {
        QComboBox *box = window.fontSize;
        box->showPopup();
        QAbstractItemView *list = box->view();
        QTRY_VERIFY(list->isVisible());
        list->setCurrentIndex(box->model()->index(box->findText(size), 0));
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
    }

private slots:
    void initTestCase()
    {
        removeProgramFiles();

        fontFolder = QuillaryTest::Sandbox::path(QStringLiteral("fonts-to-show"));
        backupFolder = QuillaryTest::Sandbox::path(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(fontFolder));
        for (const char *name : {"DejaVuSerif.ttf", "LiberationSans-Regular.ttf", "LiberationMono-Regular.ttf"}) {
            const QString font = QuillaryTest::debianFont(QString::fromLatin1(name));
            QVERIFY2(!font.isEmpty(), name);
            QVERIFY(!QuillaryTest::copyInto(font, fontFolder).isEmpty());
        }
        // The log, the database and the tag engine open once per program; each
        // test builds its own models over them.
        delete Quillary::Startup::prepare();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every test starts from the same settings, no installed fonts, no saved
    // layout and a fresh model set, whatever the test before it left behind.
    void init()
    {
        QFile::remove(programFile(QStringLiteral("quillary.ini")));
        QVERIFY(!QFile::exists(programFile(QStringLiteral("quillary.ini"))));
        QFile::remove(programFile(QStringLiteral("quillary.state")));
        QDir userFonts(QuillaryTest::Sandbox::userFontsDir());
        for (const QString &file : userFonts.entryList(QDir::Files))
            QVERIFY(userFonts.remove(file));
        {
            Settings settings;
            settings.setFontPaths({fontFolder});
            settings.setFontBackupFolder(backupFolder);
            settings.setDonated(true);
            settings.setPreviewHighlighted(true);
        }
        catcher.urls.clear();
        models = new Quillary::ModelSet;
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        QCOMPARE(models->fonts->source(), Quillary::Fonts::SourceInstalled);
    }

    void cleanup()
    {
        if (!models)
            return;
        // A load still running when a test failed ends before its model goes.
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        delete models;
        models = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase()
    {
        removeProgramFiles();
    }

    void startsAskingForDonationAndClosesSavingItsState()
    {
        Settings().setDonated(false);
        QuillaryTest::ModalAnswer answer([](QWidget *modal) {
            auto *about = qobject_cast<Quillary::About *>(modal);
            if (about)
                about->alreadyDonatedButton->click();
            return about != nullptr;
        });
        auto window = openWindow();
        QVERIFY(answer.answered());
        QCOMPARE(answer.windowTitle(), QStringLiteral("About Quillary"));
        QVERIFY(window->isVisible());
        QVERIFY(!window->donateButton->isVisible());
        QVERIFY(catcher.urls.isEmpty());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quillary - 1.5"));
        QCOMPARE(window->fontCollection->currentText(), QStringLiteral("Installed fonts"));
        QCOMPARE(window->fontCollection->count(), 3);

        // The log names the system font folders.
        QFile log(programFile(QStringLiteral("quillary.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        QVERIFY(logText.contains(QStringLiteral("System font paths:\n%1\n").arg(QuillaryTest::Sandbox::userFontsDir())));

        // Closing stores the settings and the layout in the data folder, not in
        // the working folder.
        QFile::remove(programFile(QStringLiteral("quillary.state")));
        window->close();
        QVERIFY(Settings().donated());
        QCOMPARE(Settings().fontPaths(), QStringList{fontFolder});
        QVERIFY(QFileInfo(programFile(QStringLiteral("quillary.state"))).size() > 0);
        QVERIFY(QDir::current().absolutePath().startsWith(QuillaryTest::Sandbox::root()));
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("quillary.state"))));
    }

    void donateOpensThePage()
    {
        auto window = openWindow();
        QVERIFY(!window->donateButton->isVisible());
        Settings().setDonated(false);
        window->settings->sync();
        QuillaryTest::ModalAnswer answer([](QWidget *modal) {
            auto *about = qobject_cast<Quillary::About *>(modal);
            if (about)
                about->donateButton->click();
            return about != nullptr;
        });
        window->aboutButton->click();
        QVERIFY(answer.answered());
        QCOMPARE(catcher.urls, QList<QUrl>{Quillary::About::webPage()});
        QVERIFY(window->settings->donated());
        QVERIFY(!window->donateButton->isVisible());
    }

    void previewsFollowTheSelectionAndSyncTheirContent()
    {
        auto window = openWindow();
        showFontFolder(*window);
        QCOMPARE(window->fontsView->model()->rowCount(), 3);
        QCOMPARE(window->selectAllFontsButton->text(), QStringLiteral("Select all 3"));
        QVERIFY(!window->textEditingControls->isVisible());
        QVERIFY(window->progressBar->isHidden());

        QSignalSpy added(window.get(), &MainWindow::fontPreviewAdded);
        check(*window, QStringLiteral("Liberation Sans"));
        QCOMPARE(previewFamilies(*window), QStringList{QStringLiteral("Liberation Sans")});
        QCOMPARE(added.count(), 1);
        QVERIFY(window->textEditingControls->isVisible());
        QCOMPARE(window->showSelectedFontsCheckbox->text(), QStringLiteral("Show only 1 selected font"));
        QVERIFY(window->clearFontSelectionButton->isVisible());
        QVERIFY(window->installSelectionButton->isVisible());
        Quillary::FontPreview *first = window->previews.at(0)->editor();
        QVERIFY(first->toPlainText().startsWith(QStringLiteral("This text remains in sync")));
        // At the size the size box shows.
        QTextCursor start(first->document());
        start.setPosition(2);
        QCOMPARE(start.charFormat().fontPointSize(), qreal(window->fontSize->currentText().toInt()));
        QCOMPARE(window->fontSize->currentText(), QString::number(window->settings->defaultSize()));

        // The second preview copies the first one's current content.
        first->setText(QStringLiteral("Quick brown fox"));
        check(*window, QStringLiteral("DejaVu Serif"));
        check(*window, QStringLiteral("Liberation Mono"));
        QCOMPARE(previewFamilies(*window), (QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Serif"),
                                                        QStringLiteral("Liberation Mono")}));
        QCOMPARE(window->showSelectedFontsCheckbox->text(), QStringLiteral("Show only 3 selected fonts"));
        Quillary::FontPreview *second = window->previews.at(1)->editor();
        Quillary::FontPreview *third = window->previews.at(2)->editor();
        QCOMPARE(second->toPlainText(), QStringLiteral("Quick brown fox"));
        QCOMPARE(second->family(), QStringLiteral("DejaVu Serif"));

        // Typing into a synced preview reaches every other synced preview;
        // the third one's sync is off, so it neither receives nor sends.
        window->previews.at(2)->container->bar->syncButton->click();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        first->setFocus();
        first->moveCursor(QTextCursor::End);
        QTest::keyClicks(first, QStringLiteral(" jumps"));
        QCOMPARE(second->toPlainText(), QStringLiteral("Quick brown fox jumps"));
        QCOMPARE(third->toPlainText(), QStringLiteral("Quick brown fox"));
        QVERIFY(window->saveDefaultContentButton->isVisible());
        third->setFocus();
        QTest::keyClicks(third, QStringLiteral("x"));
        QCOMPARE(first->toPlainText(), QStringLiteral("Quick brown fox jumps"));

        // A paste reaches the synced previews; typing goes on after it.
        first->setFocus();
        first->moveCursor(QTextCursor::End);
        QGuiApplication::clipboard()->setText(QStringLiteral(" over"));
        QTest::keyClick(first, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(first, QStringLiteral(" it"));
        QCOMPARE(second->toPlainText(), QStringLiteral("Quick brown fox jumps over it"));

        // Bold applies to the preview that had the focus last, even after the
        // focus went to the list, and reaches the synced previews.
        first->setFocus();
        first->selectAll();
        window->fontsView->setFocus();
        window->boldSetting->click();
        QTextCursor cursor(second->document());
        cursor.setPosition(2);
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(cursor.charFormat().fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});

        // Closing the second preview unselects its family; the order stays.
        window->previews.at(1)->container->bar->closeButton->click();
        QCOMPARE(previewFamilies(*window), (QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Mono")}));
        QCOMPARE(models->fonts->selectedFamilies(), (QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Mono")}));

        // Saving the default content stores the first preview's document.
        window->saveDefaultContentButton->click();
        QVERIFY(!window->saveDefaultContentButton->isVisible());
        QTextDocument saved;
        saved.setHtml(window->settings->defaultText());
        QCOMPARE(saved.toPlainText(), QStringLiteral("Quick brown fox jumps over it"));

        QSignalSpy lastRemoved(window.get(), &MainWindow::lastFontPreviewRemoved);
        window->clearFontSelectionButton->click();
        QVERIFY(window->previews.isEmpty());
        QCOMPARE(lastRemoved.count(), 1);
        QVERIFY(models->fonts->selectedFamilies().isEmpty());
        QVERIFY(!window->textEditingControls->isVisible());
        QVERIFY(!window->clearFontSelectionButton->isVisible());
    }

    void sizeBoxAppliesToTheFocusedPreview()
    {
        auto window = openWindow();
        showFontFolder(*window);
        check(*window, QStringLiteral("DejaVu Serif"));
        check(*window, QStringLiteral("Liberation Sans"));
        Quillary::FontPreview *first = window->previews.at(0)->editor();
        Quillary::FontPreview *second = window->previews.at(1)->editor();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        first->setFocus();
        first->setText(QStringLiteral("sized"));
        first->selectAll();

        // Picking an entry of the list applies its size, also to the synced preview.
        pickSize(*window, QStringLiteral("24"));
        for (Quillary::FontPreview *editor : {first, second}) {
            QTextCursor cursor(editor->document());
            cursor.setPosition(2);
            QCOMPARE(cursor.charFormat().fontPointSize(), 24.0);
        }

        // The editors' selection only sets the box's text.
        QTextCursor cursor = first->textCursor();
        cursor.setPosition(1);
        cursor.setPosition(3, QTextCursor::KeepAnchor);
        first->setTextCursor(cursor);
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("24"));
        QCOMPARE(window->fontSize->currentIndex(), window->fontSize->findText(QStringLiteral("24")));

        // A typed text that is no number takes the characters' own size away.
        first->selectAll();
        window->fontSize->setFocus();
        window->fontSize->lineEdit()->selectAll();
        QTest::keyClicks(window->fontSize->lineEdit(), QStringLiteral("big"));
        QTest::keyClick(window->fontSize->lineEdit(), Qt::Key_Return);
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("big"));
        QTextCursor check(first->document());
        check.setPosition(2);
        QVERIFY(!check.charFormat().hasProperty(QTextFormat::FontPointSize));
    }

    void temporaryPreviewOfTheHighlightedFamily()
    {
        auto window = openWindow();
        showFontFolder(*window);
        highlight(*window, QStringLiteral("DejaVu Serif"));
        QCOMPARE(previewFamilies(*window), QStringList{QStringLiteral("DejaVu Serif")});
        QVERIFY(window->temporaryView);

        // Another unselected family re-uses it.
        highlight(*window, QStringLiteral("Liberation Mono"));
        QCOMPARE(previewFamilies(*window), QStringList{QStringLiteral("Liberation Mono")});

        // Selecting another family keeps the temporary preview last.
        check(*window, QStringLiteral("Liberation Sans"));
        QCOMPARE(previewFamilies(*window), (QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Mono")}));

        // Selecting the highlighted family makes its preview permanent.
        QSignalSpy added(window.get(), &MainWindow::fontPreviewAdded);
        Quillary::FontPreviewStack *temporary = window->temporaryView;
        check(*window, QStringLiteral("Liberation Mono"));
        QCOMPARE(added.count(), 0);
        QVERIFY(!window->temporaryView);
        QCOMPARE(window->previews.last(), temporary);

        // Turning the option off in the settings dialog drops a temporary preview.
        highlight(*window, QStringLiteral("DejaVu Serif"));
        QCOMPARE(window->previews.size(), 3);
        QuillaryTest::ModalAnswer answer([](QWidget *modal) {
            auto *dialog = qobject_cast<Quillary::SettingsDialog *>(modal);
            if (!dialog)
                return false;
            dialog->previewHighlightedCheckBox->setChecked(false);
            dialog->confirmationBox->button(QDialogButtonBox::Ok)->click();
            return true;
        });
        window->settingsButton->click();
        QVERIFY(answer.answered());
        QCOMPARE(previewFamilies(*window), (QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Mono")}));
        QVERIFY(!window->temporaryView);
        highlight(*window, QStringLiteral("DejaVu Serif"));
        QCOMPARE(window->previews.size(), 2);
    }

    void installAndUninstallAfterConfirmation()
    {
        const QString installed = QDir(QuillaryTest::Sandbox::userFontsDir()).filePath(QStringLiteral("LiberationMono-Regular.ttf"));
        QVERIFY(!QFile::exists(installed));
        auto window = openWindow();
        showFontFolder(*window);
        check(*window, QStringLiteral("Liberation Mono"));
        QVERIFY(window->installSelectionButton->isVisible());
        QVERIFY(!window->uninstallSelectionButton->isVisible());

        // No: nothing happens.
        QString question;
        {
            QuillaryTest::ModalAnswer no(QuillaryTest::pressButton(QMessageBox::No, &question));
            window->installSelectionButton->click();
            QVERIFY(no.answered());
        }
        QCOMPARE(question, QStringLiteral("Install selected fonts ?"));
        QVERIFY(window->installSelectionButton->isEnabled());
        QVERIFY(!QFile::exists(installed));

        // Yes: the family's file goes into the fonts folder in the background.
        QSignalSpy installedSignal(models->fonts, &Quillary::Fonts::fontsInstalled);
        {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
            window->installSelectionButton->click();
            QVERIFY(yes.answered());
        }
        QVERIFY(!window->installSelectionButton->isEnabled());
        QVERIFY(window->cancelButton->isVisible());
        QVERIFY(installedSignal.wait(20000));
        QVERIFY(QFile::exists(installed));
        QVERIFY(window->installSelectionButton->isEnabled());
        QVERIFY(!window->cancelButton->isVisible());
        QVERIFY(window->uninstallSelectionButton->isVisible());

        // Uninstalling keeps a backup and removes every preview.
        QSignalSpy uninstalledSignal(models->fonts, &Quillary::Fonts::fontsUninstalled);
        {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes, &question));
            window->uninstallSelectionButton->click();
            QVERIFY(yes.answered());
        }
        QCOMPARE(question, QStringLiteral("Uninstall selected fonts ?"));
        QVERIFY(uninstalledSignal.wait(20000));
        QVERIFY(!QFile::exists(installed));
        QVERIFY(QFile::exists(QDir(backupFolder).filePath(QStringLiteral("LiberationMono-Regular.ttf"))));
        QVERIFY(window->previews.isEmpty());
        // The reloaded collection has no selection, and no control counts one.
        QVERIFY(models->fonts->selectedFamilies().isEmpty());
        QVERIFY(window->showSelectedFontsCheckbox->isHidden());
        QVERIFY(window->clearFontSelectionButton->isHidden());
        QVERIFY(window->uninstallSelectionButton->isHidden());
        QVERIFY(window->installSelectionButton->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    void changingTheCollectionDropsTheSelectionControls()
    {
        auto window = openWindow();
        showFontFolder(*window);
        check(*window, QStringLiteral("DejaVu Serif"));
        {
            QuillaryTest::ModalAnswer pick(QuillaryTest::pickMenuEntry(QStringLiteral("Select without adding to preview")));
            window->selectAllFontsButton->click();
            QVERIFY(pick.answered());
        }
        QCOMPARE(window->showSelectedFontsCheckbox->text(), QStringLiteral("Show only 3 selected fonts"));
        QVERIFY(window->installSelectionButton->isVisible());

        // The folder's list and its selection stay until the installed
        // fonts' list is read; the previews go at once.
        window->fontCollection->setCurrentIndex(0);
        emit window->fontCollection->activated(0);
        QVERIFY(window->previews.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        QCOMPARE(models->fonts->source(), Quillary::Fonts::SourceInstalled);
        QVERIFY(window->showSelectedFontsCheckbox->isHidden());
        QCOMPARE(window->showSelectedFontsCheckbox->text(), QStringLiteral("Show only 0 selected fonts"));
        QVERIFY(window->clearFontSelectionButton->isHidden());
        QVERIFY(window->installSelectionButton->isHidden());
        QVERIFY(window->uninstallSelectionButton->isHidden());
        QCOMPARE(window->fontCollection->currentText(), QStringLiteral("Installed fonts"));
    }

    // The shown folder leaves the folder list, by each command that removes
    // folders: the list, its previews, the selection's controls and the
    // chooser all show that no collection is shown.
    void shownFolderLeavingTheListClearsTheWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("remove button") << QStringLiteral("remove button");
        QTest::newRow("Remove all folders") << QStringLiteral("Remove all folders");
        QTest::newRow("Remove folders without fonts") << QStringLiteral("Remove folders without fonts");
    }

    void shownFolderLeavingTheListClearsTheWindow()
    {
        QFETCH(QString, command);
        // A folder whose fonts go away while it is shown.
        const QString emptied = QuillaryTest::Sandbox::path(QStringLiteral("emptied"));
        QDir(emptied).removeRecursively();
        QVERIFY(QDir().mkpath(emptied));
        QStringList fonts;
        for (const char *name : {"DejaVuSerif.ttf", "LiberationSans-Regular.ttf"})
            fonts << QuillaryTest::copyInto(QuillaryTest::debianFont(QString::fromLatin1(name)), emptied);
        QVERIFY(!fonts.contains(QString()));
        models->folders->addFolder(emptied);

        auto window = openWindow();
        const int row = models->folderSelection->rowForFolder(emptied);
        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        window->fontCollection->setCurrentIndex(row);
        emit window->fontCollection->activated(row);
        QVERIFY(loaded.wait(20000));
        check(*window, QStringLiteral("DejaVu Serif"));
        QCOMPARE(window->previews.size(), 1);
        QVERIFY(window->installSelectionButton->isVisible());
        QVERIFY(window->showSelectedFontsCheckbox->isVisible());
        QCOMPARE(window->selectAllFontsButton->text(), QStringLiteral("Select all 2"));
        for (const QString &font : std::as_const(fonts))
            QVERIFY(QFile::remove(font));

        if (command == QStringLiteral("remove button")) {
            removeInFolderEditor(*window, emptied);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(models->folders->folders(), QStringList{fontFolder});
        } else {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
            if (command == QStringLiteral("Remove all folders"))
                window->removeAllFoldersButton->click();
            else
                window->removeFoldersWithoutFontsButton->click();
            QVERIFY(yes.answered());
        }
        QCOMPARE(models->folders->indexOf(emptied), -1);
        verifyNothingShown(*window);
        if (QTest::currentTestFailed())
            return;

        // Choosing "Installed fonts" in the emptied chooser shows them.
        window->fontCollection->setCurrentIndex(0);
        emit window->fontCollection->activated(0);
        QVERIFY(loaded.wait(20000));
        QCOMPARE(models->fonts->source(), Quillary::Fonts::SourceInstalled);
        QCOMPARE(window->fontCollection->currentText(), QStringLiteral("Installed fonts"));
        QCOMPARE(window->currentCollection, 0);
    }

    void shownFolderRemovedWhileItLoadsStaysCleared()
    {
        auto window = openWindow();
        const int row = models->folderSelection->rowForFolder(fontFolder);
        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        window->fontCollection->setCurrentIndex(row);
        emit window->fontCollection->activated(row);
        // The load's results reach the list through the event loop, so none has
        // arrived yet when the folder goes.
        QVERIFY(models->fonts->loading());
        removeInFolderEditor(*window, fontFolder);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(models->fonts->families(), QStringList());
        verifyNothingShown(*window);
    }

    void removingAnotherFolderKeepsTheShownOne()
    {
        const QString other = QuillaryTest::Sandbox::path(QStringLiteral("listed-first"));
        QVERIFY(QDir().mkpath(other));
        models->folders->insertFolder(other);
        auto window = openWindow();
        showFontFolder(*window);
        check(*window, QStringLiteral("Liberation Sans"));
        removeInFolderEditor(*window, other);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(models->fonts->source(), Quillary::Fonts::SourceFolder);
        QCOMPARE(previewFamilies(*window), QStringList{QStringLiteral("Liberation Sans")});
        QCOMPARE(window->currentCollection, 1);
        QCOMPARE(window->fontCollection->currentIndex(), 1);
        QCOMPARE(window->fontCollection->currentText(), QDir::toNativeSeparators(fontFolder));
        QVERIFY(window->installSelectionButton->isVisible());
    }

    // A folder added during the session shows its number of fonts, however it
    // came in, and the chooser stays on the shown folder meanwhile.
    void addedFolderIsCounted_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("add button") << QStringLiteral("add button");
        QTest::newRow("Select folder...") << QStringLiteral("Select folder...");
        QTest::newRow("folder search") << QStringLiteral("folder search");
    }

    void addedFolderIsCounted()
    {
        QFETCH(QString, way);
        const QString tree = QuillaryTest::Sandbox::path(QStringLiteral("counted-") + QString(way).remove(QLatin1Char(' ')));
        const QString added = tree + QStringLiteral("/fonts");
        QVERIFY(QDir().mkpath(added));
        for (const char *name : {"DejaVuSerif.ttf", "LiberationSerif-Bold.ttf"})
            QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(QString::fromLatin1(name)), added).isEmpty());

        auto window = openWindow();
        window->showEditFoldersDialog->setChecked(true);
        QCOMPARE(shownFontCount(*window, fontFolder), 3);
        if (way == QStringLiteral("Select folder...")) {
            const int last = window->fontCollection->count() - 1;
            QuillaryTest::ModalAnswer choose(QuillaryTest::chooseFolder(added));
            window->fontCollection->setCurrentIndex(last);
            emit window->fontCollection->activated(last);
            QVERIFY(choose.answered());
            QCOMPARE(window->fontCollection->currentText(), QDir::toNativeSeparators(added));
            QCOMPARE(shownFontCount(*window, added), 2);
        } else {
            showFontFolder(*window);
            if (way == QStringLiteral("add button")) {
                QuillaryTest::ModalAnswer choose(QuillaryTest::chooseFolder(added));
                window->addFolderButton->click();
                QVERIFY(choose.answered());
                QCOMPARE(shownFontCount(*window, added), 2);
            } else {
                window->finder->setRoot(tree);
                window->startFontFolderSearchButton->click();
                QTRY_VERIFY_WITH_TIMEOUT(!window->startFontFolderSearchButton->isHidden(), 20000);
                QTRY_COMPARE(shownFontCount(*window, added), 2);
            }
            QCOMPARE(window->fontCollection->currentText(), QDir::toNativeSeparators(fontFolder));
            QCOMPARE(window->currentCollection, models->folderSelection->rowForFolder(fontFolder));
        }
        QCOMPARE(shownFontCount(*window, fontFolder), 3);
    }

    void copyCheckedFonts()
    {
        auto window = openWindow();
        showFontFolder(*window);

        // Nothing checked: an information box and no folder dialog.
        QString text;
        {
            QuillaryTest::ModalAnswer ok(QuillaryTest::pressButton(QMessageBox::Ok, &text));
            window->copySelectionAction->trigger();
            QVERIFY(ok.answered());
        }
        QCOMPARE(text, QStringLiteral("No fonts selected."));

        check(*window, QStringLiteral("DejaVu Serif"));
        // A marked family counts as checked too.
        models->fonts->markRow(models->fonts->families().indexOf(QStringLiteral("Liberation Mono")), false);
        const QString target = QuillaryTest::Sandbox::path(QStringLiteral("copies"));
        QVERIFY(QDir().mkpath(target));
        {
            QuillaryTest::ModalAnswer choose(QuillaryTest::chooseFolder(target));
            window->copySelectionAction->trigger();
            QVERIFY(choose.answered());
            QCOMPARE(choose.windowTitle(), QStringLiteral("Select folder to copy fonts to"));
        }
        QCOMPARE(QDir(target).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("DejaVuSerif.ttf"), QStringLiteral("LiberationMono-Regular.ttf")}));

        // Copy all takes every family of the collection; cancelling copies nothing.
        const QString all = QuillaryTest::Sandbox::path(QStringLiteral("all-copies"));
        QVERIFY(QDir().mkpath(all));
        {
            QuillaryTest::ModalAnswer cancel(QuillaryTest::cancelFolder());
            window->copyAllAction->trigger();
            QVERIFY(cancel.answered());
        }
        QVERIFY(QDir(all).isEmpty());
        {
            QuillaryTest::ModalAnswer choose(QuillaryTest::chooseFolder(all));
            window->copyAllAction->trigger();
            QVERIFY(choose.answered());
        }
        QCOMPARE(QDir(all).entryList(QDir::Files).size(), 3);
    }

    void folderChosenThroughTheChooserIsSavedAtOnce()
    {
        const QString other = QuillaryTest::Sandbox::path(QStringLiteral("more-fonts"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("LiberationSerif-Bold.ttf")), other).isEmpty());
        auto window = openWindow();
        const int last = window->fontCollection->count() - 1;

        // Cancelling puts the chooser back on the shown collection.
        {
            QuillaryTest::ModalAnswer cancel(QuillaryTest::cancelFolder());
            window->fontCollection->setCurrentIndex(last);
            emit window->fontCollection->activated(last);
            QVERIFY(cancel.answered());
            QCOMPARE(cancel.windowTitle(), QStringLiteral("Select folder with fonts to load"));
        }
        QCOMPARE(window->fontCollection->currentIndex(), window->currentCollection);

        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        {
            QuillaryTest::ModalAnswer choose(QuillaryTest::chooseFolder(other));
            window->fontCollection->setCurrentIndex(last);
            emit window->fontCollection->activated(last);
            QVERIFY(choose.answered());
        }
        QVERIFY(loaded.wait(20000));
        QCOMPARE(models->fonts->families(), QStringList{QStringLiteral("Liberation Serif")});
        QCOMPARE(window->currentCollection, 1);
        QCOMPARE(window->fontCollection->currentIndex(), 1);
        QCOMPARE(Settings().fontPaths(), (QStringList{other, fontFolder}));

        // The folder that was shown before moved one row down with its chooser row.
        showFontFolder(*window);
        QCOMPARE(window->currentCollection, 2);

        // Removing the shown folder leaves no collection and no previews.
        check(*window, QStringLiteral("DejaVu Serif"));
        window->showEditFoldersDialog->click();
        QCOMPARE(window->fontViewStack->currentIndex(), 1);
        const QModelIndex folderIndex = window->foldersProxy->mapFromSource(models->folders->index(1, 1));
        window->foldersView->selectRow(folderIndex.row());
        window->removeFolderButton->click();
        QCOMPARE(models->folders->folders(), QStringList{other});
        QCOMPARE(models->fonts->source(), Quillary::Fonts::SourceNone);
        QVERIFY(window->previews.isEmpty());
        QCOMPARE(window->fontsView->stateMessage(),
                 QStringLiteral("No font collection selected. Select one from the list above."));

        // Double-clicking a folder shows it and returns to the font list.
        emit window->foldersView->doubleClicked(window->foldersProxy->mapFromSource(models->folders->index(0, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        QCOMPARE(models->fonts->families(), QStringList{QStringLiteral("Liberation Serif")});
        QCOMPARE(window->fontViewStack->currentIndex(), 0);
        QVERIFY(!window->showEditFoldersDialog->isChecked());
    }

    void listedFolderChosenThroughTheChooserIsNotAddedAgain()
    {
        auto window = openWindow();
        const QStringList before = models->folders->folders();
        const int last = window->fontCollection->count() - 1;
        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        {
            QuillaryTest::ModalAnswer choose(QuillaryTest::chooseFolder(fontFolder));
            window->fontCollection->setCurrentIndex(last);
            emit window->fontCollection->activated(last);
            QVERIFY(choose.answered());
        }
        QVERIFY(loaded.wait(20000));
        QCOMPARE(models->fonts->folder(), fontFolder);
        QCOMPARE(models->folders->folders(), before);
        QCOMPARE(Settings().fontPaths(), before);
        const int row = models->folderSelection->rowForFolder(fontFolder);
        QCOMPARE(window->fontCollection->currentIndex(), row);
        QCOMPARE(window->currentCollection, row);
    }

    void folderSearchFindsFontFolders()
    {
        const QString tree = QuillaryTest::Sandbox::path(QStringLiteral("search-tree"));
        const QString withFonts = tree + QStringLiteral("/a/fonts");
        QVERIFY(QDir().mkpath(withFonts));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/b/empty")));
        QVERIFY(!QuillaryTest::copyInto(QuillaryTest::debianFont(QStringLiteral("DejaVuSerif.ttf")), withFonts).isEmpty());
        // A folder of font collections only (.ttc) is found too.
        const QString withCollections = tree + QStringLiteral("/c/collections");
        QVERIFY(QDir().mkpath(withCollections));
        const QString wqy = QuillaryTest::debianFont(QStringLiteral("wqy-microhei.ttc"));
        QVERIFY(!QuillaryTest::copyInto(wqy, withCollections).isEmpty());

        auto window = openWindow();
        // Never the machine's own disks in a test.
        window->finder->setRoot(tree);
        window->showEditFoldersDialog->click();
        window->startFontFolderSearchButton->click();
        QVERIFY(window->startFontFolderSearchButton->isHidden());
        QVERIFY(!window->stopFontFolderSearchButton->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!window->startFontFolderSearchButton->isHidden(), 20000);
        QVERIFY(window->stopFontFolderSearchButton->isHidden());
        QCOMPARE(window->progressMessage->text(), QString());
        QTRY_VERIFY(models->folders->indexOf(withFonts) >= 0);
        QTRY_VERIFY(models->folders->indexOf(withCollections) >= 0);
        QCOMPARE(models->folders->rowCount(), 3);
        // Each found folder is counted in the background.
        const QModelIndex collectionsCount = models->folders->index(models->folders->indexOf(withCollections), 0);
        QTRY_COMPARE(collectionsCount.data(), QVariant(1));

        // A second search releases the first runner and finds nothing new.
        window->startFontFolderSearchButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->startFontFolderSearchButton->isHidden(), 20000);
        QCOMPARE(models->folders->rowCount(), 3);
    }

    void closingStopsTheFolderSearchAndKeepsWhatItFound()
    {
        // The search goes by file names: an empty "a.ttf" marks a font folder.
        const QString tree = QuillaryTest::Sandbox::path(QStringLiteral("closed-search"));
        for (int i = 0; i < 300; ++i) {
            const QString folder = QStringLiteral("%1/f%2").arg(tree).arg(i);
            QVERIFY(QDir().mkpath(folder));
            QFile marker(folder + QStringLiteral("/a.ttf"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        const QStringList before = models->folders->folders();
        auto window = openWindow();
        window->finder->setRoot(tree);
        window->startFontFolderSearchButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(models->folders->rowCount() > before.size(), 20000);

        window->close();
        QVERIFY(window->finder->aborted());
        const QStringList found = models->folders->folders();
        QCOMPARE(Settings().fontPaths(), found);
        QTRY_VERIFY_WITH_TIMEOUT(!window->startFontFolderSearchButton->isHidden(), 20000);
    }

    void searchRootsLeaveOutVirtualTrees()
    {
        const QStringList roots = MainWindow::fontSearchRoots();
        QVERIFY(!roots.isEmpty());
        for (const QString &root : roots) {
            QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
            QVERIFY(root != QStringLiteral("/"));
            for (const QString &skipped : {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")})
                QVERIFY2(root != skipped && !root.startsWith(skipped + QLatin1Char('/')), qPrintable(root));
            // Under /run only disks mounted there (removable media).
            QVERIFY(root != QStringLiteral("/run"));
            if (root.startsWith(QStringLiteral("/run/")))
                QVERIFY2(QStorageInfo(root).device().startsWith("/dev/"), qPrintable(root));
        }
        const bool usrCovered = std::any_of(roots.cbegin(), roots.cend(), [](const QString &root) {
            return root == QStringLiteral("/usr") || QStringLiteral("/usr").startsWith(root + QLatin1Char('/'));
        });
        QVERIFY(usrCovered);
    }

    void windowLayoutIsRestored()
    {
        QFile state(programFile(QStringLiteral("quillary.state")));
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("not a saved layout");
        state.close();
        {
            auto window = openWindow();
            QCOMPARE(window->dockWidgetArea(window->fontsListDock), Qt::LeftDockWidgetArea);
            QVERIFY(!(window->fontsListDock->features() & QDockWidget::DockWidgetClosable));
            window->addDockWidget(Qt::RightDockWidgetArea, window->fontsListDock);
            window->close();
        }
        auto window = openWindow();
        QCOMPARE(window->dockWidgetArea(window->fontsListDock), Qt::RightDockWidgetArea);
    }

    void loadProgressInTheStatusBar()
    {
        auto window = openWindow();
        QVERIFY(window->progressBar->isHidden());
        QVERIFY(window->cancelButton->isHidden());

        // From a shown list to the installed fonts: once their list is read,
        // the bar shows while the list resets under it.
        showFontFolder(*window);
        int maximumAtReset = -1;
        {
            QObject receiver;
            // Connected after the window: runs once the window has reacted.
            connect(models->fonts, &QAbstractItemModel::modelReset, &receiver, [&] {
                if (maximumAtReset < 0 && models->fonts->source() == Quillary::Fonts::SourceInstalled)
                    maximumAtReset = window->progressBar->isVisible() ? window->progressBar->maximum() : 0;
            });
            window->fontCollection->setCurrentIndex(0);
            emit window->fontCollection->activated(0);
            QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        }
        QVERIFY2(maximumAtReset >= 1, qPrintable(QString::number(maximumAtReset)));
        QVERIFY(window->progressBar->isHidden());

        int busyMaximum = -1;
        bool cancelShown = false;
        // Connected after the window: runs once the window has reacted.
        connect(models->fonts, &Quillary::Fonts::fontLoadingStarted, window.get(), [&] {
            busyMaximum = window->progressBar->maximum();
            cancelShown = window->cancelButton->isVisible();
        });

        // The load announces its files during the call: a determinate bar
        // over the folder's three files, shown while the list resets.
        const int row = models->folderSelection->rowForFolder(fontFolder);
        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        window->fontCollection->setCurrentIndex(row);
        emit window->fontCollection->activated(row);
        QVERIFY(window->progressBar->isVisible());
        QCOMPARE(window->progressBar->maximum(), 3);
        QCOMPARE(window->progressBar->value(), 0);
        QVERIFY(window->cancelButton->isHidden());

        // Through the event loop: the busy indicator with Cancel, then nothing.
        QVERIFY(loaded.wait(20000));
        QCOMPARE(busyMaximum, 0);
        QVERIFY(cancelShown);
        QVERIFY(window->progressBar->isHidden());
        QVERIFY(window->cancelButton->isHidden());
        QCOMPARE(window->selectAllFontsButton->text(), QStringLiteral("Select all 3"));
    }

    void loadProgressReachesTheBarInIntervals()
    {
        auto window = openWindow();
        // A real load ends with the bar counting every file.
        showFontFolder(*window);
        QCOMPARE(window->progressBar->value(), 3);
        QCOMPARE(window->selectAllFontsButton->text(), QStringLiteral("Select all 3"));

        // Many files delivered at once cost no repaint each: the count waits
        // for the next interval and then reaches the bar in one step.
        QSignalSpy values(window->progressBar, &QProgressBar::valueChanged);
        emit models->fonts->fontsToProcess(500);
        values.clear();
        for (int i = 0; i < 500; ++i)
            emit models->fonts->fontProcessed();
        QCOMPARE(values.count(), 0);
        QTRY_COMPARE(window->progressBar->value(), 500);
        QCOMPARE(values.count(), 1);
    }

    void onlySelectedBoxStaysWhileItFilters()
    {
        auto window = openWindow();
        showFontFolder(*window);
        QVERIFY(window->showSelectedFontsCheckbox->isHidden());
        check(*window, QStringLiteral("DejaVu Serif"));
        QVERIFY(window->showSelectedFontsCheckbox->isVisible());
        window->showSelectedFontsCheckbox->click();
        QVERIFY(models->filter->onlySelected());
        QCOMPARE(window->fontsView->model()->rowCount(), 1);

        // Unselecting the last family keeps the box, so the filter can be left.
        window->previews.at(0)->container->bar->closeButton->click();
        QVERIFY(window->previews.isEmpty());
        QVERIFY(window->showSelectedFontsCheckbox->isVisible());
        QCOMPARE(window->showSelectedFontsCheckbox->text(), QStringLiteral("Show only 0 selected fonts"));
        window->showSelectedFontsCheckbox->click();
        QVERIFY(!models->filter->onlySelected());
        QVERIFY(window->showSelectedFontsCheckbox->isHidden());
        QCOMPARE(window->fontsView->model()->rowCount(), 3);
    }

    void searchBoxShowsTheNumberOfMatches()
    {
        auto window = openWindow();
        showFontFolder(*window);
        QCOMPARE(window->fontSearch->statusText(), QString());

        // The box holds its grey hint until it takes the focus.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->fontSearch->setFocus();
        QTRY_VERIFY(window->fontSearch->hasFocus());
        QTest::keyClicks(window->fontSearch, QStringLiteral("LIBERATION"));
        QCOMPARE(window->fontSearch->text(), QStringLiteral("LIBERATION"));
        QCOMPARE(window->fontSearch->statusText(), QStringLiteral("Found 2 fonts"));
        QTest::keyClicks(window->fontSearch, QStringLiteral("zz"));
        QCOMPARE(window->fontSearch->statusText(), QStringLiteral("No fonts found"));

        // Emptying the box ends the search: no status text.
        window->fontSearch->selectAll();
        QTest::keyClick(window->fontSearch, Qt::Key_Backspace);
        QCOMPARE(window->fontSearch->text(), QString());
        QCOMPARE(window->fontSearch->statusText(), QString());
        QCOMPARE(window->fontsView->model()->rowCount(), 3);
    }

    void listControls()
    {
        auto window = openWindow();
        // Ctrl+F anywhere in the window goes to the search box.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->fontsView->setFocus();
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(window->fontSearch->hasFocus());

        QSignalSpy source(models->fonts, &Quillary::Fonts::fontCollectionSourceChanged);
        QCOMPARE(window->currentCollection, 0);
        window->fontCollection->setCurrentIndex(0);
        emit window->fontCollection->activated(0);
        QCOMPARE(source.count(), 0);

        QVERIFY(window->listFontSize->isHidden());
        QVERIFY(window->customPreviewTextLineEdit->isHidden());
        window->inlinePreviewCheckbox->click();
        QVERIFY(!window->listFontSize->isHidden());
        QVERIFY(!window->customPreviewTextLineEdit->isHidden());
        QVERIFY(models->fonts->inlinePreview());
        window->listFontSize->setValue(21);
        QCOMPARE(models->fonts->previewFontSize(), 21);
        QCOMPARE(window->settings->listFontSize(), 21);
        window->inlinePreviewCheckbox->click();
        QVERIFY(window->listFontSize->isHidden());
        QVERIFY(window->customPreviewTextLineEdit->isHidden());
        QVERIFY(!models->fonts->inlinePreview());
    }

    // Select all over many families places the preview boxes in one pass per
    // slice of boxes, not again for every box shown after them: each box is
    // resized a few times (showing, placing, the area growing and its scroll
    // bar), however many boxes there are; they show one under the other in
    // the list's order, as wide as the previews' area.
    void selectAllPlacesThePreviewsOnce()
    {
        auto window = openWindow();
        showManyFamilies(*window);
        if (QTest::currentTestFailed())
            return;
        const int families = models->fonts->rowCount();
        QCoreApplication::processEvents();

        PreviewResizes resizes;
        qApp->installEventFilter(&resizes);
        window->selectWithPreviewAction->trigger();
        QVERIFY(previewsFilled(*window));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(&resizes);

        QCOMPARE(previewFamilies(*window), models->fonts->families());
        QVERIFY2(resizes.count <= 6 * families,
                 qPrintable(QStringLiteral("%1 resizes of %2 boxes").arg(resizes.count).arg(families)));
        int bottom = -1;
        for (const Quillary::FontPreviewStack *stack : std::as_const(window->previews)) {
            QVERIFY(stack->isVisible());
            QCOMPARE(stack->width(), window->previewsContainer->width());
            QVERIFY(stack->height() > 0);
            QVERIFY(stack->y() > bottom);
            bottom = stack->geometry().bottom();
        }
        window->clearFontSelectionButton->click();
        QVERIFY(window->previews.isEmpty());
    }

    // Select all with previews over many families gives the window back
    // while its boxes fill: a box unselected meanwhile goes and the others
    // follow the selection, and Clear selection meanwhile leaves no box.
    void selectAllWithPreviewsAnswersWhileItsBoxesFill()
    {
        auto window = openWindow();
        window->show();
        showManyFamilies(*window);
        if (QTest::currentTestFailed())
            return;
        const QStringList families = models->fonts->families();

        // Every box has its place at once; they are not all filled at once.
        window->selectWithPreviewAction->trigger();
        QCOMPARE(window->previews.size(), families.size());
        QCoreApplication::processEvents();
        QVERIFY(!window->previews.last()->isVisible());
        // A family near the end, unselected before its box was filled.
        QuillaryTest::checkFamily(*window, families.at(families.size() - 2), Qt::Unchecked);
        QVERIFY(previewsFilled(*window));
        QStringList expected = families;
        expected.removeAt(families.size() - 2);
        QCOMPARE(previewFamilies(*window), expected);
        QCOMPARE(models->fonts->selectedFamilies(), expected);
        window->clearFontSelectionButton->click();
        QVERIFY(window->previews.isEmpty());

        // Clear selection while the boxes fill: none comes back.
        window->selectWithPreviewAction->trigger();
        QCoreApplication::processEvents();
        window->clearFontSelectionButton->click();
        QVERIFY(window->previews.isEmpty());
        QTest::qWait(200);
        QVERIFY(window->previews.isEmpty());
        QVERIFY(window->previewsContainer->findChildren<Quillary::FontPreviewStack *>().isEmpty());
    }

    void menusRunTheirCommands()
    {
        auto window = openWindow();
        showFontFolder(*window);

        // Select all with previews: one preview per family, in list order.
        QStringList entries;
        {
            QuillaryTest::ModalAnswer pick(QuillaryTest::pickMenuEntry(QStringLiteral("Select and add to preview"), &entries));
            window->selectAllFontsButton->click();
            QVERIFY(pick.answered());
        }
        QCOMPARE(entries, (QStringList{QStringLiteral("Select without adding to preview"),
                                       QStringLiteral("Select and add to preview")}));
        QVERIFY(previewsFilled(*window));
        QCOMPARE(previewFamilies(*window), models->fonts->families());
        window->clearFontSelectionButton->click();
        QVERIFY(window->previews.isEmpty());

        // Select all without previews marks every family.
        {
            QuillaryTest::ModalAnswer pick(QuillaryTest::pickMenuEntry(QStringLiteral("Select without adding to preview")));
            window->selectAllFontsButton->click();
            QVERIFY(pick.answered());
        }
        QVERIFY(window->previews.isEmpty());
        QCOMPARE(models->fonts->markedRows().size(), 3);
        QCOMPARE(window->showSelectedFontsCheckbox->text(), QStringLiteral("Show only 3 selected fonts"));

        // The print menu offers its three entries.
        entries.clear();
        {
            QuillaryTest::ModalAnswer pick(QuillaryTest::pickMenuEntry(QStringLiteral("none of them"), &entries));
            window->printButton->click();
            QVERIFY(pick.answered());
        }
        QCOMPARE(entries, (QStringList{QStringLiteral("Previews"), QStringLiteral("List of all fonts"),
                                       QStringLiteral("List of selected fonts")}));
        window->clearFontSelectionButton->click();
        QVERIFY(models->fonts->markedRows().isEmpty());
    }

    void addedFolderIsSavedWhenTheWindowCloses()
    {
        const QString added = QuillaryTest::Sandbox::path(QStringLiteral("added-by-button"));
        QVERIFY(QDir().mkpath(added));
        auto window = openWindow();
        {
            QuillaryTest::ModalAnswer choose(QuillaryTest::chooseFolder(added));
            window->addFolderButton->click();
            QVERIFY(choose.answered());
        }
        QCOMPARE(models->folders->folders(), (QStringList{fontFolder, added}));
        QCOMPARE(Settings().fontPaths(), QStringList{fontFolder});
        window->close();
        QCOMPARE(Settings().fontPaths(), (QStringList{fontFolder, added}));
    }

    void removingFoldersAsksFirst()
    {
        auto window = openWindow();
        const QStringList before = models->folders->folders();
        QString question;
        {
            QuillaryTest::ModalAnswer no(QuillaryTest::pressButton(QMessageBox::No, &question));
            window->removeAllFoldersButton->click();
            QVERIFY(no.answered());
        }
        QCOMPARE(question, QStringLiteral("Remove all folders ?"));
        QCOMPARE(models->folders->folders(), before);

        // The sandbox folder without fonts goes, the font folder stays.
        models->folders->addFolder(QuillaryTest::Sandbox::path(QStringLiteral("no-such-folder")));
        {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes, &question));
            window->removeFoldersWithoutFontsButton->click();
            QVERIFY(yes.answered());
        }
        QCOMPARE(question, QStringLiteral("Remove folders not containing fonts ?"));
        QCOMPARE(models->folders->folders(), before);
        QCOMPARE(window->fontCollection->currentIndex(), 0);

        {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
            window->removeAllFoldersButton->click();
            QVERIFY(yes.answered());
        }
        QVERIFY(models->folders->folders().isEmpty());
        QCOMPARE(window->fontCollection->count(), 2);
    }

    void statusBarTexts()
    {
        auto window = openWindow();
        const QString longMessage = QStringLiteral("/") + QString(QStringLiteral("x")).repeated(100);
        QMetaObject::invokeMethod(window.get(), "updateProgressMessage", Q_ARG(QString, longMessage));
        QCOMPARE(window->progressMessage->text(), QStringLiteral("...") + longMessage.right(100));
        QMetaObject::invokeMethod(window.get(), "updateProgressMessage", Q_ARG(QString, longMessage.right(100)));
        QCOMPARE(window->progressMessage->text(), longMessage.right(100));

        QMetaObject::invokeMethod(window.get(), "updateFontCount", Q_ARG(int, 1));
        QVERIFY(!window->selectAllFontsButton->isVisible());
        QCOMPARE(window->selectAllFontsButton->text(), QStringLiteral("Select all"));
        QMetaObject::invokeMethod(window.get(), "updateFontCount", Q_ARG(int, 2));
        QVERIFY(window->selectAllFontsButton->isVisible());
        QCOMPARE(window->selectAllFontsButton->text(), QStringLiteral("Select all 2"));
    }

    // The end of an install or uninstall run tells the user which files failed
    // and why; a run where every file worked shows nothing.
    void failedFilesOfARunAreTold()
    {
        auto window = openWindow();
        showFontFolder(*window);
        const QString installed = QDir(QuillaryTest::Sandbox::userFontsDir()).filePath(QStringLiteral("LiberationSans-Regular.ttf"));
        // A folder in the installed file's place cannot be replaced.
        QVERIFY(QDir().mkpath(installed));
        check(*window, QStringLiteral("Liberation Sans"));
        QVERIFY(window->installSelectionButton->isVisible());
        QSignalSpy installedSignal(models->fonts, &Quillary::Fonts::fontsInstalled);
        QString text = runAfterYes(window->installSelectionButton, installedSignal);
        // The run names the file the user chose.
        QCOMPARE(text, QStringLiteral("1 font file could not be installed:\n\n1 file: the installed file of the same name "
                                      "could not be replaced (a folder stands in its place)\n    %1")
                           .arg(QDir(fontFolder).filePath(QStringLiteral("LiberationSans-Regular.ttf"))));
        QVERIFY(QFileInfo(installed).isDir());
        QVERIFY(window->installSelectionButton->isEnabled());
        QVERIFY(QDir().rmdir(installed));

        // The same file installs now, without a word.
        QCOMPARE(runAfterYes(window->installSelectionButton, installedSignal), QString());
        QVERIFY(QFileInfo(installed).isFile());

        // Uninstalling it from the folder collection works, again without a word.
        QSignalSpy uninstalledSignal(models->fonts, &Quillary::Fonts::fontsUninstalled);
        QTRY_VERIFY(window->uninstallSelectionButton->isVisible());
        QCOMPARE(runAfterYes(window->uninstallSelectionButton, uninstalledSignal), QString());
        QVERIFY(!QFile::exists(installed));
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);

        // A font of the system's own folders is listed among the installed
        // fonts, but cannot be uninstalled here.
        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        models->fonts->loadInstalled(1);
        QVERIFY(loaded.wait(20000));
        const QString systemFont = QDir(QuillaryTest::Sandbox::systemFontsDir()).filePath(QStringLiteral("DejaVuSans.ttf"));
        QVERIFY(QFile::exists(systemFont));
        check(*window, QStringLiteral("DejaVu Sans"));
        QVERIFY(window->uninstallSelectionButton->isVisible());
        text = runAfterYes(window->uninstallSelectionButton, uninstalledSignal);
        QCOMPARE(text, QStringLiteral("1 font file could not be uninstalled:\n\n1 file: it belongs to the system and "
                                      "cannot be uninstalled here\n    %1")
                           .arg(systemFont));
        QVERIFY(QFile::exists(systemFont));
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    // An uninstall whose font another program replaced at its name after the
    // task looked at it leaves the other program's file, and its end says
    // that the font stays installed, and why.
    void uninstallOfAFontReplacedMeanwhileIsTold()
    {
        auto window = openWindow();
        showFontFolder(*window);
        const QString installed = QDir(QuillaryTest::Sandbox::userFontsDir()).filePath(QStringLiteral("LiberationSans-Regular.ttf"));
        check(*window, QStringLiteral("Liberation Sans"));
        QSignalSpy installedSignal(models->fonts, &Quillary::Fonts::fontsInstalled);
        QCOMPARE(runAfterYes(window->installSelectionButton, installedSignal), QString());
        QVERIFY(QFileInfo(installed).isFile());
        // Another program's font, put at the name by a rename as it would.
        const QString other = QuillaryTest::Sandbox::path(QStringLiteral("other-program/LiberationSans-Regular.ttf"));
        QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
        QFile::remove(other);
        QVERIFY(QFile::copy(QuillaryTest::debianFont(QStringLiteral("DejaVuSans-Bold.ttf")), other));
        std::atomic<bool> replaced{false};
        Quillary::FileSteps::setSeam([&](const char *point, const QString &path) {
            if (qstrcmp(point, "uninstall:identified") != 0 || path != installed || replaced.exchange(true))
                return;
            const QString part = installed + QStringLiteral(".another");
            if (QFile::copy(other, part) && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(installed).constData()) != 0)
                QFile::remove(part);
        });
        const auto noSeam = qScopeGuard([] { Quillary::FileSteps::setSeam(nullptr); });
        QSignalSpy uninstalledSignal(models->fonts, &Quillary::Fonts::fontsUninstalled);
        QTRY_VERIFY(window->uninstallSelectionButton->isVisible());
        const QString text = runAfterYes(window->uninstallSelectionButton, uninstalledSignal);
        QVERIFY(replaced);
        QCOMPARE(text, QStringLiteral("1 font file could not be uninstalled:\n\n1 file: another file took its name, or it was "
                                      "changed, meanwhile: it stays installed\n    %1")
                           .arg(installed));
        const auto contents = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QCOMPARE(contents(installed), contents(other));
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    // With an installed font among the checked ones, Uninstall stays offered
    // while an install goes. Clicked then, each run's end tells its own failed
    // files, and the install button and Cancel stay until both runs ended.
    void anUninstallDuringAnInstallLeavesEachItsOwnFailures()
    {
        const QDir userFonts(QuillaryTest::Sandbox::userFontsDir());
        const QString blocked = userFonts.filePath(QStringLiteral("LiberationSans-Regular.ttf"));
        const QString blockedBackups = QuillaryTest::Sandbox::path(QStringLiteral("blocked-run-backups"));
        const auto cleanUp = qScopeGuard([&] {
            QDir().rmdir(blocked);
            QFile::remove(blockedBackups);
            Settings().setFontBackupFolder(backupFolder);
        });
        auto window = openWindow();
        showFontFolder(*window);
        check(*window, QStringLiteral("Liberation Mono"));
        QSignalSpy installedSignal(models->fonts, &Quillary::Fonts::fontsInstalled);
        QCOMPARE(runAfterYes(window->installSelectionButton, installedSignal), QString());

        // The install fails for one font, whose name a folder takes; the
        // uninstall fails for want of its backup folder.
        QVERIFY(QDir().mkpath(blocked));
        QFile blocker(blockedBackups);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        check(*window, QStringLiteral("DejaVu Serif"));
        check(*window, QStringLiteral("Liberation Sans"));
        // The install's copy of one font waits until the uninstall has ended.
        QuillaryTest::HeldStep held("install:copied", QStringLiteral("DejaVuSerif.ttf"));
        {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
            window->installSelectionButton->click();
            QVERIFY(yes.answered());
        }
        QTRY_VERIFY_WITH_TIMEOUT(held.reached(), 20000);
        QVERIFY(window->uninstallSelectionButton->isVisible());
        QVERIFY(window->uninstallSelectionButton->isEnabled());
        Settings().setFontBackupFolder(blockedBackups);
        QSignalSpy uninstalledSignal(models->fonts, &Quillary::Fonts::fontsUninstalled);
        QCOMPARE(runAfterYes(window->uninstallSelectionButton, uninstalledSignal),
                 QStringLiteral("1 font file could not be uninstalled:\n\n1 file: the backup folder could not be created "
                                "(a file stands in its place)\n    %1")
                     .arg(userFonts.filePath(QStringLiteral("LiberationMono-Regular.ttf"))));
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
        QVERIFY(!window->installSelectionButton->isEnabled());
        QVERIFY(window->cancelButton->isVisible());

        QString text;
        {
            QuillaryTest::ModalAnswer ok(QuillaryTest::pressButton(QMessageBox::Ok, &text));
            held.letGo();
            QVERIFY(installedSignal.wait(20000));
            QVERIFY(ok.answered());
        }
        QCOMPARE(text, QStringLiteral("1 font file could not be installed:\n\n1 file: the installed file of the same name "
                                      "could not be replaced (a folder stands in its place)\n    %1")
                           .arg(QDir(fontFolder).filePath(QStringLiteral("LiberationSans-Regular.ttf"))));
        QVERIFY(QFileInfo(userFonts.filePath(QStringLiteral("DejaVuSerif.ttf"))).isFile());
        QVERIFY(window->installSelectionButton->isEnabled());
        QVERIFY(!window->cancelButton->isVisible());
    }

    // Many failed files of one reason: the count, the reason, the first three
    // files, and how many more.
    void manyFailedFilesAreCounted()
    {
        // Eight files of one family, shown from a folder and installed.
        const QString folder = QuillaryTest::Sandbox::path(QStringLiteral("serif-family"));
        QVERIFY(QDir().mkpath(folder));
        QStringList installed;
        for (const QString &font : QuillaryTest::debianFonts()) {
            const QString name = QFileInfo(font).fileName();
            if (!name.startsWith(QLatin1String("DejaVuSerif")))
                continue;
            QVERIFY(!QuillaryTest::copyInto(font, folder).isEmpty());
            installed << QDir(QuillaryTest::Sandbox::userFontsDir()).filePath(name);
        }
        QCOMPARE(installed.size(), 8);
        std::sort(installed.begin(), installed.end());

        auto window = openWindow();
        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        models->fonts->setFolder(folder);
        QVERIFY(loaded.wait(20000));
        check(*window, QStringLiteral("DejaVu Serif"));
        QSignalSpy installedSignal(models->fonts, &Quillary::Fonts::fontsInstalled);
        QCOMPARE(runAfterYes(window->installSelectionButton, installedSignal), QString());
        for (const QString &file : std::as_const(installed))
            QVERIFY2(QFile::exists(file), qPrintable(file));

        // A file where the backup folder should be: no backup, no uninstall.
        const QString blocked = QuillaryTest::Sandbox::path(QStringLiteral("blocked-backups"));
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Settings().setFontBackupFolder(blocked);
        QTRY_VERIFY(window->uninstallSelectionButton->isVisible());
        QSignalSpy uninstalledSignal(models->fonts, &Quillary::Fonts::fontsUninstalled);
        QString text = runAfterYes(window->uninstallSelectionButton, uninstalledSignal);
        Settings().setFontBackupFolder(backupFolder);
        QStringList expected{QStringLiteral("8 font files could not be uninstalled:"), QString(),
                             QStringLiteral("8 files: the backup folder could not be created (a file stands in its place)")};
        for (int i = 0; i < 3; ++i)
            expected << QStringLiteral("    ") + installed.at(i);
        expected << QStringLiteral("    and 5 more.");
        QCOMPARE(text.split(QLatin1Char('\n')), expected);
        for (const QString &file : std::as_const(installed)) {
            QVERIFY(QFile::exists(file));
            QVERIFY(QFile::remove(file));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    // Select all among the installed fonts, then Uninstall: most files are the
    // system's own and stay, a few fail for a reason of their own. Every
    // reason is told with its count and its first files, the rare one first,
    // however many files share the common one; the box's details list them all.
    void failuresAreGroupedByReason()
    {
        // Eight more files in the system's font folder, two in the user's.
        QStringList systemFiles;
        const auto removeSystemFiles = qScopeGuard([&systemFiles] {
            for (const QString &file : std::as_const(systemFiles))
                QFile::remove(file);
        });
        for (const char *style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            for (const char *family : {"LiberationMono", "LiberationSans"}) {
                const QString name = QStringLiteral("%1-%2.ttf").arg(QLatin1String(family), QLatin1String(style));
                const QString copy = QuillaryTest::copyInto(QuillaryTest::debianFont(name), QuillaryTest::Sandbox::systemFontsDir());
                QVERIFY2(!copy.isEmpty(), qPrintable(name));
                systemFiles << copy;
            }
        }
        QStringList userFiles;
        for (const char *name : {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf"}) {
            const QString copy =
                QuillaryTest::copyInto(QuillaryTest::debianFont(QString::fromLatin1(name)), QuillaryTest::Sandbox::userFontsDir());
            QVERIFY2(!copy.isEmpty(), name);
            userFiles << copy;
        }

        auto window = openWindow();
        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        models->fonts->loadInstalled(1);
        QVERIFY(loaded.wait(20000));
        QCOMPARE(models->fonts->families(), (QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Mono"),
                                                         QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Serif")}));
        {
            QuillaryTest::ModalAnswer pick(QuillaryTest::pickMenuEntry(QStringLiteral("Select without adding to preview")));
            window->selectAllFontsButton->click();
            QVERIFY(pick.answered());
        }
        QCOMPARE(models->fonts->selectedFontFiles().size(), 11);

        // The user's files cannot be backed up: a file is where the backup
        // folder should be.
        const QString blocked = QuillaryTest::Sandbox::path(QStringLiteral("blocked-grouped-backups"));
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Settings().setFontBackupFolder(blocked);
        const auto restoreBackups = qScopeGuard([this] { Settings().setFontBackupFolder(backupFolder); });

        QTRY_VERIFY(window->uninstallSelectionButton->isVisible());
        QSignalSpy uninstalledSignal(models->fonts, &Quillary::Fonts::fontsUninstalled);
        QString text;
        QString details;
        {
            QuillaryTest::ModalAnswer yes(QuillaryTest::pressButton(QMessageBox::Yes));
            window->uninstallSelectionButton->click();
            QVERIFY(yes.answered());
        }
        {
            QuillaryTest::ModalAnswer ok([&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                if (!box)
                    return false;
                text = box->text();
                details = box->detailedText();
                box->button(QMessageBox::Ok)->click();
                return true;
            });
            QVERIFY(uninstalledSignal.wait(20000));
            QVERIFY(ok.answered());
        }

        const QString backupReason = QStringLiteral("the backup folder could not be created (a file stands in its place)");
        const QString systemReason = QStringLiteral("it belongs to the system and cannot be uninstalled here");
        QVERIFY2(text.startsWith(QStringLiteral("11 font files could not be uninstalled:\n\n")), qPrintable(text));
        // Both reasons with their counts, the rare one first.
        const qsizetype backupAt = text.indexOf(QStringLiteral("2 files: ") + backupReason);
        const qsizetype systemAt = text.indexOf(QStringLiteral("9 files: ") + systemReason);
        QVERIFY2(backupAt >= 0, qPrintable(text));
        QVERIFY2(systemAt >= 0, qPrintable(text));
        QVERIFY2(backupAt < systemAt, qPrintable(text));
        QCOMPARE(text.count(backupReason), 1);
        QCOMPARE(text.count(systemReason), 1);
        // Both user files are named; of the system's, three and a count.
        for (const QString &file : std::as_const(userFiles))
            QVERIFY2(text.contains(QStringLiteral("    ") + file + QLatin1Char('\n')), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\n    and 6 more.")), qPrintable(text));
        QCOMPARE(text.split(QLatin1Char('\n')).size(), 2 + 3 + 1 + 5);

        // The details name every file with its reason.
        const QStringList detailLines = details.split(QLatin1Char('\n'));
        QCOMPARE(detailLines.size(), 11);
        for (const QString &file : std::as_const(userFiles))
            QVERIFY(detailLines.contains(file + QStringLiteral(": ") + backupReason));
        for (const QString &file : std::as_const(systemFiles))
            QVERIFY(detailLines.contains(file + QStringLiteral(": ") + systemReason));

        for (const QString &file : std::as_const(userFiles))
            QVERIFY(QFile::exists(file));
        for (const QString &file : std::as_const(systemFiles))
            QVERIFY(QFile::exists(file));
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    // "Select and add to preview" shows each box before the layout has given
    // it its size: each box still opens at the start of its text, its first
    // line at the top, as a box added by itself does.
    void previewsOfSelectAllOpenAtTheirStart()
    {
        auto window = openWindow();
        window->resize(1000, 700);
        showFontFolder(*window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        {
            QuillaryTest::ModalAnswer pick(QuillaryTest::pickMenuEntry(QStringLiteral("Select and add to preview")));
            window->selectAllFontsButton->click();
            QVERIFY(pick.answered());
        }
        QVERIFY(previewsFilled(*window));
        QCOMPARE(previewFamilies(*window), (QStringList{QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Mono"),
                                                        QStringLiteral("Liberation Sans")}));
        // Whatever the layout still does after the command.
        QTest::qWait(50);
        for (Quillary::FontPreviewStack *stack : std::as_const(window->previews)) {
            Quillary::FontPreview *editor = stack->editor();
            const QString family = stack->family();
            // The text is longer than the box: there is something to scroll.
            const QScrollBar *bar = editor->verticalScrollBar();
            QVERIFY2(bar->maximum() > bar->minimum(), qPrintable(family));
            QVERIFY2(editor->viewport()->height() > 2 * editor->fontMetrics().height(), qPrintable(family));
            QCOMPARE(bar->value(), bar->minimum());
            // The top left corner of the box shows the first line of the text.
            const QTextCursor top = editor->cursorForPosition(QPoint(2, 2));
            QCOMPARE(top.blockNumber(), 0);
            QCOMPARE(top.block().layout()->lineForTextPosition(top.positionInBlock()).lineNumber(), 0);
            QCOMPARE(editor->textCursor().position(), 0);
        }
    }

    // Families chosen at size 30, the collection switched and switched back,
    // new families checked: with no preview focused, the size box shows the
    // size the previews have, also after the focus passed through a preview
    // without a click (the keyboard, or a preview closed under the focus),
    // and a new preview takes that size.
    void sizeBoxShowsThePreviewsSizeAfterACollectionSwitch()
    {
        auto window = openWindow();
        showFontFolder(*window);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        const auto sizes = [&window] {
            QStringList shown;
            for (Quillary::FontPreviewStack *stack : std::as_const(window->previews))
                shown << QString::number(pointSizeAt(stack->editor(), 2));
            return shown;
        };
        const auto noPreviewFocused = [] { return !qobject_cast<Quillary::FontPreview *>(QApplication::focusWidget()); };

        typeSize(*window, QStringLiteral("30"));
        check(*window, QStringLiteral("DejaVu Serif"));
        check(*window, QStringLiteral("Liberation Sans"));
        QCOMPARE(sizes(), (QStringList{QStringLiteral("30"), QStringLiteral("30")}));

        QSignalSpy loaded(models->fonts, &Quillary::Fonts::loadingFontsComplete);
        window->fontCollection->setCurrentIndex(0);
        emit window->fontCollection->activated(0);
        QVERIFY(loaded.wait(20000));
        QVERIFY(window->previews.isEmpty());
        showFontFolder(*window);
        check(*window, QStringLiteral("Liberation Mono"));
        check(*window, QStringLiteral("DejaVu Serif"));
        check(*window, QStringLiteral("Liberation Sans"));
        QCOMPARE(sizes(), (QStringList{QStringLiteral("30"), QStringLiteral("30"), QStringLiteral("30")}));
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("30"));

        // The focus goes through the second preview as Tab takes it, and on.
        Quillary::FontPreview *second = window->previews.at(1)->editor();
        second->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(second->hasFocus());
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("30"));
        window->fontsView->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(noPreviewFocused());
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("30"));

        // A click into the first preview, then Clear selection (a button that
        // takes no focus): each preview closed under the focus hands it to the
        // next one.
        Quillary::FontPreview *first = window->previews.at(0)->editor();
        QTest::mouseClick(first->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        QTRY_VERIFY(first->hasFocus());
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("30"));
        QTest::mouseClick(window->clearFontSelectionButton, Qt::LeftButton);
        QVERIFY(window->previews.isEmpty());
        QVERIFY(noPreviewFocused());
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("30"));
        check(*window, QStringLiteral("DejaVu Serif"));
        QCOMPARE(sizes(), QStringList{QStringLiteral("30")});
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("30"));

        // Typing at the start of a preview that took the focus without a
        // click writes in the preview's family and size.
        Quillary::FontPreview *only = window->previews.at(0)->editor();
        only->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(only->hasFocus());
        QTest::keyClicks(only, QStringLiteral("Ab"));
        QTextCursor typed(only->document());
        typed.setPosition(1);
        QCOMPARE(typed.charFormat().fontPointSize(), 30.0);
        QCOMPARE(typed.charFormat().fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
        // Text without a size of its own shows in the family at the default
        // size, not in the font of the widgets around the previews.
        QVERIFY(window->previewsContainer->font().pointSize() != window->settings->defaultSize());
        QCOMPARE(only->document()->defaultFont().pointSize(), window->settings->defaultSize());
        QCOMPARE(only->document()->defaultFont().family(), QStringLiteral("DejaVu Serif"));
    }

    // Ctrl+F pressed in a preview takes the focus to the search box, which
    // gets the release of Ctrl: the preview no longer zooms on a plain wheel
    // turn, nor on one with Ctrl held whose press went elsewhere.
    void zoomNeedsCtrlHeldInThePreview()
    {
        auto window = openWindow();
        showFontFolder(*window);
        Quillary::FontPreview *editor = focusNewPreview(*window, QStringLiteral("DejaVu Serif"));
        QVERIFY(editor);
        const qreal size = pointSizeAt(editor, 2);
        QVERIFY(size > 0);

        QTest::keyPress(editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(window->fontSearch->hasFocus());
        QTest::keyRelease(window->fontSearch, Qt::Key_F, Qt::ControlModifier);
        turnWheel(editor, 120, Qt::NoModifier);
        QCOMPARE(pointSizeAt(editor, 2), size);
        QTest::keyPress(window->fontSearch, Qt::Key_Control);
        turnWheel(editor, 120, Qt::ControlModifier);
        QTest::keyRelease(window->fontSearch, Qt::Key_Control);
        QCOMPARE(pointSizeAt(editor, 2), size);

        // Ctrl held in the preview zooms; the size box shows the new size.
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyPress(editor, Qt::Key_Control);
        turnWheel(editor, 120, Qt::ControlModifier);
        QCOMPARE(pointSizeAt(editor, 2), size + 1);
        QCOMPARE(window->fontSize->currentText(), QString::number(size + 1));
        turnWheel(editor, -120, Qt::ControlModifier);
        turnWheel(editor, -120, Qt::ControlModifier);
        QTest::keyRelease(editor, Qt::Key_Control);
        QCOMPARE(pointSizeAt(editor, 2), size - 1);
        QCOMPARE(window->fontSize->currentText(), QString::number(size - 1));
    }

    // Every choice in the size box applies, also of the entry that is current
    // already, whether typed with Return or picked from the list.
    void sizeBoxAppliesEveryChoice()
    {
        auto window = openWindow();
        showFontFolder(*window);
        Quillary::FontPreview *editor = focusNewPreview(*window, QStringLiteral("DejaVu Serif"));
        QVERIFY(editor);
        editor->setText(QStringLiteral("one two three"));
        const qreal plain = pointSizeAt(editor, 6);

        selectRange(editor, 0, 3);
        typeSize(*window, QStringLiteral("24"));
        QCOMPARE(pointSizeAt(editor, 2), 24.0);
        QCOMPARE(pointSizeAt(editor, 6), plain);

        // The box shows the size of the newly selected word; the entry 24 is
        // still the current one.
        selectRange(editor, 4, 7);
        QCOMPARE(window->fontSize->currentText(), QString::number(plain));
        QCOMPARE(window->fontSize->itemText(window->fontSize->currentIndex()), QStringLiteral("24"));
        typeSize(*window, QStringLiteral("24"));
        QCOMPARE(pointSizeAt(editor, 6), 24.0);

        selectRange(editor, 8, 13);
        QCOMPARE(window->fontSize->currentText(), QString::number(plain));
        pickSize(*window, QStringLiteral("24"));
        QCOMPARE(pointSizeAt(editor, 10), 24.0);
        QCOMPARE(window->fontSize->currentText(), QStringLiteral("24"));
    }

    // The bold, italic, underline and size controls show the format of the
    // focused preview's selection, and nothing of a preview that went.
    void formatControlsFollowTheFocusedPreview()
    {
        auto window = openWindow();
        showFontFolder(*window);
        Quillary::FontPreview *first = focusNewPreview(*window, QStringLiteral("DejaVu Serif"));
        QVERIFY(first);
        first->setText(QStringLiteral("Bold plain"));
        selectRange(first, 0, 4);
        window->boldSetting->click();
        window->italicSetting->click();
        QVERIFY(window->boldSetting->isChecked());
        check(*window, QStringLiteral("Liberation Sans"));
        Quillary::FontPreview *second = window->previews.at(1)->editor();
        QCOMPARE(second->toPlainText(), QStringLiteral("Bold plain"));

        // The second preview holds a selection that ends in plain text.
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());
        selectRange(second, 2, 10);
        QVERIFY(!window->boldSetting->isChecked());

        // Back in the first preview, in the bold word: the controls follow the
        // focus.
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        QVERIFY(window->boldSetting->isChecked());
        QVERIFY(window->italicSetting->isChecked());
        first->moveCursor(QTextCursor::End);
        selectRange(first, 7, 10);
        QVERIFY(!window->boldSetting->isChecked());
        QVERIFY(!window->italicSetting->isChecked());

        // Typing copies the text into the second preview, whose cursor moves
        // to the bold start: the controls keep showing the first preview.
        first->moveCursor(QTextCursor::End);
        QTest::keyClicks(first, QStringLiteral(" x"));
        QCOMPARE(second->toPlainText(), QStringLiteral("Bold plain x"));
        QVERIFY(!window->boldSetting->isChecked());
        QVERIFY(!window->italicSetting->isChecked());

        // Another collection: its previews start plain.
        selectRange(first, 0, 4);
        QVERIFY(window->boldSetting->isChecked());
        window->fontCollection->setCurrentIndex(0);
        emit window->fontCollection->activated(0);
        QVERIFY(window->previews.isEmpty());
        for (QToolButton *button : {window->boldSetting, window->italicSetting, window->underlineSetting})
            QVERIFY2(!button->isChecked(), qPrintable(button->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!models->fonts->loading(), 20000);
    }

    // Qt finds the font of a family that has none of its own (the generic
    // "Sans Serif" of a desktop without a font setting, as here) by checking
    // every replacement family against every installed family, and again
    // after each change of the application fonts: with many families the
    // window stopped for seconds each time a collection was shown again. The
    // program's font names the installed family drawn for it instead.
    void windowTextAsksForInstalledFamilies()
    {
        const QFont desktop = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        const QString drawn = QFontInfo(QApplication::font()).family();
        QVERIFY(drawn.compare(QStringLiteral("Sans Serif"), Qt::CaseInsensitive) != 0);

        Quillary::Startup::setStyle();
        // The same font, at the same size.
        QCOMPARE(QApplication::font().family(), drawn);
        QCOMPARE(QApplication::font().pointSizeF(), 9.0);
        auto window = openWindow();
        showFontFolder(*window);
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        widgets << window.get();
        for (const QWidget *widget : std::as_const(widgets)) {
            const QFont font = widget->font();
            QVERIFY2(QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0,
                     qPrintable(QStringLiteral("%1 asks for %2").arg(widget->metaObject()->className(), font.family())));
        }
    }
};

QUILLARY_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
