#include "app/collection/applicationfonts.h"

#include "app/collection/filesteps.h"
#include "app/collection/fontfileoperations.h"
#include "app/collection/renamedfontcopies.h"
#include "app/collection/sfntfamilynames.h"
#include "app/platform/cachedfontfamilies.h"
#include "std/logger.h"

#include <QByteArray>
#include <QFont>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillary {

namespace {

using FileSteps::FileId;

// The bytes of a file, told apart by their size and two hashes of them.
struct Bytes
{
    qint64 size = -1; // -1: the file could not be read
    size_t first = 0;
    size_t second = 0;

    bool operator==(const Bytes &other) const
    {
        return size == other.size && first == other.first && second == other.second;
    }
    bool operator!=(const Bytes &other) const { return !(*this == other); }
};

size_t qHash(const Bytes &bytes, size_t seed = 0)
{
    return qHashMulti(seed, bytes.size, bytes.first, bytes.second);
}

// The calling thread's buffer for whole font files, reused from file to
// file: a buffer of each file's size of its own made glibc keep the largest
// of them in the heap after they were freed (its threshold for giving large
// blocks back follows the largest block freed), and faulted in new pages for
// each file. It goes with the thread.
QByteArray &fileBuffer()
{
    thread_local QByteArray buffer;
    return buffer;
}

// Reads the file whole (only a regular file: a FIFO would never end) into
// the calling thread's fileBuffer(), where its bytes stay until the thread
// reads the next file.
Bytes bytesOf(const QString &path)
{
    Bytes bytes;
    QByteArray &data = fileBuffer();
    data.resize(0);
    const int fd = FileSteps::openRegular(path);
    if (fd < 0)
        return bytes;
    struct stat info;
    bool read = ::fstat(fd, &info) == 0;
    if (read)
        data.reserve(qsizetype(info.st_size));
    char block[64 * 1024];
    while (read) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        read = got >= 0;
        if (got <= 0)
            break;
        data.append(block, qsizetype(got));
    }
    ::close(fd);
    if (!read)
        return bytes;
    bytes.size = data.size();
    bytes.first = qHashBits(data.constData(), size_t(data.size()), size_t(0x9e3779b97f4a7c15ULL));
    bytes.second = qHashBits(data.constData(), size_t(data.size()), size_t(0xc2b2ae3d27d4eb4fULL));
    return bytes;
}

// Family names compared as the font database compares them.
QString folded(const QString &family)
{
    return family.toCaseFolded();
}

// How a folder's load draws a family: under its own name (drawn empty) or
// under a renamed copy's.
struct Drawing
{
    QString drawn;
    QString ascii;
    // False for a file drawn as it is for holding an installed font's bytes:
    // the other files of its families are decided on their own.
    bool binds = true;
};

// One font in the font database (or bytes found to be no font), whatever
// paths lead to its bytes.
struct Face
{
    ApplicationFonts::Font font;
    int uses = 0;
    // The load whose collection shows it: it stays while that loads.
    quint64 reserved = 0;
    // A folder's font: the family names in its file (folded), and how it
    // is drawn, for the other files of those families in a later load.
    QStringList names;
    Drawing drawing;
    // An installed font's bytes, drawn as they are, whose family a folder
    // draws under a name of its own for another file of it: the copies under
    // those names (name -> font), which go with it.
    QHash<QString, int> copies;
};

// A file of a folder's load whose copy under a name of its own is still to
// be added: read again, and added where it still holds the bytes.
struct PendingCopy
{
    QString path;
    Bytes bytes;
    Drawing drawing;
};

// A path as it was read.
struct Kept
{
    // The file as it was read: another file at its path, or the file changed
    // in place, is another FileId, and is read again.
    FileId file;
    Bytes bytes;
};

