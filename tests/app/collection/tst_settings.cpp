/*
 * Checks Settings against a settings file in a sandbox data folder: the defaults on a fresh start,
 * the round trip through each setter and getter, the INI group that each key lands in, how odd
 * stored values convert, re-reading on sync, objects used at once from pool threads, and saves
 * that fail on a full or size-limited file system. A Settings object writes its changes when it is
 * synced or goes out of scope, so most tests change a short-lived object and then check the raw
 * bytes or a new object. init and cleanup remove the file, so each test starts without one. A
 * second group holds SettingsFileFormat's QSettings format against Qt's IniFormat, byte for byte
 * when writing and key by key when reading.
 */
#include "app/collection/settings.h"
#include "app/collection/settingsfileformat.h"
#include "filesizelimit.h"
#include "privatemount.h"
#include "std/logger.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTextDocument>
#include <QtConcurrent>

#include <functional>
#include <optional>

using Quillary::Settings;
using Quillary::SettingsFileFormat;

namespace {

// Returns the whole file, or an empty array if it cannot be opened, so a missing file and an empty
// one compare alike.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray fileText()
{
    // Reads the bytes directly rather than through Settings, so the tests see exactly what a save
    // wrote.
    return contents(Settings::settingsFilePath());
}

// Two files of their own for each use, named after the test row: one for
// Qt's INI format and one for the settings file's.
QPair<QString, QString> formatFiles()
{
    // The counter keeps every pair unique within a run: the first call gives formats/1-qt.ini and
    // formats/1-ours.ini, because the first arg fills %1 with the count and leaves %2 for the
    // second arg.
    static int count = 0;
    const QString folder = QuillaryTest::Sandbox::path(QStringLiteral("formats"));
    const QString name = folder + QStringLiteral("/%1-%2.ini").arg(++count);
    return {name.arg(QStringLiteral("qt")), name.arg(QStringLiteral("ours"))};
}

QString logPath()
{
    return QuillaryTest::Sandbox::path(QStringLiteral("quillary.log"));
}

void writeFile(const QByteArray &text)
{
    // The folder is created first because the file, and perhaps its folder, may not exist yet. A
    // failing QVERIFY here returns only from this helper, but the test is already marked failed.
    QVERIFY(QDir().mkpath(QFileInfo(Settings::settingsFilePath()).absolutePath()));
    QFile file(Settings::settingsFilePath());
    // Truncate lets shorter text fully replace a longer file left by an earlier write.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The log is opened once at a sandbox path, so failedSaveKeepsTheFile can count the warnings
    // that failed saves add to it.
    void initTestCase() { Logger::init(QFile::encodeName(logPath()).toStdString()); }
    // Each test program has a data folder of its own (the sandbox's); the file
    // is removed around every test so that runs stay independent.
    void init() { QFile::remove(Settings::settingsFilePath()); }
    void cleanup() { QFile::remove(Settings::settingsFilePath()); }

    void filePath()
    {
        // Every test here reads and writes quillary.ini in the sandbox's data folder.
        QCOMPARE(Settings::settingsFilePath(), QuillaryTest::Sandbox::appDataFile(QStringLiteral("quillary.ini")));
    }

    // An emptied backup folder, written by the program or by hand, means the
    // default folder rather than the data folder itself.
    void emptyBackupFolderMeansTheDefault()
    {
        {
            Settings settings;
            // The empty value is still written as a key. Below, the file is also written by hand,
            // once with an empty value and once with a real one, to show that only the empty case
            // falls back.
            settings.setFontBackupFolder(QString());
        }
        QVERIFY(fileText().contains("backup_folder="));
        QCOMPARE(Settings().fontBackupFolder(), QStringLiteral("uninstalled_fonts"));
        writeFile("[General]\nbackup_folder=\n");
        QCOMPARE(Settings().fontBackupFolder(), QStringLiteral("uninstalled_fonts"));
        writeFile("[General]\nbackup_folder=elsewhere\n");
        QCOMPARE(Settings().fontBackupFolder(), QStringLiteral("elsewhere"));
    }

    void freshStartReadsDefaults()
    {
        Settings settings;
        // With no file present, every getter returns its built-in default.
        QCOMPARE(settings.defaultText(), Settings::builtInDefaultText());
        QCOMPARE(settings.defaultSize(), 14);
        QCOMPARE(settings.fontPaths(), QStringList());
        QCOMPARE(settings.listFontSize(), 12);
        QCOMPARE(settings.donated(), false);
        QCOMPARE(settings.saveUninstalledFonts(), true);
        QCOMPARE(settings.overwriteInstalledFonts(), true);
        QCOMPARE(settings.fontBackupFolder(), QStringLiteral("uninstalled_fonts"));
        QCOMPARE(settings.logging(), false);
        QCOMPARE(settings.previewHighlighted(), true);
    }

    void builtInDocument()
    {
        const QString text = Settings::builtInDefaultText();
        // The size and line-break count flag any change quickly. The one newline comes right after
        // the body tag, as the full comparison below spells out.
        QCOMPARE(text.size(), 1027);
        QCOMPARE(text.count(u'\n'), 1);
        QVERIFY(text.startsWith(QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\"><html><head>")));
        QVERIFY(text.contains(QStringLiteral("font-family:'Adobe Caslon Pro Bold'; font-size:14pt; font-weight:400; font-style:normal;\">\n<p style=")));
        // mightBeRichText only checks for a leading tag, so this shows the text is taken as HTML
        // rather than plain text.
        QVERIFY(Qt::mightBeRichText(text));
        QCOMPARE(text.count(QStringLiteral("<li>")), 6);
        QVERIFY(text.endsWith(QStringLiteral("<li>Additional options available in the settings dialog.</li></ul><p></body></html>")));

        // The whole document, piece by piece as the editor writes it.
        QString expected = QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">"
            "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: pre-wrap; }</style></head>"
            "<body style=\" font-family:'Adobe Caslon Pro Bold'; font-size:14pt; font-weight:400; font-style:normal;\">\n"
            "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">"
            "This text remains in sync with all other preview boxes with regards to content and format, except for the selected font family.</p>"
            "<p><ul>");
        const QStringList items = {QStringLiteral("Edit this text using the tools above."),
                                   QStringLiteral("Use the mouse wheel while pressing Ctrl to enlarge or shrink the entire text."),
                                   QStringLiteral("The font family name appears at the bottom right."),
                                   QStringLiteral("Select fonts using the checkbox next to their name, and then select an action from the menubar."),
                                   QStringLiteral("By default uninstall fonts are saved in 'uninstalled_fonts' folder"),
                                   QStringLiteral("Additional options available in the settings dialog.")};
        // Each item is wrapped in its own li element with nothing between them, matching the six
        // li elements counted above.
        for (const QString &item : items)
            expected += QStringLiteral("<li>%1</li>").arg(item);
        expected += QStringLiteral("</ul><p></body></html>");
        QCOMPARE(text, expected);
    }

    void roundTrip_data()
    {
        // group is the bracketed header a key's line must follow: keys with a slash go under their
        // first part, and bare keys go under [General].
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("group");
        QTest::newRow("default/text") << "default/text" << QVariant(QStringLiteral("<b>x</b>")) << QByteArray("[default]");
        // Commas, quotes, semicolons and a line break survive the INI file.
        QTest::newRow("default/text, the built-in document") << "default/text" << QVariant(Settings::builtInDefaultText()) << QByteArray("[default]");
        QTest::newRow("default/size") << "default/size" << QVariant(22) << QByteArray("[default]");
        QTest::newRow("font_paths") << "font_paths" << QVariant(QStringList{QStringLiteral("/a"), QStringLiteral("/b c")}) << QByteArray("[General]");
        QTest::newRow("font_paths, one folder with a comma") << "font_paths" << QVariant(QStringList{QStringLiteral("/fonts, old")}) << QByteArray("[General]");
        QTest::newRow("list_preview_size") << "list_preview_size" << QVariant(9) << QByteArray("[General]");
        QTest::newRow("donated") << "donated" << QVariant(true) << QByteArray("[General]");
        QTest::newRow("save_uninstalled") << "save_uninstalled" << QVariant(false) << QByteArray("[General]");
        QTest::newRow("overwrite_installed") << "overwrite_installed" << QVariant(false) << QByteArray("[General]");
        QTest::newRow("backup_folder") << "backup_folder" << QVariant(QStringLiteral("/tmp/bk")) << QByteArray("[General]");
        QTest::newRow("logging") << "logging" << QVariant(true) << QByteArray("[General]");
        QTest::newRow("preview_highlighted") << "preview_highlighted" << QVariant(false) << QByteArray("[General]");
    }

    // Each setter writes its key, each getter reads it back, and the key lands
    // in the group the INI format gives it.
    void roundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, group);

        using Setter = std::function<void(Settings &, const QVariant &)>;
        using Getter = std::function<QVariant(const Settings &)>;
        // Maps each key to a setter and getter that convert through QVariant, so one test body
        // covers every typed accessor. A key missing from this table would give empty
        // std::function objects, and calling them throws std::bad_function_call.
        const QHash<QString, QPair<Setter, Getter>> access = {
            {"default/text", {[](Settings &s, const QVariant &v) { s.setDefaultText(v.toString()); }, [](const Settings &s) { return QVariant(s.defaultText()); }}},
            {"default/size", {[](Settings &s, const QVariant &v) { s.setDefaultSize(v.toInt()); }, [](const Settings &s) { return QVariant(s.defaultSize()); }}},
            {"font_paths", {[](Settings &s, const QVariant &v) { s.setFontPaths(v.toStringList()); }, [](const Settings &s) { return QVariant(s.fontPaths()); }}},
            {"list_preview_size", {[](Settings &s, const QVariant &v) { s.setListFontSize(v.toInt()); }, [](const Settings &s) { return QVariant(s.listFontSize()); }}},
            {"donated", {[](Settings &s, const QVariant &v) { s.setDonated(v.toBool()); }, [](const Settings &s) { return QVariant(s.donated()); }}},
            {"save_uninstalled", {[](Settings &s, const QVariant &v) { s.setSaveUninstalledFonts(v.toBool()); }, [](const Settings &s) { return QVariant(s.saveUninstalledFonts()); }}},
            {"overwrite_installed", {[](Settings &s, const QVariant &v) { s.setOverwriteInstalledFonts(v.toBool()); }, [](const Settings &s) { return QVariant(s.overwriteInstalledFonts()); }}},
            {"backup_folder", {[](Settings &s, const QVariant &v) { s.setFontBackupFolder(v.toString()); }, [](const Settings &s) { return QVariant(s.fontBackupFolder()); }}},
            {"logging", {[](Settings &s, const QVariant &v) { s.setLogging(v.toBool()); }, [](const Settings &s) { return QVariant(s.logging()); }}},
            {"preview_highlighted", {[](Settings &s, const QVariant &v) { s.setPreviewHighlighted(v.toBool()); }, [](const Settings &s) { return QVariant(s.previewHighlighted()); }}},
        };
        {
            Settings settings;
            access.value(key).first(settings, value);
            // This read-back on the same object comes before any save, so it checks the in-memory
            // value only.
            QCOMPARE(access.value(key).second(settings), value);
        }
        // The short-lived object wrote its change when it went out of scope.
        const QByteArray text = fileText();
        // Takes the part after the last slash: "default/size" gives "size", because the file
        // stores that key as size= under [default].
        const QByteArray bare = key.section(u'/', -1).toLatin1();
        // Requires the header on a line of its own, and the first "bare=" after the header's first
        // position. With "[default]\nsize=22\n", the header is at index 0 and size= at index 10.
        // The file text is the failure message.
        QVERIFY2(text.contains(group + "\n") && text.indexOf(bare + "=") > text.indexOf(group), text.constData());
        QSettings reader(Settings::settingsFilePath(), QSettings::IniFormat);
        // A plain QSettings reading the same file as IniFormat must agree. Both sides are compared
        // as text, so a bool stored as true matches the string "true".
        QCOMPARE(reader.value(key).toString(), value.toString());
        // A new object reads the file afresh, which shows the value survived the save.
        Settings again;
        QCOMPARE(access.value(key).second(again), value);
    }

    void resetDefaultText()
    {
        Settings settings;
        settings.setDefaultText(QStringLiteral("mine"));
        settings.sync();
        QVERIFY(fileText().contains("text=mine"));
        // Resetting removes the key rather than storing the built-in text, so no "text=" line
        // remains and the getter falls back to the built-in document.
        settings.resetDefaultText();
        settings.sync();
        QVERIFY(!fileText().contains("text="));
        QCOMPARE(settings.defaultText(), Settings::builtInDefaultText());
    }

    void emptyFontPaths()
    {
        {
            Settings settings;
            // An empty list is saved as a present key with an empty value. It reads back as an
            // empty list, not as a list holding one empty string.
            settings.setFontPaths(QStringList());
        }
        QVERIFY(fileText().contains("font_paths="));
        QCOMPARE(Settings().fontPaths(), QStringList());
    }

    void presentKeysConvertWhateverTheyHold()
    {
        // Present keys are converted whatever they hold, not replaced by defaults: "abc" and an
        // empty value give 0 rather than 14 or 12, and any text other than an empty string, "0" or
        // "false" reads as true.
        writeFile("[default]\nsize=abc\n[General]\nlist_preview_size=\ndonated=yes please\n");
        Settings settings;
        QCOMPARE(settings.defaultSize(), 0);
        QCOMPARE(settings.listFontSize(), 0);
        QCOMPARE(settings.donated(), true);
    }

    void unreadableFileReadsDefaults()
    {
        // A file in which no line forms a key leaves every getter at its default instead of
        // failing.
        writeFile("\xff\xfe\x00garbage without any key\n");
        Settings settings;
        QCOMPARE(settings.defaultSize(), 14);
        QCOMPARE(settings.fontBackupFolder(), QStringLiteral("uninstalled_fonts"));
    }

    void syncRereadsTheFile()
    {
        Settings settings;
        // The first object has already read the file, so the later check shows that sync reloads
        // it.
        QCOMPARE(settings.listFontSize(), 12);
        {
            Settings other;
            // The other object saves 30 when it is destroyed at the end of this block.
            other.setListFontSize(30);
        }
        settings.sync();
        QCOMPARE(settings.listFontSize(), 30);
    }

    // Pool threads build their own objects on the same file.
    void objectsInPoolThreads()
    {
        {
            Settings settings;
            settings.setFontBackupFolder(QStringLiteral("/somewhere"));
        }
        // The 32 items only make blockingMapped run 32 calls in the pool. Their values are unused.
        const QList<int> runs(32, 0);
        // Each call builds, reads and destroys its own object in whatever pool thread runs it.
        const QList<QString> folders = QtConcurrent::blockingMapped(runs, [](int) { return Settings().fontBackupFolder(); });
        for (const QString &folder : folders)
            QCOMPARE(folder, QStringLiteral("/somewhere"));

        // Objects that each change one key at once lose none of the others'.
        const QList<std::function<void(Settings &)>> changes = {
            [](Settings &s) { s.setDonated(true); },          [](Settings &s) { s.setLogging(true); },
            [](Settings &s) { s.setDefaultSize(30); },        [](Settings &s) { s.setListFontSize(31); },
            [](Settings &s) { s.setPreviewHighlighted(false); }, [](Settings &s) { s.setFontPaths({QStringLiteral("/p")}); },
        };
        // Six objects each change a different key at the same time. A save that rewrote the file
        // from a copy read before another object's save would drop that object's key, and the
        // checks below would fail.
        QtConcurrent::blockingMap(changes, [](const std::function<void(Settings &)> &change) {
            Settings settings;
            change(settings);
        });
        const Settings settings;
        QVERIFY(settings.donated() && settings.logging() && !settings.previewHighlighted());
        QCOMPARE(settings.defaultSize(), 30);
        QCOMPARE(settings.listFontSize(), 31);
        QCOMPARE(settings.fontPaths(), QStringList{QStringLiteral("/p")});
        // The backup folder was saved before any pool work and must survive all six concurrent
        // saves.
        QCOMPARE(settings.fontBackupFolder(), QStringLiteral("/somewhere"));
    }

    // A save that cannot be written whole (a full disk, a file size limit)
    // leaves the file byte for byte and says so, in Qt's output and in the log;
    // the changes stay pending and a later save writes them.
    void failedSaveKeepsTheFile_data()
    {
        // The rows differ in how a save fails: by leaving 1 or 0 free pages on a small tmpfs, or
        // by a 4096-byte file size limit.
        QTest::addColumn<int>("pagesLeft"); // of a full tmpfs; -1: a file size limit instead
        QTest::newRow("full file system, room for the lock file only") << 1;
        QTest::newRow("full file system") << 0;
        QTest::newRow("file size limit") << -1;
    }

    void failedSaveKeepsTheFile()
    {
        QFETCH(int, pagesLeft);
        // The tmpfs is mounted over the data folder itself, so the settings file lives on it.
        // Without permission to mount, the full-disk rows are skipped.
        const QString folder = QuillaryTest::Sandbox::appDataDir();
        QVERIFY(QDir().mkpath(folder));
        const bool full = pagesLeft >= 0;
        if (full && !QuillaryTest::mountTmpfs(folder, 64))
            QSKIP("this process may not mount a tmpfs");
        // The guard removes the filler and unmounts even when a QVERIFY or QCOMPARE returns early.
        auto unmount = qScopeGuard([&] {
            QFile::remove(QDir(folder).filePath(QStringLiteral("filler")));
            if (full)
                QuillaryTest::unmountTmpfs(folder);
        });
        {
            // This first save happens while there is still room, and it gives the reference bytes
            // that every failed save must leave in place.
            Settings settings;
            settings.setDefaultSize(20);
            settings.setFontPaths({QStringLiteral("/fonts/a"), QStringLiteral("/fonts/b")});
            settings.setDonated(true);
            settings.setFontBackupFolder(QStringLiteral("/backups"));
        }
        const QByteArray before = fileText();
        QVERIFY2(before.contains("donated=true") && before.contains("size=20"), before.constData());
        // The log keeps growing across tests and rows, so only new lines are counted.
        const qint64 logBefore = contents(logPath()).count("The settings file");

        QStringList many;
        // Each path is at least 15 characters ("/fonts/folder 0"), so 300 of them exceed 4096
        // bytes and cannot fit under the limit.
        for (int i = 0; i < 300; ++i)
            many << QStringLiteral("/fonts/folder %1").arg(i);
        // Anchored at the start and open on the folder, so the warning matches wherever the
        // sandbox lies.
        const QRegularExpression warning(QStringLiteral("^The settings file .*quillary\\.ini could not be saved"));
        {
            // The limit is kept in an optional so it exists only in the size-limit row, and it is
            // destroyed when this block ends, before the file is rewritten below.
            std::optional<QuillaryTest::FileSizeLimit> limit;
            if (full) {
                // Fills the tmpfs until only pagesLeft pages remain.
                QVERIFY(QuillaryTest::fillFileSystem(folder, pagesLeft));
            } else {
                limit.emplace(4096);
                QVERIFY(limit->isActive());
            }
            Settings settings;
            settings.setFontPaths(many);
            settings.setDonated(false);
            // The expected warning must be registered before sync emits it. If it never appears,
            // the test fails.
            QTest::ignoreMessage(QtWarningMsg, warning);
            settings.sync();
            QCOMPARE(fileText(), before);
            // After the failed save the file is unchanged, yet the object still reports the new
            // list, so the change is still pending.
            QCOMPARE(settings.fontPaths(), many);
            // Once more when the object goes.
            QTest::ignoreMessage(QtWarningMsg, warning);
        }
        QCOMPARE(fileText(), before);
        // Each of the two failed saves, the explicit sync and the one on destruction, adds exactly
        // one log line.
        QCOMPARE(contents(logPath()).count("The settings file") - logBefore, 2);
        // Only quillary.ini and the filler may remain, so no partial or temporary file from the
        // failed writes is left behind.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QStringLiteral("filler"));
        QCOMPARE(left, QStringList{QStringLiteral("quillary.ini")});

        // In the full-disk rows, the filler must be removable to free space. In the size-limit row
        // there is no filler, so a failed removal is accepted.
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("filler"))) || !full);
        // This new object makes no changes of its own, so whatever its sync writes is the pending
        // changes from the failed saves, as the checks below require.
        Settings().sync();
        const QByteArray after = fileText();
        QVERIFY(after.contains("folder 299") && after.contains("donated=false") && after.contains("backup_folder=/backups"));
    }

    // The settings file's format writes the bytes Qt's INI format writes, and
    // each reads the other's file alike.
    void writesAsQtIniFormat_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // Each row stores a key of its own next to two fixed keys, so both the [General] and
        // [default] groups appear in the compared files.
        QTest::newRow("the built-in document") << "default/text" << QVariant(Settings::builtInDefaultText());
        QTest::newRow("spaces, quotes, =, ; and an @") << "backup_folder" << QVariant(QStringLiteral(" @a \"b\"=c;d\\ "));
        // Control characters, a NUL, accented letters and a character beyond the 16-bit range test
        // how escaping is written.
        QTest::newRow("controls and other scripts")
            << "default/text" << QVariant(QStringLiteral("\x01\t\r\n\u00e9\u2713 \U0001D11E ") + QChar(0) + QStringLiteral("9a"));
        QTest::newRow("a list of awkward items")
            << "font_paths" << QVariant(QStringList{QStringLiteral("/a, b"), QStringLiteral(" "), QString(), QStringLiteral("@x"), QStringLiteral("\"")});
        QTest::newRow("an empty list") << "font_paths" << QVariant(QStringList());
        QTest::newRow("a list of one empty item") << "font_paths" << QVariant(QStringList{QString()});
        // The key mixes non-ASCII letters, a space and a percent sign in both the group and the
        // key name, to test how key names are escaped.
        QTest::newRow("a number in a key of odd letters") << "Gr\u00fcppe 1/k\u00e9y %x" << QVariant(-7);
        QTest::newRow("a group named general") << "general/logging" << QVariant(true);
        // The explicit length of 6 keeps the bytes after the embedded NUL.
        QTest::newRow("bytes") << "bytes" << QVariant(QByteArray("\x00\xff\"a,b", 6));
        // A list holding a rectangle is written by both formats in their @-prefixed typed form.
        QTest::newRow("other types") << "other" << QVariant(QVariantList{1, QRect(1, 2, 3, 4), QStringLiteral("x")});
    }

    void writesAsQtIniFormat()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        const auto [qtFile, ourFile] = formatFiles();
        // Each QSettings is destroyed at the end of its iteration, so both files are written
        // before the comparison.
        for (const auto &[file, format] : {qMakePair(qtFile, QSettings::IniFormat), qMakePair(ourFile, SettingsFileFormat::format())}) {
            QSettings settings(file, format);
            settings.setValue(QStringLiteral("donated"), true);
            settings.setValue(QStringLiteral("default/size"), 20);
            settings.setValue(key, value);
        }
        QCOMPARE(contents(ourFile), contents(qtFile));
        // Reading Qt's file through SettingsFileFormat must give the same QVariant that IniFormat
        // reads from it.
        QCOMPARE(QSettings(qtFile, SettingsFileFormat::format()).value(key), QSettings(qtFile, QSettings::IniFormat).value(key));
    }

    void readsAsQtIniFormat_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A byte order mark, CRLF line ends, comment lines and trailing comments, and spaces
        // around "=".
        QTest::newRow("comments, CRLF, a BOM") << QByteArray("\xef\xbb\xbf; note\r\n[General]\r\nlogging=true ; on\r\n\r\n[default]\r\nsize = 9\r\n");
        QTest::newRow("quotes, escapes, a continued line")
            << QByteArray("[default]\ntext=\"a, b\" \\x41\\101\\q \\\n c\nsize=\" 1 \"\n[General]\nfont_paths=a , \"b\",,@@c\n");
        // Lines without "=", an unclosed header, an empty key, stray bytes and an unclosed quote
        // must be skipped or recovered in the same way by both readers.
        QTest::newRow("damaged lines") << QByteArray("garbage\n[default\nsize=3\n=\n[General]\nx\xff\xfe=\"open\nlogging=1\n");
        QTest::newRow("groups named general and odd keys") << QByteArray("[%General]\na=1\n[GENERAL]\nb%20c\\d=2\n[x%U00E9]\n%C3=3\n");
        // Typed @ values, including malformed and unknown ones, must decode to the same types.
        QTest::newRow("typed values") << QByteArray("[General]\na=@Rect(1 2 3 4)\nb=@ByteArray(\\xff)\nc=@Invalid()\nd=@Size(1)\ne=@x, @Point(1 2)\n");
    }

    void readsAsQtIniFormat()
    {
        QFETCH(QByteArray, text);
        const auto [qtFile, ourFile] = formatFiles();
        for (const QString &file : {qtFile, ourFile}) {
            QFile out(file);
            // The text is written through QFile, not QSettings, so both readers get the same raw
            // bytes.
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()) && out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(text), text.size());
        }
        const QSettings qt(qtFile, QSettings::IniFormat);
        const QSettings ours(ourFile, SettingsFileFormat::format());
        // At least two keys are required, so two readers that both read nothing cannot pass by
        // agreeing.
        QVERIFY(qt.allKeys().size() >= 2);
        QCOMPARE(ours.allKeys(), qt.allKeys());
        for (const QString &key : qt.allKeys()) {
            // The metatype is compared as well, because QVariant equality can convert between
            // types.
            QCOMPARE(ours.value(key).metaType(), qt.value(key).metaType());
            QCOMPARE(ours.value(key), qt.value(key));
        }
    }

    void setListFontSizeIsASlot()
    {
        Settings settings;
        // invokeMethod by name works only for a slot or an invokable method, and it runs
        // synchronously here.
        QVERIFY(QMetaObject::invokeMethod(&settings, "setListFontSize", Q_ARG(int, 17)));
        QCOMPARE(settings.listFontSize(), 17);
        // The slots in their declared order, and nothing else.
        const QMetaObject *meta = settings.metaObject();
        QStringList names;
        // Starting at methodOffset skips the methods inherited from QObject, so the list holds
        // only this class's signals, slots and invokables.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            names << QString::fromLatin1(meta->method(i).methodSignature());
        QCOMPARE(names, QStringList({"setDefaultText(QString)", "setFontPaths(QStringList)", "setDefaultSize(int)", "setListFontSize(int)",
                                     "setDonated(bool)", "setSaveUninstalledFonts(bool)", "setOverwriteInstalledFonts(bool)",
                                     "setFontBackupFolder(QString)", "setLogging(bool)", "setPreviewHighlighted(bool)"}));
    }
};

QUILLARY_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
