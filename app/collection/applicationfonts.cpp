#include "app/collection/applicationfonts.h"

#include "app/collection/fontfileoperations.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace Quillary {

namespace {

// A file as it was read: another file at its path, or the file changed in
// place, is read again.
struct Stamp
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const Stamp &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }
};

Stamp stampOf(const QString &path)
{
    Stamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.valid = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

struct Kept
{
    ApplicationFonts::Font font;
    Stamp stamp;
    int uses = 0;
};

QMutex mutex;
QHash<QString, Kept> byPath; // guarded by mutex
// Fonts of files read again since (they changed): still in the database,
// used by nothing new.
QList<ApplicationFonts::Font> replaced; // guarded by mutex
int limit = 5000;

} // namespace

ApplicationFonts::Font ApplicationFonts::add(const QString &path)
{
    const Stamp stamp = stampOf(path);
    {
        QMutexLocker locker(&mutex);
        auto kept = byPath.find(path);
        if (kept != byPath.end() && kept->stamp == stamp) {
            ++kept->uses;
            return kept->font;
        }
    }
    // Read outside the lock: the font database has its own, and the window
    // may prepare the next collection meanwhile.
    Font font;
    font.id = loadFontFile(path);
    if (font.id < 0)
        return font;
    font.family = QFontDatabase::applicationFontFamilies(font.id).value(0);
    QMutexLocker locker(&mutex);
    auto kept = byPath.find(path);
    if (kept != byPath.end()) {
        replaced << kept->font;
        byPath.erase(kept);
    }
    byPath.insert(path, Kept{font, stamp, 1});
    return font;
}

void ApplicationFonts::release(const QStringList &paths)
{
    QMutexLocker locker(&mutex);
    for (const QString &path : paths) {
        auto kept = byPath.find(path);
        if (kept != byPath.end() && kept->uses > 0)
            --kept->uses;
    }
}

void ApplicationFonts::prepareFor(const QStringList &files, const QSet<QString> &families)
{
    // Held while the fonts go too, so that no font is added between the
    // choice and the removal (a removal of all would take it too).
    QMutexLocker locker(&mutex);
    if (byPath.isEmpty() && replaced.isEmpty())
        return;
    bool unknown = false;
    QSet<QString> reused;
    QSet<QString> shownFamilies = families;
    for (const QString &file : files) {
        const auto kept = byPath.constFind(file);
        // A file changed since it was added is read again: its old font goes
        // first, as Qt would go on drawing it where the window drew it before.
        if (kept == byPath.constEnd() || !(kept->stamp == stampOf(file))) {
            unknown = true;
            continue;
        }
        reused.insert(file);
        shownFamilies.insert(kept->font.family);
    }
    QList<QString> unusedPaths;
    bool shared = false;
    for (auto kept = byPath.cbegin(); kept != byPath.cend(); ++kept) {
        if (kept->uses > 0 || reused.contains(kept.key()))
            continue;
        unusedPaths << kept.key();
        shared = shared || shownFamilies.contains(kept->font.family);
    }
    for (const Font &font : std::as_const(replaced))
        shared = shared || shownFamilies.contains(font.family);
    const int unusedCount = int(unusedPaths.size() + replaced.size());
    if (unusedCount == 0 || !(unknown || shared || unusedCount > limit))
        return;
    const bool all = unusedPaths.size() == byPath.size();
    QList<int> unused;
    for (const QString &path : std::as_const(unusedPaths))
        unused << byPath.take(path).font.id;
    for (const Font &font : std::as_const(replaced))
        unused << font.id;
    replaced.clear();
    // Without an application the font database is gone, and the fonts with it.
    if (!qGuiApp)
        return;
    // Each removal makes Qt forget its font database once more: all of them
    // go in one call where nothing else is kept.
    if (all) {
        QFontDatabase::removeAllApplicationFonts();
        return;
    }
    for (int id : std::as_const(unused))
        QFontDatabase::removeApplicationFont(id);
}

int ApplicationFonts::count()
{
    QMutexLocker locker(&mutex);
    return int(byPath.size() + replaced.size());
}

bool ApplicationFonts::holds(const QString &path)
{
    QMutexLocker locker(&mutex);
    return byPath.contains(path);
}

int ApplicationFonts::unusedLimit()
{
    QMutexLocker locker(&mutex);
    return limit;
}

void ApplicationFonts::setUnusedLimit(int value)
{
    QMutexLocker locker(&mutex);
    limit = value;
}

} // namespace Quillary
