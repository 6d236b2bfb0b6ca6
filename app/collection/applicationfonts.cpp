#include "app/collection/applicationfonts.h"

#include "app/collection/filesteps.h"
#include "app/collection/fontfileoperations.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace Quillary {

namespace {

using FileSteps::FileId;

struct Kept
{
    ApplicationFonts::Font font;
    // The file as it was read: another file at its path, or the file changed
    // in place, is another FileId, and is read again.
    FileId file;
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
    const FileId file = FileSteps::identifyTarget(path);
    {
        QMutexLocker locker(&mutex);
        auto kept = byPath.find(path);
        if (kept != byPath.end() && kept->file == file) {
            ++kept->uses;
            return kept->font;
        }
    }
    // Read outside the lock: the font database has its own, and the window
    // may prepare the next collection meanwhile.
    Font font;
    font.id = loadFontFile(path);
    if (font.id >= 0)
        font.family = QFontDatabase::applicationFontFamilies(font.id).value(0);
    QMutexLocker locker(&mutex);
    auto kept = byPath.find(path);
    if (kept != byPath.end()) {
        if (kept->font.id >= 0)
            replaced << kept->font;
        byPath.erase(kept);
    }
    // A file that is no font (a folder's licence, say) is remembered too, so
    // that showing its folder again reads nothing; it has nothing in the
    // database.
    if (file.valid)
        byPath.insert(path, Kept{font, file, 1});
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
        if (kept == byPath.constEnd() || kept->file != FileSteps::identifyTarget(file)) {
            unknown = true;
            continue;
        }
        reused.insert(file);
        if (kept->font.id >= 0)
            shownFamilies.insert(kept->font.family);
    }
    QList<QString> unusedPaths;
    int unusedCount = int(replaced.size());
    int fonts = int(replaced.size());
    bool shared = false;
    for (auto kept = byPath.cbegin(); kept != byPath.cend(); ++kept) {
        const bool font = kept->font.id >= 0;
        fonts += font ? 1 : 0;
        if (kept->uses > 0 || reused.contains(kept.key()))
            continue;
        unusedPaths << kept.key();
        unusedCount += font ? 1 : 0;
        shared = shared || (font && shownFamilies.contains(kept->font.family));
    }
    for (const Font &font : std::as_const(replaced))
        shared = shared || shownFamilies.contains(font.family);
    if (unusedCount == 0 || !(unknown || shared || unusedCount > limit))
        return;
    const bool all = unusedCount == fonts;
    QList<int> unused;
    for (const QString &path : std::as_const(unusedPaths)) {
        const int id = byPath.take(path).font.id;
        if (id >= 0)
            unused << id;
    }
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
    int fonts = int(replaced.size());
    for (const Kept &kept : std::as_const(byPath))
        fonts += kept.font.id >= 0 ? 1 : 0;
    return fonts;
}

bool ApplicationFonts::holds(const QString &path)
{
    QMutexLocker locker(&mutex);
    const auto kept = byPath.constFind(path);
    return kept != byPath.constEnd() && kept->font.id >= 0;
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