QMutex mutex;
QHash<Bytes, Face> faces; // guarded by mutex
QHash<QString, Kept> byPath; // guarded by mutex; each leads to a face
QMultiHash<QString, Bytes> byFamily; // guarded by mutex; the faces that are fonts
// Fonts that left the database since the window last forgot the fonts it
// found: it may still draw their families with them.
QMultiHash<QString, Bytes> gone; // guarded by mutex
QSet<Bytes> goneBytes; // guarded by mutex; the same fonts
// Fonts added a second time for bytes that another task added meanwhile.
QList<int> strays; // guarded by mutex
// Counts the loads begun: the kept files of the last one stay while it loads.
quint64 preparation = 0; // guarded by mutex
bool takeOutBeforeNewFont = false; // guarded by mutex
std::atomic<bool> windowMustForget{false};
int removalCount = 0; // guarded by mutex
// The folder load begun last: the families the database knew at its start
// (folded; the fonts it finds kept aside), and how it draws each family it
// met so far. Empty for the installed fonts, which are drawn as they are.
bool drawingApart = false; // guarded by mutex
QSet<QString> knownFamilies; // guarded by mutex
QHash<QString, Drawing> loadDrawings; // guarded by mutex
// The files of the folder load begun last that hold an installed font's bytes
// and are drawn as they are, by family name (folded): where the load draws
// the family under a name of its own, they take that name too.
QMultiHash<QString, PendingCopy> loadAlike; // guarded by mutex
int limit = 20000; // guarded by mutex
// The families that left are remembered up to this many; beyond, the window
// forgets the fonts it found at its next result.
const int goneLimit = 20000;

// Held while Qt adds or takes out fonts, and while fontconfig's configuration
// is replaced: Qt adds each font to the configuration's set of application
// fonts without holding the configuration, which replacing it would free.
// Everything else Qt asks of fontconfig holds the configuration it asks.
QMutex configurationMutex;
// Fonts were added to fontconfig's configuration since it was read afresh.
bool configurationHoldsFonts = false; // guarded by configurationMutex

int addToDatabase(const QString &path, const QString &added)
{
    QMutexLocker locker(&configurationMutex);
    configurationHoldsFonts = true;
    return loadFontFile(path, added);
}

bool unused(const Face &face)
{
    return face.uses == 0 && face.reserved != preparation;
}

// Takes every unused kept font out of the font database in one go (mutex
// held): true when the database changed.
bool takeOutUnused()
{
    QList<int> ids = std::exchange(strays, {});
    bool used = false;
    for (auto face = faces.begin(); face != faces.end();) {
        if (!unused(*face)) {
            used = used || face->font.id >= 0;
            ++face;
            continue;
        }
        if (face->font.id >= 0) {
            ids << face->font.id;
            byFamily.remove(face->font.drawn, face.key());
            if (!gone.contains(face->font.drawn, face.key()))
                gone.insert(face->font.drawn, face.key());
            goneBytes.insert(face.key());
        }
        for (auto copy = face->copies.cbegin(); copy != face->copies.cend(); ++copy) {
            ids << copy.value();
            if (!gone.contains(copy.key(), face.key()))
                gone.insert(copy.key(), face.key());
        }
        face = faces.erase(face);
    }
    for (auto kept = byPath.begin(); kept != byPath.end();)
        kept = faces.contains(kept->bytes) ? std::next(kept) : byPath.erase(kept);
    // Without an application the font database is gone, and the fonts with it.
    if (ids.isEmpty() || !qGuiApp)
        return false;
    // Each removal makes Qt forget its font database once more: all of them
    // go in one call where nothing else is kept.
    {
        // Qt adds the fonts that stay to the configuration again.
        QMutexLocker configuration(&configurationMutex);
        configurationHoldsFonts = configurationHoldsFonts || used;
        if (!used) {
            QFontDatabase::removeAllApplicationFonts();
        } else {
            for (int id : std::as_const(ids))
                QFontDatabase::removeApplicationFont(id);
        }
    }
    ++removalCount;
    // Fonts go in the load's task: the window may still draw them.
    if (gone.size() > goneLimit)
        windowMustForget = true;
    return true;
}

// Qt reads every installed font again once a font left: here, in the load's
// task, rather than at the window's next text.
void refill()
{
    if (qGuiApp)
        QFontDatabase::families();
}

