/*
 * Fills the profile store's "fonts" section with one entry per file of a folder, and counts that
 * section as the platform reads it back.
 */
#include "benchstore.h"

#include "app/collection/fontfileoperations.h"
#include "app/platform/platform.h"
#include "benchfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Bench {

int storeEntries()
{
    return int(Quillary::Platform::profileSection(QStringLiteral("fonts")).size());
}

bool storeCollection(const QString &folder)
{
    QJsonObject entries;
    // Files that share an entry name overwrite one another, so the store then holds fewer entries
    // than files.
    for (const QString &file : filesIn(folder))
        entries.insert(Quillary::fontEntryNameFor(file), QFileInfo(file).fileName());
    QJsonObject profile;
    profile.insert(QStringLiteral("fonts"), entries);
    QSaveFile store(Quillary::Platform::profileStorePath());
    // QSaveFile replaces the store only on commit, so a failed step leaves the old store in place.
    return QDir().mkpath(QFileInfo(store.fileName()).absolutePath()) && store.open(QIODevice::WriteOnly)
        && store.write(QJsonDocument(profile).toJson()) >= 0 && store.commit();
}

} // namespace Bench
