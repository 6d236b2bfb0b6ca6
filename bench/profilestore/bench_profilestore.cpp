// A group of changes written to a store of an earlier version, whose entries
// name their files by path: 20,000 such entries, and a group of 64 entries of
// new fonts against a group of one, in the same run. Prints both times and
// their ratio; fails when the group of 64 takes more than twice the time of
// the group of one (each write reads, checks and writes the whole store once,
// whatever the size of its group).
#include "app/platform/platform.h"
#include "app/platform/profilestore.h"
#include "benchfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

namespace {

const int pathEntries = 20000;
const int groupSize = 64;
const int rounds = 5;
const double allowedRatio = 2.0;

bool makeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The store as an earlier version left it: every entry names its file by path.
bool writeOldStore(const QString &fonts)
{
    QJsonObject entries;
    for (int i = 0; i < pathEntries; ++i) {
        const QString file = QStringLiteral("%1/Old-%2.ttf").arg(fonts).arg(i, 5, 10, QLatin1Char('0'));
        if (!makeFile(file))
            return false;
        entries.insert(QStringLiteral("Old Font %1 (TrueType)").arg(i), file);
    }
    QJsonObject profile;
    profile.insert(QStringLiteral("fonts"), entries);
    QSaveFile store(Quillary::Platform::profileStorePath());
    return QDir().mkpath(QFileInfo(store.fileName()).absolutePath()) && store.open(QIODevice::WriteOnly)
        && store.write(QJsonDocument(profile).toJson()) >= 0 && store.commit();
}

// Writes the entries of `size` new fonts, under keys of the round: each takes
// the place of the entry the same file had in the round before.
double writeGroup(int size, int round)
{
    QList<Quillary::ProfileStore::Change> changes;
    for (int i = 0; i < size; ++i)
        changes.append({QStringLiteral("New Font %1 of round %2 (TrueType)").arg(i).arg(round), QStringLiteral("New-%1.ttf").arg(i)});
    QElapsedTimer timer;
    timer.start();
    const Quillary::ProfileStore::Outcome outcome = Quillary::ProfileStore::writeFileChanges(QStringLiteral("fonts"), changes);
    const double ms = timer.nsecsElapsed() / 1e6;
    return outcome.ok() ? ms : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    Bench::useOwnDataFolder();
    QCoreApplication app(argc, argv);
    const QString fonts = Quillary::Platform::userFontsFolder();
    if (!QDir().mkpath(fonts) || !writeOldStore(fonts)) {
        std::fprintf(stderr, "cannot write the store\n");
        return 1;
    }
    for (int i = 0; i < groupSize; ++i) {
        if (!makeFile(QStringLiteral("%1/New-%2.ttf").arg(fonts).arg(i))) {
            std::fprintf(stderr, "cannot make the fonts\n");
            return 1;
        }
    }
    // The first write reads the store from its file; the others find it kept.
    if (writeGroup(1, -1) < 0) {
        std::fprintf(stderr, "cannot write to the store\n");
        return 1;
    }
    QList<double> one;
    QList<double> group;
    for (int round = 0; round < rounds; ++round) {
        one << writeGroup(1, 2 * round);
        group << writeGroup(groupSize, 2 * round + 1);
        if (one.last() < 0 || group.last() < 0) {
            std::fprintf(stderr, "a write failed\n");
            return 1;
        }
    }
    const int entries = int(Quillary::Platform::profileSection(QStringLiteral("fonts")).size());
    const double oneMs = Bench::median(one);
    const double groupMs = Bench::median(group);
    const double ratio = groupMs / oneMs;
    std::printf("store of %d entries by path (%d after the writes)\n", pathEntries, entries);
    std::printf("group of 1:  %.1f ms (median of %d)\n", oneMs, rounds);
    std::printf("group of %d: %.1f ms (median of %d)\n", groupSize, groupMs, rounds);
    std::printf("ratio: %.2f (at most %.1f)\n", ratio, allowedRatio);
    if (entries != pathEntries + groupSize) {
        std::fprintf(stderr, "the store holds %d entries, not %d\n", entries, pathEntries + groupSize);
        return 1;
    }
    return ratio <= allowedRatio ? 0 : 1;
}