// True where fontconfig's cache of every font folder is current, so that its
// configuration is read afresh from the caches alone: a changed folder (an
// install run adds to the user's fonts folder until its end refreshes the
// cache) would have every font in it read again, seconds for 20,000 fonts.
bool cachesCurrent()
{
    FcConfig *config = FcConfigReference(nullptr);
    if (!config)
        return false;
    FcStrList *folders = FcConfigGetFontDirs(config);
    bool current = folders != nullptr;
    while (current) {
        const FcChar8 *folder = FcStrListNext(folders);
        if (!folder)
            break;
        current = FcDirCacheValid(folder);
    }
    if (folders)
        FcStrListDone(folders);
    FcConfigDestroy(config);
    return current;
}

// True where an unused kept font of the family has other bytes than every
// shown font of it (mutex held): it could draw in their place.
bool clashes(const QString &family, const QSet<Bytes> &shown)
{
    bool clash = false;
    for (auto kept = byFamily.constFind(family); kept != byFamily.cend() && kept.key() == family; ++kept)
        clash = clash || (!shown.contains(*kept) && unused(faces.value(*kept)));
    return clash;
}

// A font of the shown collection's family against the unused kept fonts and
// the fonts that left (mutex held): where one of those has other bytes than
// every shown font of the family, the unused kept fonts go and the window
// forgets. True when the database changed.
bool settleFamily(const QString &family, const QSet<Bytes> &shown)
{
    const bool clash = clashes(family, shown);
    bool forget = clash;
    for (auto left = gone.constFind(family); left != gone.cend() && left.key() == family; ++left)
        forget = forget || !shown.contains(*left);
    if (forget)
        windowMustForget = true;
    return clash && takeOutUnused();
}

// The fonts of the families a load uses, from its beginLoad() to its
// endLoad(), which run in its task: they are settled at its end, once every
// file it reads is used, so that a kept font that a later file of the load
// uses (an installed copy of a folder's fonts that share a renamed copy's
// family) does not go for an earlier one.
struct LoadFamilies
{
    // The preparation the load began with: another one means that its
    // collection was left.
    quint64 begun = 0;
    QHash<QString, QSet<Bytes>> shown;
    // The installed families it draws under a name of their own, the name
    // taken from the first of their files read; their installed fonts'
    // bytes, against which the kept fonts are settled where one of their
    // files could not be drawn so.
    QHash<QString, Drawing> apart;
    QHash<QString, QSet<Bytes>> apartShown;
    QSet<QString> failed;
};

LoadFamilies &loadFamilies()
{
    thread_local LoadFamilies families;
    return families;
}

// The families of a folder's font drawn as the face draws them, for the
// other files of the load (mutex held).
void noteDrawing(const Face &face)
{
    if (!drawingApart)
        return;
    for (const QString &name : face.names) {
        if (face.drawing.binds && !loadDrawings.contains(name))
            loadDrawings.insert(name, face.drawing);
    }
}

// A folder load's font drawn as it is for holding an installed font's bytes
// (its face made so by a folder's load, or by the installed fonts' load,
// which reads no names) against the families the load draws under a name of
// its own, and a font drawn under such a name against the load's earlier
// fonts of its family drawn as they are: the copies still to be added under
// that name (mutex held).
void matchAlike(const Face &face, const QString &path, const Bytes &bytes, QList<PendingCopy> *pending)
{
    if (!drawingApart || face.font.id < 0)
        return;
    if (face.drawing.drawn.isEmpty() && (!face.drawing.binds || face.names.isEmpty())) {
        const QStringList names = face.names.isEmpty() ? QStringList{folded(face.font.drawn)} : face.names;
        for (const QString &name : names) {
            const Drawing drawing = loadDrawings.value(name);
            if (!drawing.drawn.isEmpty()) {
                if (!face.copies.contains(drawing.drawn))
                    *pending << PendingCopy{path, bytes, drawing};
                return;
            }
        }
        for (const QString &name : names)
            loadAlike.insert(name, PendingCopy{path, bytes, Drawing()});
        return;
    }
    if (!face.drawing.binds || face.drawing.drawn.isEmpty())
        return;
    for (const QString &name : face.names) {
        for (PendingCopy alike : loadAlike.values(name)) {
            const Face other = faces.value(alike.bytes);
            if (other.font.id < 0 || other.copies.contains(face.drawing.drawn))
                continue;
            alike.drawing = face.drawing;
            *pending << alike;
        }
        loadAlike.remove(name);
    }
}

