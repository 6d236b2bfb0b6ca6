#include "app/platform/fontregistrations.h"

#include "app/platform/platform.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace Quillary {

namespace {

// The installed fonts of one fontconfig configuration: the files of its
// system font set, and its font folders (each ending in "/").
struct ListedFonts
{
    // Held by a reference, so that no later configuration can take its
    // address while it is compared with the current one.
    FcConfig *config = nullptr;
    const FcFontSet *set = nullptr;
    std::unordered_set<std::string> files;
    std::vector<std::string> folders;

    bool inFolder(const std::string &file) const
    {
        for (const std::string &folder : folders) {
            if (file.compare(0, folder.size(), folder) == 0)
                return true;
        }
        return false;
    }
};

// A file as it stood when it was unregistered: another file put in its
// place since (a new inode, or another time of its last change) is a font of
// its own, which fontconfig lists once it looks at its folder.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modifiedNs = 0;

    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && modifiedNs == other.modifiedNs;
    }
};

FileStamp stampOf(const std::string &file)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(file.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

QMutex mutex;
// Files registered during this session.
QSet<QString> registered;
// Files unregistered since they were last registered, as they stood then:
// fontconfig may still list them, as it does until it looks at their folder
// again.
QHash<QString, FileStamp> unregistered;
ListedFonts listed;
std::atomic<int> listings{0};

// Brings `listed` to fontconfig's current configuration: read again only
// when that is another configuration (or its fonts were built anew). Called
// under the mutex.
void followCurrentConfig()
{
    FcConfig *current = FcConfigReference(nullptr);
    if (!current)
        return;
    const FcFontSet *set = FcConfigGetFonts(current, FcSetSystem);
    if (current == listed.config && set == listed.set) {
        FcConfigDestroy(current);
        return;
    }
    if (listed.config)
        FcConfigDestroy(listed.config);
    listed.config = current;
    listed.set = set;
    listed.files.clear();
    listed.folders.clear();
    ++listings;
    listed.files.reserve(set ? size_t(set->nfont) : 0);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            listed.files.insert(reinterpret_cast<const char *>(file));
    }
    FcStrList *folders = FcConfigGetFontDirs(current);
    while (FcChar8 *folder = FcStrListNext(folders)) {
        std::string prefix(reinterpret_cast<const char *>(folder));
        if (prefix.empty())
            continue;
        if (prefix.back() != '/')
            prefix += '/';
        listed.folders.push_back(std::move(prefix));
    }
    FcStrListDone(folders);
}

} // namespace

void FontRegistrations::add(const QString &file)
{
    QMutexLocker locker(&mutex);
    registered.insert(file);
    unregistered.remove(file);
}

bool FontRegistrations::remove(const QString &file)
{
    const std::string name = QFile::encodeName(file).toStdString();
    // Taken before the lock: many files are unregistered at once.
    const FileStamp stamp = stampOf(name);
    {
        QMutexLocker locker(&mutex);
        if (registered.remove(file)) {
            unregistered.insert(file, stamp);
            return true;
        }
        const auto before = unregistered.constFind(file);
        if (before != unregistered.constEnd()) {
            // Gone, or still the file unregistered.
            if (!stamp.exists || before.value() == stamp)
                return false;
            unregistered.erase(before);
        }
        followCurrentConfig();
        if (listed.files.count(name) > 0) {
            unregistered.insert(file, stamp);
            return true;
        }
        if (!listed.inFolder(name))
            return false;
    }
    // A font put into one of fontconfig's folders since the configuration
    // was read, which fontconfig lists as soon as it looks there again. The
    // file is read without the lock, so that other files need not wait.
    if (Platform::fontFaceCount(file) == 0)
        return false;
    QMutexLocker locker(&mutex);
    // Another thread unregistered it meanwhile.
    if (unregistered.contains(file))
        return false;
    registered.remove(file);
    unregistered.insert(file, stamp);
    return true;
}

int FontRegistrations::fontconfigListings()
{
    return listings.load();
}

} // namespace Quillary
