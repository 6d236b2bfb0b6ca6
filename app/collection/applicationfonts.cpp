#include "app/collection/applicationfonts.h"

#include "app/collection/filesteps.h"
#include "app/collection/fontconfigconfiguration.h"
#include "app/collection/folderloaddrawings.h"
#include "app/collection/fontdrawing.h"
#include "app/collection/renamedfontcopies.h"
#include "app/collection/sfntfamilynames.h"
#include "app/collection/sfntreadingcost.h"
#include "std/logger.h"

#include <QByteArray>
#include <QFont>
#include <QFile>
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
// each file. It goes at the end of the load (endLoad): kept with the thread,
// it held the largest file read for as long as the pool kept the thread, one
// in each pool thread that had run a load.
QByteArray &fileBuffer()
{
    thread_local QByteArray buffer;
    return buffer;
}

// Reads the file whole (only a regular file: a FIFO would never end) into
// data: its bytes, told apart.
Bytes bytesOf(const QString &path, QByteArray &data)
{
    Bytes bytes;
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

// The same into the calling thread's fileBuffer(), where its bytes stay until
// the thread reads the next file.
Bytes bytesOf(const QString &path)
{
    return bytesOf(path, fileBuffer());
}

// A renamed copy in the font database.
struct Copy
{
    int id = -1;
    // The file in the cache folder that Qt reads, whenever it refills its
    // font database and for each font engine it makes.
    QString path;
    FontDrawing drawing;
};

// One font in the font database (or bytes found to be no font), whatever
// paths lead to its bytes.
struct Face
{
    ApplicationFonts::Font font;
    int uses = 0;
    // The load whose collection shows it: it stays while that loads.
    quint64 reserved = 0;
    // A folder's font: how it is drawn, for the other files of its families
    // in a later load.
    FontDrawing drawing;
    // The renamed copy that the font is (empty: the file as it is).
    QString copy;
    // A font whose families a later folder's load draws under other names
    // (for another file of them): the copies under those names (name ->
    // copy), which go with it.
    QHash<QString, Copy> copies;
};

// A file of a folder's load whose copy under a name of its own is still to
// be added: read again, and added where it still holds the bytes.
struct PendingCopy
{
    QString path;
    Bytes bytes;
    FontDrawing drawing;
    // A copy the font database has, whose file left the cache folder: it
    // is written again and added anew.
    bool again = false;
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
QMultiHash<QString, Bytes> byFamily; // guarded by mutex; the faces that are fonts, by each name they are drawn under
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
// How the load begun last draws the families it met so far.
FolderLoadDrawings loadDrawings; // guarded by mutex
// The files of the folder load begun last whose families it had not bound
// when they came (drawn as they are for holding an installed font's bytes),
// by family name (folded): where the load draws the family under a name of
// its own, they take that name too.
QMultiHash<QString, PendingCopy> loadAlike; // guarded by mutex
int limit = 20000; // guarded by mutex
// The families that left are remembered up to this many; beyond, the window
// forgets the fonts it found at its next result.
const int goneLimit = 20000;

bool unused(const Face &face)
{
    return face.uses == 0 && face.reserved != preparation;
}

bool copyGone(const QString &path);

// The renamed copies of the kept fonts whose files left the cache folder
// (mutex held), written again from a file of their bytes before fonts leave:
// Qt then reads every font that stays again from its file. Where the cache
// was emptied while the program runs only: the files are read here, under
// the lock, into a buffer of their own (the thread's may hold a file that
// its load still adds).
void writeAgainBeforeRefill()
{
    for (auto face = faces.cbegin(); face != faces.cend(); ++face) {
        QList<FontDrawing> gone;
        if (face->font.id >= 0 && !face->copy.isEmpty() && copyGone(face->copy))
            gone << face->drawing;
        for (const Copy &copy : face->copies) {
            if (copyGone(copy.path))
                gone << copy.drawing;
        }
        for (auto kept = byPath.cbegin(); !gone.isEmpty() && kept != byPath.cend(); ++kept) {
            QByteArray data;
            if (kept->bytes != face.key() || bytesOf(kept.key(), data) != face.key())
                continue;
            for (const FontDrawing &drawing : std::as_const(gone))
                FontDrawing::renamedCopy(kept.key(), data, drawing);
            gone.clear();
        }
    }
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
            ids << copy->id;
            byFamily.remove(copy.key(), face.key());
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
    writeAgainBeforeRefill();
    // Each removal makes Qt forget its font database once more: all of them
    // go in one call where nothing else is kept.
    FontconfigConfiguration::remove(ids, used);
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
    QHash<QString, FontDrawing> apart;
    QHash<QString, QSet<Bytes>> apartShown;
    QSet<QString> failed;
};

LoadFamilies &loadFamilies()
{
    thread_local LoadFamilies families;
    return families;
}

// A font of the folder load whose families the load draws under other names
// than the face's own (a file of them met first was renamed otherwise, or
// the face holds an installed font's bytes): its copy under those names,
// still to be added, and the name its row draws under (mutex held).
void needCopy(const Face &face, const QString &path, const Bytes &bytes, QList<PendingCopy> *pending, QString *drawn)
{
    bool bound = false;
    const FontDrawing wanted = loadDrawings.of(face.drawing, face.font.drawn, &bound);
    if (!bound) {
        // Not yet drawn by the load: a later file of its families may be.
        for (const QStringList &names : wanted.names) {
            for (const QString &name : names)
                loadAlike.insert(name, PendingCopy{path, bytes, FontDrawing()});
        }
        return;
    }
    const QString key = wanted.key();
    if (key.isEmpty() || key == face.drawing.key())
        return;
    if (drawn)
        *drawn = key;
    if (!face.copies.contains(key))
        *pending << PendingCopy{path, bytes, wanted};
}

// A folder load's font against the families the load draws under names of
// their own, and a font that binds its families against the load's earlier
// fonts of them that it had not bound: the copies still to be added under
// those names (mutex held).
void matchAlike(const Face &face, const QString &path, const Bytes &bytes, QList<PendingCopy> *pending,
                QString *drawn)
{
    if (!loadDrawings.apart() || face.font.id < 0)
        return;
    needCopy(face, path, bytes, pending, drawn);
    if (!face.drawing.binds)
        return;
    for (const QStringList &names : face.drawing.names) {
        for (const QString &name : names) {
            for (const PendingCopy &alike : loadAlike.values(name)) {
                const auto other = faces.constFind(alike.bytes);
                if (other != faces.cend() && other->font.id >= 0)
                    needCopy(*other, alike.path, alike.bytes, pending, nullptr);
            }
            loadAlike.remove(name);
        }
    }
}

// True where the copy's file is no longer in the cache folder: the user
// emptied it, or another running copy's clean-up took it between its look
// and its use.
bool copyGone(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode);
}

// The face's renamed copies whose files left (mutex held): Qt's next refill
// of its font database would drop them, and a font engine made for a new
// size would find no file. They are written again from the file, and added
// anew: a refill since may have dropped them already.
void writeAgainWhereGone(const Face &face, const QString &path, const Bytes &bytes, QList<PendingCopy> *pending)
{
    if (face.font.id >= 0 && !face.copy.isEmpty() && copyGone(face.copy))
        *pending << PendingCopy{path, bytes, face.drawing, true};
    for (const Copy &copy : face.copies) {
        if (copyGone(copy.path))
            *pending << PendingCopy{path, bytes, copy.drawing, true};
    }
}

// One more use of the face of those bytes, which the collection shows (mutex
// held), read at that path; its family is settled at the load's end. The
// bytes are a copy: fonts going may move the faces.
ApplicationFonts::Font use(Face &face, const Bytes bytes, const QString &path, QList<PendingCopy> *pending,
                           QString *drawn)
{
    ++face.uses;
    loadDrawings.note(face.drawing);
    matchAlike(face, path, bytes, pending, drawn);
    writeAgainWhereGone(face, path, bytes, pending);
    const ApplicationFonts::Font font = face.font;
    if (font.id >= 0)
        loadFamilies().shown[font.drawn].insert(bytes);
    return font;
}

// How the folder load draws a new font of these family names (each face's):
// each face as another file of one of its families was drawn, else under a
// name of its own where the database knows one of them already from other
// bytes. A collection's faces each take a name of their own family, so that
// the row's family draws the face it names.
FontDrawing drawingFor(const QList<QStringList> &faceFamilies, const QByteArray &contents)
{
    FontDrawing drawing = FontDrawing::ofFaces(faceFamilies);
    QList<bool> clashes;
    bool bound = false;
    {
        QMutexLocker locker(&mutex);
        if (!loadDrawings.apart())
            return drawing;
        bound = loadDrawings.bind(&drawing, &clashes);
    }
    return FontDrawing::nameApart(std::move(drawing), faceFamilies, contents, clashes, bound);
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
ApplicationFonts::Font drawApart(const QString &path, const QString &family, FontDrawing *drawing)
{
    const FileId file = FileSteps::identifyTarget(path);
    const Bytes bytes = bytesOf(path);
    const QByteArray &contents = fileBuffer();
    if (!file.valid || bytes.size < 0)
        return ApplicationFonts::Font();
    if (!drawing->renamed())
        drawing->faces = {FontDrawing::Name{RenamedFontCopies::familyFor(family, contents),
                                            RenamedFontCopies::asciiFamilyFor(family, contents)}};
    const QString drawn = drawing->key();
    // The font of the bytes under that name, kept where there is one.
    const auto keptFont = [&drawn](const Face &face) {
        return face.font.drawn == drawn ? face.font.id : face.copies.value(drawn).id;
    };
    bool kept = false;
    {
        QMutexLocker locker(&mutex);
        const auto face = faces.constFind(bytes);
        kept = face != faces.cend() && keptFont(*face) >= 0;
    }
    int added = -1;
    QString copy;
    // The faces of the file whose families name the family take its name;
    // a collection's other faces keep theirs, so that each stays drawn.
    FontDrawing fileDrawing = *drawing;
    if (!kept) {
        const QString wanted = FontDrawing::folded(family);
        const QList<QStringList> faceFamilies = SfntFamilyNames::ofFaces(contents);
        QList<FontDrawing::Name> names;
        bool named = false;
        for (const QStringList &faceNames : faceFamilies) {
            QStringList foldedNames;
            for (const QString &name : faceNames)
                foldedNames << FontDrawing::folded(name);
            fileDrawing.names << foldedNames;
            const bool takes = foldedNames.contains(wanted);
            names << (takes ? drawing->faces.first() : FontDrawing::Name());
            named = named || takes;
        }
        if (named && names.size() > 1)
            fileDrawing.faces = names;
        copy = FontDrawing::renamedCopy(path, contents, fileDrawing);
        added = copy.isEmpty() ? -1 : FontconfigConfiguration::add(path, copy);
        if (added < 0)
            return ApplicationFonts::Font();
    }
    QMutexLocker locker(&mutex);
    auto face = faces.find(bytes);
    if (added >= 0 && face == faces.end()) {
        face = faces.insert(bytes, Face{ApplicationFonts::Font{added, family, drawn}, 0, 0, fileDrawing, copy, {}});
        byFamily.insert(drawn, bytes);
    } else if (added >= 0 && keptFont(*face) >= 0) {
        // Added meanwhile by another task.
        strays << added;
    } else if (added >= 0) {
        face->copies.insert(drawn, Copy{added, copy, fileDrawing});
    }
    // A kept copy may have gone meanwhile.
    const int id = face == faces.end() ? -1 : keptFont(*face);
    if (id < 0)
        return ApplicationFonts::Font();
    ++face->uses;
    byPath.insert(path, Kept{file, bytes});
    return ApplicationFonts::Font{id, family, drawn};
}

// Adds the copies found pending (no lock held): each file is read again
// (into the thread's buffer), and copied only where it still holds the bytes
// its face was made of.
void addCopies(const QList<PendingCopy> &pending)
{
    for (const PendingCopy &alike : pending) {
        if (bytesOf(alike.path) != alike.bytes)
            continue;
        const QString copy = FontDrawing::renamedCopy(alike.path, fileBuffer(), alike.drawing);
        const int id = copy.isEmpty() ? -1 : FontconfigConfiguration::add(alike.path, copy);
        if (id < 0)
            continue;
        QMutexLocker locker(&mutex);
        const auto face = faces.find(alike.bytes);
        const QString key = alike.drawing.key();
        if (face == faces.end()) {
            strays << id;
        } else if (alike.again && key == face->drawing.key() && !face->copy.isEmpty()) {
            // The font itself, under its new id: the old one goes with the
            // next fonts that leave.
            strays << std::exchange(face->font.id, id);
            face->copy = copy;
        } else if (alike.again && face->copies.contains(key)) {
            Copy &kept = face->copies[key];
            strays << std::exchange(kept.id, id);
            kept.path = copy;
        } else if (face->copies.contains(key)) {
            strays << id;
        } else {
            face->copies.insert(key, Copy{id, copy, alike.drawing});
            // Drawn under that name too: a later folder's font of it with
            // other bytes makes it go while no collection uses it.
            byFamily.insert(key, alike.bytes);
        }
    }
}

} // namespace

ApplicationFonts::Font ApplicationFonts::add(const QString &path)
{
    FileSteps::atSeam("applicationfonts:add", path);
    const FileId file = FileSteps::identifyTarget(path);
    bool changed = false;
    bool found = false;
    Font font;
    Bytes bytes;
    QList<PendingCopy> pending;
    // The name the load draws the font's family under, where it is another
    // than the font's own: its copy under that name, once added.
    QString drawn;
    // The font as the load draws it, once its pending copies are added.
    const auto drawnByLoad = [&] {
        addCopies(pending);
        if (drawn.isEmpty() || font.id < 0)
            return font;
        QMutexLocker locker(&mutex);
        const auto face = faces.constFind(bytes);
        if (face != faces.cend() && face->copies.contains(drawn))
            font.drawn = drawn;
        return font;
    };
    {
        QMutexLocker locker(&mutex);
        const auto kept = byPath.constFind(path);
        const auto face = kept != byPath.cend() && kept->file == file ? faces.find(kept->bytes) : faces.end();
        if (face != faces.end()) {
            bytes = face.key();
            font = use(*face, bytes, path, &pending, &drawn);
            found = true;
        }
    }
    // Read outside the lock: the window may prepare the next collection
    // meanwhile.
    if (!found)
        bytes = bytesOf(path);
    const QByteArray &contents = fileBuffer();
    if (!found) {
        QMutexLocker locker(&mutex);
        const auto face = bytes.size >= 0 ? faces.find(bytes) : faces.end();
        if (face != faces.end()) {
            // A copy of a kept font (such as its installed copy) draws alike.
            if (file.valid)
                byPath.insert(path, Kept{file, bytes});
            font = use(*face, bytes, path, &pending, &drawn);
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
    if (found || bytes.size < 0)
        return drawnByLoad();
    // Qt reads the font under its font database's lock, which the window's
    // text takes too: a file whose reading would take long never goes there.
    const QString refusal = SfntReadingCost::refusal(contents);
    if (!refusal.isEmpty()) {
        Logger::instance() << "Font " << QFile::encodeName(path).constData() << " not added: "
                           << refusal.toStdString() << std::endl;
    }
    // Decided before the font enters the database: taking it out again
    // would make Qt read every installed font anew.
    bool apart = false;
    if (refusal.isEmpty()) {
        QMutexLocker locker(&mutex);
        apart = loadDrawings.apart();
    }
    // The installed fonts are drawn as they are: their names are not read.
    FontDrawing drawing = drawingFor(apart ? SfntFamilyNames::ofFaces(contents) : QList<QStringList>(), contents);
    QString copy = drawing.renamed() ? FontDrawing::renamedCopy(path, contents, drawing) : QString();
    if (!copy.isEmpty()) {
        FileSteps::atSeam("applicationfonts:copykept", copy);
        font.id = FontconfigConfiguration::add(path, copy);
        // The copy went since it was kept (another running copy cleared it
        // away as unused, or the cache folder was removed): the font as it is.
        if (font.id < 0) {
            Logger::instance() << "Font " << QFile::encodeName(path).constData() << " added as it is: its renamed copy "
                               << QFile::encodeName(copy).constData() << " could not be added" << std::endl;
            copy.clear();
        }
    }
    if (copy.isEmpty() && refusal.isEmpty()) {
        // Its families then bind as they are.
        if (drawing.renamed()) {
            drawing.faces = QList<FontDrawing::Name>(drawing.names.size());
            drawing.family.clear();
        }
        font.id = FontconfigConfiguration::add(path, path);
    }
    if (font.id >= 0) {
        // The row's family draws its first face's font.
        const QStringList families = QFontDatabase::applicationFontFamilies(font.id);
        const QString first = drawing.faces.value(0).drawn;
        font.drawn = !first.isEmpty() && families.contains(first) ? first : families.value(0);
        font.family = copy.isEmpty() || drawing.family.isEmpty() ? font.drawn : drawing.family;
    }
    {
        QMutexLocker locker(&mutex);
        auto face = faces.find(bytes);
        if (face != faces.end()) {
            if (font.id >= 0)
                strays << font.id;
        } else {
            face = faces.insert(bytes, Face{font, 0, 0, drawing, copy, {}});
            if (font.id >= 0)
                byFamily.insert(font.drawn, bytes);
        }
        // A file that is no font (a folder's licence, say) is remembered too,
        // so that showing its folder again reads nothing; it has nothing in
        // the database.
        if (file.valid)
            byPath.insert(path, Kept{file, bytes});
        font = use(*face, bytes, path, &pending, &drawn);
    }
    return drawnByLoad();
}

void ApplicationFonts::release(const QStringList &paths)
{
    // No new preparation: the uses may come back after another load began,
    // whose kept files stay kept for it.
    QMutexLocker locker(&mutex);
    for (const QString &path : paths) {
        const auto kept = byPath.constFind(path);
        const auto face = kept != byPath.cend() ? faces.find(kept->bytes) : faces.end();
        if (face != faces.end() && face->uses > 0)
            --face->uses;
    }
}

void ApplicationFonts::leave()
{
    QMutexLocker locker(&mutex);
    ++preparation;
}

QHash<QString, QString> ApplicationFonts::beginLoad(const QStringList &files,
                                                   const QMultiHash<QString, QString> &installed, bool folder,
                                                   const QStringList &windowFamilies)
{
    QHash<QString, QString> apart;
    // The families the database knows now, asked outside the lock. A family
    // that several makers give is listed as "Family [maker]".
    QSet<QString> known;
    if (folder)
        known = FolderLoadDrawings::knownOf(QFontDatabase::families() + windowFamilies);
    QHash<QString, Kept> reused;
    {
        QMutexLocker locker(&mutex);
        // The last collection's files are no longer kept for it.
        ++preparation;
        loadFamilies() = LoadFamilies();
        loadFamilies().begun = preparation;
        takeOutBeforeNewFont = false;
        loadDrawings.begin(folder, std::move(known));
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
        // In the files' order, as the load meets them.
        for (const QString &path : files) {
            const auto kept = reused.constFind(path);
            const auto face = kept != reused.cend() ? faces.find(kept->bytes) : faces.end();
            if (face != faces.end()) {
                face->reserved = preparation;
                // The load's other files of its families are drawn alike.
                loadDrawings.note(face->drawing);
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
        window.insert(FontDrawing::folded(family));
    QStringList clashing;
    {
        QMutexLocker locker(&mutex);
        for (auto family = shown.cbegin(); family != shown.cend(); ++family) {
            if (!window.contains(FontDrawing::folded(family.key())) && clashes(family.key(), family.value()))
                clashing << family.key();
        }
    }
    // Drawn apart as the load reads them, each file on its own.
    LoadFamilies &load = loadFamilies();
    for (const QString &family : std::as_const(clashing)) {
        load.apart.insert(family, FontDrawing());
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
    // The load's files are read.
    fileBuffer() = QByteArray();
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
    FontconfigConfiguration::replaceIfAllowed();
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