// One more use of the face of those bytes, which the collection shows (mutex
// held), read at that path; its family is settled at the load's end.
ApplicationFonts::Font use(Face &face, const Bytes bytes, const QString &path, QList<PendingCopy> *pending)
{
    ++face.uses;
    noteDrawing(face);
    matchAlike(face, path, bytes, pending);
    const ApplicationFonts::Font font = face.font;
    if (font.id >= 0)
        loadFamilies().shown[font.drawn].insert(bytes);
    return font;
}

// True where the file holds exactly these bytes.
bool holdsBytes(const char *path, const QByteArray &contents)
{
    const int fd = FileSteps::openRegular(QFile::decodeName(path));
    if (fd < 0)
        return false;
    const bool same = FileSteps::holdsExactly(fd, contents);
    ::close(fd);
    return same;
}

// True where an installed font that fontconfig lists under one of the
// families holds exactly these bytes (the installed copy of a folder's font):
// the file then draws as that one does. Only files of the same size are read.
bool listedAlike(const QStringList &families, const QByteArray &contents)
{
    bool alike = false;
    for (const QString &family : families) {
        FcPattern *pattern = FcPatternCreate();
        FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
        FcFontSet *listed = nullptr;
        if (pattern && objects) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
            // The installed fonts only: an application font's file may have
            // changed since it was added.
            // Held while listed: the window may make fontconfig load its
            // configuration anew meanwhile.
            FcConfig *config = FcConfigReference(nullptr);
            FcFontSet *installed = config ? FcConfigGetFonts(config, FcSetSystem) : nullptr;
            if (installed)
                listed = FcFontSetList(config, &installed, 1, pattern, objects);
            if (config)
                FcConfigDestroy(config);
        }
        for (int i = 0; listed && i < listed->nfont && !alike; ++i) {
            FcChar8 *file = nullptr;
            if (FcPatternGetString(listed->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            alike = holdsBytes(reinterpret_cast<const char *>(file), contents);
        }
        if (listed)
            FcFontSetDestroy(listed);
        if (objects)
            FcObjectSetDestroy(objects);
        if (pattern)
            FcPatternDestroy(pattern);
        if (alike)
            return true;
    }
    return false;
}

// How the folder load draws a new font of these family names (folded):
// as another file of one of them was drawn, else under a name of its own
// where the database knows one of them already from other bytes.
Drawing drawingFor(const QStringList &names, const QStringList &fileFamilies, const QByteArray &contents)
{
    bool clash = false;
    {
        QMutexLocker locker(&mutex);
        if (!drawingApart)
            return Drawing();
        for (const QString &name : names) {
            const auto drawn = loadDrawings.constFind(name);
            if (drawn != loadDrawings.cend())
                return *drawn;
        }
        for (const QString &name : names)
            clash = clash || knownFamilies.contains(name);
    }
    // The same bytes as an installed font of the family draw alike: no copy,
    // and the family's other files are still decided on their own.
    if (!clash)
        return Drawing();
    if (listedAlike(fileFamilies, contents))
        return Drawing{QString(), QString(), false};
    // The family the file's row shows; the name Qt would list first.
    QString family = RenamedFontCopies::firstFamilyOf(contents);
    if (family.isEmpty())
        family = fileFamilies.value(0);
    return Drawing{RenamedFontCopies::familyFor(family, contents), RenamedFontCopies::asciiFamilyFor(family, contents)};
}

// An installed font of a family in place of which a kept font could draw
// (a folder's font whose installed copy was uninstalled), drawn under a name
// of its own instead, as a folder's font of a family the database knows is:
// a renamed copy in the cache folder, kept as a folder's font is, one more
// use for the load. Taking the kept font out would make Qt read every
// installed font again while the window waits. The family's first file read
// names it (drawing), so that its styles still match. Its font, id -1 where
// it cannot be given that name (no sfnt font, or its copy could not be
// written).
ApplicationFonts::Font drawApart(const QString &path, const QString &family, Drawing *drawing)
{
    const FileId file = FileSteps::identifyTarget(path);
    const Bytes bytes = bytesOf(path);
    const QByteArray &contents = fileBuffer();
    if (!file.valid || bytes.size < 0)
        return ApplicationFonts::Font();
    if (drawing->drawn.isEmpty())
        *drawing = Drawing{RenamedFontCopies::familyFor(family, contents),
                           RenamedFontCopies::asciiFamilyFor(family, contents)};
    // The font of the bytes under that name, kept where there is one.
    const auto keptFont = [drawing](const Face &face) {
        return face.font.drawn == drawing->drawn ? face.font.id : face.copies.value(drawing->drawn, -1);
    };
    bool kept = false;
    {
        QMutexLocker locker(&mutex);
        const auto face = faces.constFind(bytes);
        kept = face != faces.cend() && keptFont(*face) >= 0;
    }
    int added = -1;
    QStringList names;
    if (!kept) {
        const QByteArray renamed = SfntFamilyNames::renamed(contents, drawing->drawn, drawing->ascii);
        const QString suffix = QFileInfo(path).suffix().toLower();
        QString error;
        const QString copy = renamed.isEmpty() ? QString()
                                               : RenamedFontCopies::keep(
                                                     renamed, suffix.isEmpty() ? QStringLiteral("font") : suffix, &error);
        added = copy.isEmpty() ? -1 : addToDatabase(path, copy);
        if (added < 0)
            return ApplicationFonts::Font();
        for (const QString &name : SfntFamilyNames::of(contents))
            names << folded(name);
    }
    QMutexLocker locker(&mutex);
    auto face = faces.find(bytes);
    if (added >= 0 && face == faces.end()) {
        face = faces.insert(bytes, Face{ApplicationFonts::Font{added, family, drawing->drawn}, 0, 0, names, *drawing, {}});
        byFamily.insert(drawing->drawn, bytes);
    } else if (added >= 0 && keptFont(*face) >= 0) {
        // Added meanwhile by another task.
        strays << added;
    } else if (added >= 0) {
        face->copies.insert(drawing->drawn, added);
    }
    // A kept copy may have gone meanwhile.
    const int id = face == faces.end() ? -1 : keptFont(*face);
    if (id < 0)
        return ApplicationFonts::Font();
    ++face->uses;
    byPath.insert(path, Kept{file, bytes});
    return ApplicationFonts::Font{id, family, drawing->drawn};
}

// A renamed copy of the font in the cache folder, or "" (logged) where it
// cannot be written: the font then enters the database as it is.
QString renamedCopy(const QString &path, const QByteArray &contents, const Drawing &drawing)
{
    const QByteArray copy = SfntFamilyNames::renamed(contents, drawing.drawn, drawing.ascii);
    if (copy.isEmpty())
        return QString();
    QString error;
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString kept = RenamedFontCopies::keep(copy, suffix.isEmpty() ? QStringLiteral("font") : suffix, &error);
    if (kept.isEmpty()) {
        Logger::instance() << "Font " << QFile::encodeName(path).constData() << " added as it is: no renamed copy in "
                           << QFile::encodeName(RenamedFontCopies::folder()).constData() << " (" << error.toStdString()
                           << "); its previews may draw another font of its family" << std::endl;
    }
    return kept;
}

// Adds the copies found pending (no lock held): each file is read again
// (into the thread's buffer), and copied only where it still holds the bytes
// its face was made of.
void addCopies(const QList<PendingCopy> &pending)
{
    for (const PendingCopy &alike : pending) {
        if (bytesOf(alike.path) != alike.bytes)
            continue;
        const QString copy = renamedCopy(alike.path, fileBuffer(), alike.drawing);
        const int id = copy.isEmpty() ? -1 : addToDatabase(alike.path, copy);
        if (id < 0)
            continue;
        QMutexLocker locker(&mutex);
        const auto face = faces.find(alike.bytes);
        if (face == faces.end() || face->copies.contains(alike.drawing.drawn))
            strays << id;
        else
            face->copies.insert(alike.drawing.drawn, id);
    }
}

} // namespace

