#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>

namespace QuillaryTest {

// A fresh temporary folder that stands in for the user's home during one test
// program: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, FONTCONFIG_FILE and the working directory all point into it.
// fontconfig sees only two folders: "system-fonts" (a copy of DejaVu Sans, so
// widgets can draw text) and the user fonts folder "data/fonts". The folder is
// removed when the program ends.
class Sandbox
{
public:
    // Must run before the application object is created, while no thread reads
    // the environment.
    static void prepare();

    static QString root();
    static QString path(const QString &relative);
    // $XDG_DATA_HOME/fonts: the user fonts folder (created).
    static QString userFontsDir();
    // $XDG_DATA_HOME/quillary: the program's own files (not created).
    static QString appDataDir();
    // A file in appDataDir().
    static QString appDataFile(const QString &name);
    // The test's stand-in for the system fonts folder that fontconfig lists.
    static QString systemFontsDir();
};

// Absolute path of a font file shipped by a Debian font package, found by its
// file name under /usr/share/fonts; empty when it is not installed.
QString debianFont(const QString &fileName);
// Every *.ttf and *.otf file under /usr/share/fonts, sorted.
QStringList debianFonts();
// Writes a fontconfig configuration that lists only the given font folders and
// keeps its cache in cacheDir; aborts when it cannot.
void writeFontsConf(const QString &file, const QStringList &dirs, const QString &cacheDir);
// Copies a file into a folder; returns the new path or "" on failure.
QString copyInto(const QString &file, const QString &folder, const QString &newName = QString());
// Fills the folder with count names ("DejaVuSans-000.ttf", ...) of six small
// Debian fonts, round robin: hard links to copies kept in the sandbox, files
// that no other program touches. False when a font is missing or a link fails.
bool fillWithFontNames(const QString &folder, int count);

} // namespace QuillaryTest

#define QUILLARY_TEST_MAIN_IMPL(TestObject, AppClass)                                                                 \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QuillaryTest::Sandbox::prepare();                                                                              \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// A test with widgets (QApplication) or without (QCoreApplication), each in its sandbox.
#define QUILLARY_TEST_MAIN(TestObject) QUILLARY_TEST_MAIN_IMPL(TestObject, QApplication)
#define QUILLARY_TEST_GUILESS_MAIN(TestObject) QUILLARY_TEST_MAIN_IMPL(TestObject, QCoreApplication)
