/*
 * Builds one temporary folder per test program to stand for the user's home, XDG folders,
 * fontconfig setup and working directory, and hands out paths inside it. prepare makes the folder
 * once and creates its subfolders. It copies DejaVu Sans in as a system font when that font is
 * installed, writes a fonts.conf that names only the two font folders, and points the environment
 * at them. The path helpers build on root(), which is empty before prepare. The font helpers find
 * fonts under /usr/share/fonts, copy them, and fill folders with hard-linked names.
 */
#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace QuillaryTest {

namespace {

// Created by prepare and deleted by its atexit handler; null before prepare and after exit.
QTemporaryDir *sandboxDir = nullptr;

void setEnv(const char *name, const QString &value)
{
    // encodeName gives the local 8-bit file name encoding, which the C library and child programs
    // read back.
    qputenv(name, QFile::encodeName(value));
}

} // namespace

void writeFontsConf(const QString &file, const QStringList &dirs, const QString &cacheDir)
{
    QFile conf(file);
    // Any failure aborts the test program at once; callers get no result to check.
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "sandbox: cannot write %s\n", qPrintable(file));
        std::abort();
    }
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
    for (const QString &dir : dirs)
        xml += "  <dir>" + dir.toHtmlEscaped().toUtf8() + "</dir>\n";
    xml += "  <cachedir>" + cacheDir.toHtmlEscaped().toUtf8() + "</cachedir>\n</fontconfig>\n";
    conf.write(xml);
}

void Sandbox::prepare()
{
    // A second call returns at once and keeps the first folder and environment.
    if (sandboxDir)
        return;
    // QTemporaryDir replaces XXXXXX with random characters, so test programs run side by side each
    // get their own folder.
    sandboxDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillary-test-XXXXXX"));
    if (!sandboxDir->isValid()) {
        std::fprintf(stderr, "sandbox: cannot create a temporary folder\n");
        std::abort();
    }
    // Removed at exit, after the application object is gone.
    std::atexit([] {
        delete sandboxDir;
        sandboxDir = nullptr;
    });

    const QString base = sandboxDir->path();
    for (const char *sub : {"home", "data/fonts", "config", "cache/fontconfig", "runtime", "system-fonts", "work"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
    // Qt expects XDG_RUNTIME_DIR to be owner-only (0700) and warns otherwise.
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Copied only when installed; otherwise system-fonts stays empty.
    const QString dejavu = debianFont(QStringLiteral("DejaVuSans.ttf"));
    if (!dejavu.isEmpty())
        copyInto(dejavu, base + QStringLiteral("/system-fonts"));

    setEnv("HOME", base + QStringLiteral("/home"));
    setEnv("XDG_DATA_HOME", base + QStringLiteral("/data"));
    setEnv("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
    setEnv("XDG_CACHE_HOME", base + QStringLiteral("/cache"));
    setEnv("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"));
    // Keep the user's real fonts and settings out of sight of fontconfig.
    setEnv("XDG_DATA_DIRS", base + QStringLiteral("/data"));
    setEnv("XDG_CONFIG_DIRS", base + QStringLiteral("/config"));
    qunsetenv("windir");
    const QString conf = base + QStringLiteral("/fonts.conf");
    // Only these two folders are listed, and the cache stays inside the sandbox, so fontconfig
    // writes nothing to the user's cache.
    writeFontsConf(conf, {base + QStringLiteral("/system-fonts"), base + QStringLiteral("/data/fonts")},
                   base + QStringLiteral("/cache/fontconfig"));
    setEnv("FONTCONFIG_FILE", conf);
    setEnv("FONTCONFIG_PATH", base);
    // A platform the caller already set wins; otherwise offscreen lets widget tests run without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir::setCurrent(base + QStringLiteral("/work"));
}

QString Sandbox::root()
{
    // Empty before prepare, so path("data/fonts") then gives "/data/fonts", under the file system
    // root.
    return sandboxDir ? sandboxDir->path() : QString();
}

QString Sandbox::path(const QString &relative)
{
    return root() + QLatin1Char('/') + relative;
}

QString Sandbox::userFontsDir()
{
    return path(QStringLiteral("data/fonts"));
}

QString Sandbox::appDataDir()
{
    // Not created here; writeStoreEntries makes it with mkpath before it writes.
    return path(QStringLiteral("data/quillary"));
}

QString Sandbox::appDataFile(const QString &name)
{
    return appDataDir() + QLatin1Char('/') + name;
}

QString Sandbox::systemFontsDir()
{
    return path(QStringLiteral("system-fonts"));
}

QString debianFont(const QString &fileName)
{
    QDirIterator it(QStringLiteral("/usr/share/fonts"), {fileName}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

QStringList debianFonts()
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorted, so the order does not depend on the order in which the folders list their files.
    files.sort();
    return files;
}

QString copyInto(const QString &file, const QString &folder, const QString &newName)
{
    const QString target = folder + QLatin1Char('/') + (newName.isEmpty() ? QFileInfo(file).fileName() : newName);
    // QFile::copy refuses to overwrite an existing target, so the target is removed first.
    QFile::remove(target);
    if (!QFile::copy(file, target))
        return QString();
    // Mode 0644 whatever the source's modes were.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return target;
}

bool fillWithFontNames(const QString &folder, int count)
{
    // One shared copy per font lives in font-copies, and each name in folder is a hard link to it,
    // so any count takes the space of at most six files.
    const QString store = Sandbox::path(QStringLiteral("font-copies"));
    if (!QDir().mkpath(store) || !QDir().mkpath(folder))
        return false;
    const QStringList names{"DejaVuSans.ttf", "DejaVuSerif.ttf", "LiberationSans-Regular.ttf",
                            "LiberationMono-Regular.ttf", "LiberationSerif-Regular.ttf", "DejaVuSansMono.ttf"};
    for (int i = 0; i < count; ++i) {
        // Round robin: i = 7 picks names[1], DejaVuSerif.ttf, and the link becomes
        // DejaVuSerif-007.ttf.
        const QString name = names.at(i % names.size());
        const QString copy = QDir(store).filePath(name);
        // Copied on first use only. When the font is not installed, debianFont returns empty, the
        // copy fails and the call returns false.
        if (!QFile::exists(copy) && copyInto(debianFont(name), store).isEmpty())
            return false;
        const QString link = QStringLiteral("%1/%2-%3.ttf").arg(folder, QFileInfo(name).completeBaseName()).arg(i, 3, 10, QLatin1Char('0'));
        // link fails when the name already exists, so filling the same folder twice fails.
        if (::link(QFile::encodeName(copy).constData(), QFile::encodeName(link).constData()) != 0)
            return false;
    }
    return true;
}

} // namespace QuillaryTest