ApplicationFonts::Font ApplicationFonts::add(const QString &path)
{
    const FileId file = FileSteps::identifyTarget(path);
    bool changed = false;
    bool found = false;
    Font font;
    QList<PendingCopy> pending;
    {
        QMutexLocker locker(&mutex);
        const auto kept = byPath.constFind(path);
        const auto face = kept != byPath.cend() && kept->file == file ? faces.find(kept->bytes) : faces.end();
        if (face != faces.end()) {
            font = use(*face, face.key(), path, &pending);
            found = true;
        }
    }
    // Read outside the lock: the window may prepare the next collection
    // meanwhile.
    const Bytes bytes = found ? Bytes() : bytesOf(path);
    const QByteArray &contents = fileBuffer();
    if (!found) {
        QMutexLocker locker(&mutex);
        const auto face = bytes.size >= 0 ? faces.find(bytes) : faces.end();
        if (face != faces.end()) {
            // A copy of a kept font (such as its installed copy) draws alike.
            if (file.valid)
                byPath.insert(path, Kept{file, bytes});
            font = use(*face, bytes, path, &pending);
            found = true;
        } else if (takeOutBeforeNewFont && !goneBytes.contains(bytes)) {
            // A font the window has not drawn: Qt matches its family against
            // every family in its database, fonts no collection uses too.
            takeOutBeforeNewFont = false;
            changed = takeOutUnused();
        }
    }
    if (changed)
        refill();
    // A file that cannot be read (no regular file) is no font here; it is
    // looked at again next time.
    if (found || bytes.size < 0) {
        addCopies(pending);
        return font;
    }
    // Decided before the font enters the database: taking it out again
    // would make Qt read every installed font anew.
    bool apart = false;
    {
        QMutexLocker locker(&mutex);
        apart = drawingApart;
    }
    // The installed fonts are drawn as they are: their names are not read.
    const QStringList fileFamilies = apart ? SfntFamilyNames::of(contents) : QStringList();
    QStringList names;
    for (const QString &family : fileFamilies)
        names << folded(family);
    Drawing drawing = drawingFor(names, fileFamilies, contents);
    QString copy = drawing.drawn.isEmpty() ? QString() : renamedCopy(path, contents, drawing);
    QString family;
    if (!copy.isEmpty()) {
        family = RenamedFontCopies::firstFamilyOf(contents);
        if (family.isEmpty())
            family = fileFamilies.value(0);
        FileSteps::atSeam("applicationfonts:copykept", copy);
        font.id = addToDatabase(path, copy);
        // The copy went since it was kept (another running copy cleared it
        // away as unused, or the cache folder was removed): the font as it is.
        if (font.id < 0) {
            Logger::instance() << "Font " << QFile::encodeName(path).constData() << " added as it is: its renamed copy "
                               << QFile::encodeName(copy).constData() << " could not be added" << std::endl;
            copy.clear();
        }
    }
    if (copy.isEmpty()) {
        drawing = drawing.drawn.isEmpty() ? drawing : Drawing();
        font.id = addToDatabase(path, path);
    }
    if (font.id >= 0) {
        font.drawn = QFontDatabase::applicationFontFamilies(font.id).value(0);
        font.family = copy.isEmpty() || family.isEmpty() ? font.drawn : family;
    }
    {
        QMutexLocker locker(&mutex);
        auto face = faces.find(bytes);
        if (face != faces.end()) {
            if (font.id >= 0)
                strays << font.id;
        } else {
            face = faces.insert(bytes, Face{font, 0, 0, names, drawing, {}});
            if (font.id >= 0)
                byFamily.insert(font.drawn, bytes);
        }
        // A file that is no font (a folder's licence, say) is remembered too,
        // so that showing its folder again reads nothing; it has nothing in
        // the database.
        if (file.valid)
            byPath.insert(path, Kept{file, bytes});
        font = use(*face, bytes, path, &pending);
    }
    addCopies(pending);
    return font;
}

