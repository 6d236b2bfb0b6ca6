/*
 * Tests the settings dialog against the settings file it writes. init and cleanup delete that
 * file, so each test starts from built-in defaults. A test gives the dialog a Settings object,
 * works its widgets directly or answers its modal windows through ModalAnswer, then checks the
 * result in the dialog, in a fresh Settings, or in the INI file read by QSettings. Values are
 * first written inside an inner scope, and that Settings is gone before the one the dialog uses is
 * made. Folder paths are stored relative to the program's data folder.
 */
#include "app/collection/fontfileoperations.h"
#include "app/collection/settings.h"
#include "app/ui/settingsdialog.h"
#include "modalanswer.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>

using Quillary::Settings;
using Quillary::SettingsDialog;

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // A missing file gives an empty array, so comparing before and after still works when neither
    // exists.
    static QByteArray settingsFileBytes()
    {
        QFile file(Settings::settingsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Turns every check box away from its default.
    static void flipEveryOption(SettingsDialog &dialog)
    {
        dialog.previewHighlightedCheckBox->setChecked(false);
        dialog.saveUninstalledCheckbox->setChecked(false);
        dialog.overwriteExistingCheckbox->setChecked(false);
        dialog.loggingCheckBox->setChecked(true);
        dialog.restoreInstructionsCheckbox->setChecked(true);
    }

private slots:
    void init()
    {
        // Without a settings file, Settings and the dialog read built-in defaults, and no test
        // sees values stored by another.
        QFile::remove(Settings::settingsFilePath());
    }

    void cleanup()
    {
        QFile::remove(Settings::settingsFilePath());
    }

    // Run as the window runs it: every text shows whole, the note's wrapped
    // lines included.
    void textsShowWholeAtTheDefaultSize()
    {
        Settings settings;
        SettingsDialog dialog(&settings);
        QStringList cut;
        // The answer runs while exec() is showing the dialog, so sizes are measured after the
        // dialog's own layout. Any other modal window is declined.
        QuillaryTest::ModalAnswer look([&](QWidget *modal) {
            if (modal != &dialog)
                return false;
            QLabel *note = dialog.label_2;
            // A width of the label's contents with a height of 10000 that nothing reaches gives
            // the height the wrapped note needs. A label shorter than that cuts lines.
            const QRect needed = note->fontMetrics().boundingRect(QRect(0, 0, note->contentsRect().width(), 10000),
                                                                  Qt::TextWordWrap, note->text());
            if (note->contentsRect().height() < needed.height())
                cut << note->text();
            for (QAbstractButton *box : dialog.findChildren<QAbstractButton *>()) {
                if (box->width() < box->sizeHint().width() || box->height() < box->sizeHint().height())
                    cut << box->text();
            }
            // Rejecting ends exec(), so the test does not block on the dialog.
            dialog.reject();
            return true;
        });
        dialog.exec();
        QVERIFY(look.answered());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    }

    void opensWithDefaults()
    {
        Settings settings;
        SettingsDialog dialog(&settings);
        QVERIFY(dialog.previewHighlightedCheckBox->isChecked());
        QVERIFY(dialog.saveUninstalledCheckbox->isChecked());
        QVERIFY(dialog.overwriteExistingCheckbox->isChecked());
        QVERIFY(!dialog.loggingCheckBox->isChecked());
        QVERIFY(!dialog.restoreInstructionsCheckbox->isChecked());
        QCOMPARE(dialog.saveFontFolderLineEdit->text(), QStringLiteral("uninstalled_fonts"));
        // The group behind "widget" is enabled only while backups are on. The toggling at the end
        // of this test checks that.
        QVERIFY(dialog.widget->isEnabled());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(dialog.previewHighlightedCheckBox->text(), QStringLiteral("Preview highlighted font"));
        QCOMPARE(dialog.previewHighlightedCheckBox->toolTip(),
                 QStringLiteral("Preview the font which is currently highlighted in the font list, but may not be "
                                "selected."));
        QCOMPARE(dialog.saveUninstalledCheckbox->text(), QStringLiteral("Backup uninstalled fonts"));
        QCOMPARE(dialog.label->text(), QStringLiteral("Backup to"));
        QCOMPARE(dialog.browseSaveFontFolderButton->text(), QStringLiteral("Browse"));
        QCOMPARE(dialog.label_2->text(), QStringLiteral("NOTE: a relative backup folder lies in Quillary's data folder:\n%1")
                                             .arg(QuillaryTest::Sandbox::appDataDir()));
        QCOMPARE(dialog.overwriteExistingCheckbox->text(), QStringLiteral("Overwrite existing fonts when installing"));
        QCOMPARE(dialog.restoreInstructionsCheckbox->text(), QStringLiteral("Restore default instructions preview text"));
        QCOMPARE(dialog.loggingCheckBox->text(), QStringLiteral("Error log (Use for bug reporting)"));

        dialog.saveUninstalledCheckbox->setChecked(false);
        QVERIFY(!dialog.widget->isEnabled());
        dialog.saveUninstalledCheckbox->setChecked(true);
        QVERIFY(dialog.widget->isEnabled());
    }

    // The note names the folder that a relative backup folder really lies in:
    // the program's data folder, where an uninstalled font's backup goes.
    void noteNamesTheDataFolder()
    {
        {
            Settings settings;
            settings.setFontBackupFolder(QStringLiteral("kept/old"));
        }
        Settings settings;
        SettingsDialog dialog(&settings);
        const QString dataFolder = QuillaryTest::Sandbox::appDataDir();
        QVERIFY(QDir::isAbsolutePath(dataFolder));
        // The note ends with a newline and then the data folder's absolute path.
        QVERIFY(dialog.label_2->text().endsWith(QLatin1Char('\n') + dataFolder));
        QVERIFY(!dialog.label_2->text().contains(QStringLiteral("application's path")));
        // Plain text keeps any markup characters in the path from being rendered.
        QCOMPARE(dialog.label_2->textFormat(), Qt::PlainText);
        // The backup path joins the data folder, the stored relative folder and the file's own
        // name. For example, "/somewhere/Font.ttf" with "kept/old" gives the data folder plus
        // "/kept/old/Font.ttf".
        QCOMPARE(Quillary::backupPathFor(QStringLiteral("/somewhere/Font.ttf")),
                 dataFolder + QStringLiteral("/kept/old/Font.ttf"));
        // Not the folder of the program, nor the working folder.
        QVERIFY(!dialog.label_2->text().endsWith(QLatin1Char('\n') + QCoreApplication::applicationDirPath()));
        QVERIFY(!dialog.label_2->text().endsWith(QLatin1Char('\n') + QDir::currentPath()));
    }

    void okStoresEveryOption()
    {
        {
            Settings settings;
            // A custom default text is stored first. Since flipEveryOption checks the restore box,
            // Ok must drop it: the key is absent and the built-in text comes back.
            settings.setDefaultText(QStringLiteral("<p>mine</p>"));
        }
        Settings settings;
        SettingsDialog dialog(&settings);
        flipEveryOption(dialog);
        // An absolute path inside the data folder. The check on backup_folder below expects the
        // relative form "backups/old".
        const QString inside = QuillaryTest::Sandbox::appDataFile(QStringLiteral("backups/old"));
        dialog.saveFontFolderLineEdit->setText(inside);
        dialog.confirmationBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // Read back from the file by another reader.
        QSettings file(Settings::settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("preview_highlighted")).toBool(), false);
        QCOMPARE(file.value(QStringLiteral("save_uninstalled")).toBool(), false);
        QCOMPARE(file.value(QStringLiteral("overwrite_installed")).toBool(), false);
        QCOMPARE(file.value(QStringLiteral("logging")).toBool(), true);
        QCOMPARE(file.value(QStringLiteral("backup_folder")).toString(), QStringLiteral("backups/old"));
        QVERIFY(!file.contains(QStringLiteral("default/text")));
        QCOMPARE(Settings().defaultText(), Settings::builtInDefaultText());

        // The dialog opens again with what was stored.
        SettingsDialog again(&settings);
        QVERIFY(!again.previewHighlightedCheckBox->isChecked());
        QVERIFY(!again.saveUninstalledCheckbox->isChecked());
        QVERIFY(!again.widget->isEnabled());
        QVERIFY(again.loggingCheckBox->isChecked());
        QVERIFY(!again.restoreInstructionsCheckbox->isChecked());
        QCOMPARE(again.saveFontFolderLineEdit->text(), QStringLiteral("backups/old"));
    }

    void cancelChangesNothing()
    {
        {
            Settings settings;
            settings.setLogging(false);
        }
        // The logging value written above makes the file exist, so the bytes compared below hold
        // real content.
        const QByteArray before = settingsFileBytes();
        Settings settings;
        SettingsDialog dialog(&settings);
        flipEveryOption(dialog);
        dialog.saveFontFolderLineEdit->setText(QStringLiteral("/elsewhere"));
        dialog.confirmationBox->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Syncing first pushes any write the dialog made into the file before the bytes are
        // compared.
        settings.sync();
        QCOMPARE(settingsFileBytes(), before);
        QCOMPARE(settings.logging(), false);
    }

    void relativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stored");
        const QString program = QuillaryTest::Sandbox::appDataDir();
        QDir parent(program);
        parent.cdUp();
        // The path lies directly in the data folder, so only the folder's own name is stored.
        QTest::newRow("inside") << program + QStringLiteral("/uninstalled_fonts") << QStringLiteral("uninstalled_fonts");
        // A sibling of the data folder is stored with a step up: "../kept".
        QTest::newRow("beside") << parent.absoluteFilePath(QStringLiteral("kept"))
                                << QStringLiteral("../kept");
        // A relative path is only normalized: "." is dropped and "b/.." cancels, leaving "a/c".
        QTest::newRow("already relative") << QStringLiteral("a/./b/../c") << QStringLiteral("a/c");
        // Empty input stays empty. emptyFolderFieldMeansTheDefault shows that Ok then stores the
        // default folder.
        QTest::newRow("empty") << QString() << QString();
    }

    void relativePaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, stored);
        QCOMPARE(SettingsDialog::relativeToDataFolder(path), stored);
    }

    // Emptying the folder field and pressing Ok goes back to the default
    // folder, in the settings and in the dialog opened again.
    void emptyFolderFieldMeansTheDefault()
    {
        {
            Settings settings;
            settings.setFontBackupFolder(QStringLiteral("/elsewhere"));
        }
        Settings settings;
        SettingsDialog dialog(&settings);
        QCOMPARE(dialog.saveFontFolderLineEdit->text(), QStringLiteral("/elsewhere"));
        dialog.saveFontFolderLineEdit->clear();
        dialog.confirmationBox->button(QDialogButtonBox::Ok)->click();
        // A fresh Settings reads the value back, showing the empty field was stored as
        // "uninstalled_fonts", not as an empty path.
        QCOMPARE(Settings().fontBackupFolder(), QStringLiteral("uninstalled_fonts"));
        SettingsDialog again(&settings);
        QCOMPARE(again.saveFontFolderLineEdit->text(), QStringLiteral("uninstalled_fonts"));
    }

    void browseChoosesFolderRelativeToDataFolder()
    {
        const QString chosen = QuillaryTest::Sandbox::appDataFile(QStringLiteral("h7-browse-test"));
        // Only a folder that this test made is removed again.
        QVERIFY(!QFileInfo::exists(chosen));
        QVERIFY(QDir().mkpath(chosen));
        Settings settings;
        SettingsDialog dialog(&settings);
        // The folder dialog is answered with an absolute path inside the data folder. The field
        // gets only the relative name.
        QuillaryTest::ModalAnswer answer(QuillaryTest::chooseFolder(chosen));
        dialog.browseSaveFontFolderButton->click();
        QVERIFY(answer.answered());
        QCOMPARE(answer.windowTitle(), QStringLiteral("Select folder to backup uninstalled fonts to"));
        QCOMPARE(dialog.saveFontFolderLineEdit->text(), QStringLiteral("h7-browse-test"));
        QDir(chosen).removeRecursively();

        // A cancelled chooser changes nothing.
        QuillaryTest::ModalAnswer cancel(QuillaryTest::cancelFolder());
        dialog.browseSaveFontFolderButton->click();
        QVERIFY(cancel.answered());
        // The field keeps the folder chosen before, even though that folder was removed above.
        QCOMPARE(dialog.saveFontFolderLineEdit->text(), QStringLiteral("h7-browse-test"));
    }
};

QUILLARY_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