void ApplicationFonts::release(const QStringList &paths)
{
    QMutexLocker locker(&mutex);
    // The load's collection is left: the files it was to reuse are no longer
    // kept for it.
    ++preparation;
    for (const QString &path : paths) {
        const auto kept = byPath.constFind(path);
        const auto face = kept != byPath.cend() ? faces.find(kept->bytes) : faces.end();
        if (face != faces.end() && face->uses > 0)
            --face->uses;
    }
}

QHash<QString, QString> ApplicationFonts::beginLoad(const QStringList &files,
                                                   const QMultiHash<QString, QString> &installed, bool folder,
                                                   const QStringList &windowFamilies)
{
    QHash<QString, QString> apart;
    // The families the database knows now, asked outside the lock. A family
    // that several makers give is listed as "Family [maker]".
    QSet<QString> known;
    if (folder) {
        QStringList families = QFontDatabase::families();
        families += windowFamilies;
        for (QString family : std::as_const(families)) {
            const qsizetype maker = family.endsWith(QLatin1Char(']')) ? family.lastIndexOf(QLatin1String(" [")) : -1;
            if (maker > 0)
                family.truncate(maker);
            known.insert(folded(family));
        }
    }
    QHash<QString, Kept> reused;
    {
        QMutexLocker locker(&mutex);
        // The last collection's files are no longer kept for it.
        ++preparation;
        loadFamilies() = LoadFamilies();
        loadFamilies().begun = preparation;
        takeOutBeforeNewFont = false;
        drawingApart = folder;
        knownFamilies = std::move(known);
        loadDrawings.clear();
        loadAlike.clear();
        if (faces.isEmpty() && gone.isEmpty() && strays.isEmpty())
            return apart;
        for (const QString &file : files) {
            const auto kept = byPath.constFind(file);
            if (kept != byPath.cend())
                reused.insert(file, *kept);
        }
    }
    // Looked at outside the lock: the window may release a load meanwhile.
    for (auto kept = reused.begin(); kept != reused.end();)
        kept = kept->file == FileSteps::identifyTarget(kept.key()) ? std::next(kept) : reused.erase(kept);
    QMultiHash<QString, QString> toCheck;
    {
        QMutexLocker locker(&mutex);
        for (const Kept &kept : std::as_const(reused)) {
            const auto face = faces.find(kept.bytes);
            if (face != faces.end()) {
                face->reserved = preparation;
                // The load's other files of its families are drawn alike.
                noteDrawing(*face);
            }
        }
        // The files it will read, with the kept fonts that no collection uses.
        qsizetype unusedFonts = strays.size() + files.size() - reused.size();
        QSet<QString> families;
        for (const Face &face : std::as_const(faces)) {
            if (face.font.id >= 0 && unused(face)) {
                ++unusedFonts;
                families.insert(face.font.drawn);
            }
        }
        takeOutBeforeNewFont = unusedFonts > qsizetype(limit);
        for (auto left = gone.keyBegin(); left != gone.keyEnd(); ++left)
            families.insert(*left);
        for (const QString &family : std::as_const(families)) {
            for (auto file = installed.constFind(family); file != installed.cend() && file.key() == family; ++file)
                toCheck.insert(family, file.value());
        }
    }
    if (toCheck.isEmpty())
        return apart;
    // The installed fonts of those families, read outside the lock.
    QHash<QString, QSet<Bytes>> shown;
    for (auto file = toCheck.cbegin(); file != toCheck.cend(); ++file)
        shown[file.key()].insert(bytesOf(file.value()));
    // The window's own text cannot take another name: where it names the
    // family, the kept fonts go.
    QSet<QString> window;
    for (const QString &family : windowFamilies)
        window.insert(folded(family));
    QStringList clashing;
    {
        QMutexLocker locker(&mutex);
        for (auto family = shown.cbegin(); family != shown.cend(); ++family) {
            if (!window.contains(folded(family.key())) && clashes(family.key(), family.value()))
                clashing << family.key();
        }
    }
    // Drawn apart as the load reads them, each file on its own.
    LoadFamilies &load = loadFamilies();
    for (const QString &family : std::as_const(clashing)) {
        load.apart.insert(family, Drawing());
        load.apartShown.insert(family, shown.take(family));
        for (auto file = toCheck.constFind(family); file != toCheck.cend() && file.key() == family; ++file)
            apart.insert(file.value(), family);
    }
    bool changed = false;
    {
        QMutexLocker locker(&mutex);
        for (auto family = shown.cbegin(); family != shown.cend(); ++family)
            changed = settleFamily(family.key(), family.value()) || changed;
    }
    if (changed)
        refill();
    return apart;
}

ApplicationFonts::Font ApplicationFonts::addApart(const QString &path, const QString &family)
{
    LoadFamilies &load = loadFamilies();
    const auto drawing = load.apart.find(family);
    if (drawing == load.apart.end())
        return Font();
    const Font font = drawApart(path, family, &*drawing);
    if (font.id < 0)
        load.failed.insert(family);
    return font;
}

void ApplicationFonts::endLoad()
{
    // The families the load used, each against the kept fonts it did not
    // use, and the installed families that it could not draw apart whole;
    // nothing where its collection was left meanwhile.
    const LoadFamilies load = std::exchange(loadFamilies(), LoadFamilies());
    bool changed = false;
    {
        QMutexLocker locker(&mutex);
        for (auto family = load.shown.cbegin(); load.begun == preparation && family != load.shown.cend(); ++family)
            changed = settleFamily(family.key(), family.value()) || changed;
        for (const QString &family : load.failed) {
            if (load.begun == preparation)
                changed = settleFamily(family, load.apartShown.value(family)) || changed;
        }
    }
    if (changed)
        refill();
    {
        QMutexLocker locker(&configurationMutex);
        if (!configurationHoldsFonts || !qGuiApp)
            return;
    }
    // Read outside the lock: it is a configuration of its own until it is
    // made the current one. Where it cannot be read whole from the caches,
    // the fonts stay: they then only cost time.
    if (!cachesCurrent())
        return;
    CachedFontFamilies::keepFirstReading();
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config)
        return;
    // As the first reading: fontconfig reads it again on its own nowhere
    // (Platform::stopFontconfigRescans).
    FcConfigSetRescanInterval(config, 0);
    QMutexLocker locker(&configurationMutex);
    // A refill still due (fonts went, and no thread drew since) adds the
    // fonts that stay to the current configuration: now, before it goes.
    refill();
    if (FcConfigSetCurrent(config))
        configurationHoldsFonts = false;
    FcConfigDestroy(config);
}

void ApplicationFonts::beforeWindowDraws()
{
    if (!windowMustForget.load())
        return;
    // Held while the window forgets, so that no font leaves in between
    // whose family the window may have drawn.
    QMutexLocker locker(&mutex);
    if (!windowMustForget.exchange(false))
        return;
    // Qt 6 offers no other way to empty a thread's font cache while keeping
    // the font database: the window looks each family up again.
    QFont::cleanup();
    gone.clear();
    goneBytes.clear();
}

void ApplicationFonts::startAfresh()
{
    QMutexLocker locker(&mutex);
    takeOutUnused();
    // Qt 6 empties only the calling thread's font cache when a font leaves:
    // the window's own, here. It draws none of the fonts that left.
    QFont::cleanup();
    gone.clear();
    goneBytes.clear();
    windowMustForget = false;
}

int ApplicationFonts::count()
{
    QMutexLocker locker(&mutex);
    qsizetype fonts = strays.size();
    for (const Face &face : std::as_const(faces))
        fonts += (face.font.id >= 0 ? 1 : 0) + face.copies.size();
    return int(fonts);
}

bool ApplicationFonts::holds(const QString &path)
{
    QMutexLocker locker(&mutex);
    const auto kept = byPath.constFind(path);
    return kept != byPath.cend() && faces.value(kept->bytes).font.id >= 0;
}

int ApplicationFonts::removals()
{
    QMutexLocker locker(&mutex);
    return removalCount;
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
