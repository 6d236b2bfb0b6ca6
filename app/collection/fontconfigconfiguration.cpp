#include "app/collection/fontconfigconfiguration.h"

#include "app/collection/fontfileoperations.h"
#include "app/platform/cachedfontfamilies.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QVersionNumber>

#include <fontconfig/fontconfig.h>

namespace Quillary {

namespace {

// Held while Qt adds or takes out fonts, and while fontconfig's configuration
// is replaced.
QMutex configurationMutex;
// Fonts were added to fontconfig's configuration since it was read afresh.
bool configurationHoldsFonts = false; // guarded by configurationMutex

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

} // namespace

int FontconfigConfiguration::add(const QString &path, const QString &added)
{
    QMutexLocker locker(&configurationMutex);
    configurationHoldsFonts = true;
    return loadFontFile(path, added);
}

void FontconfigConfiguration::remove(const QList<int> &ids, bool fontsStay)
{
    QMutexLocker configuration(&configurationMutex);
    configurationHoldsFonts = configurationHoldsFonts || fontsStay;
    if (!fontsStay) {
        QFontDatabase::removeAllApplicationFonts();
    } else {
        for (int id : ids)
            QFontDatabase::removeApplicationFont(id);
    }
}

void FontconfigConfiguration::replaceIfAllowed()
{
    {
        QMutexLocker locker(&configurationMutex);
        if (!configurationHoldsFonts || !qGuiApp)
            return;
    }
    if (!replacesConfiguration(QString::fromLatin1(qVersion())))
        return;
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
    QFontDatabase::families();
    if (FcConfigSetCurrent(config))
        configurationHoldsFonts = false;
    FcConfigDestroy(config);
}

bool FontconfigConfiguration::replacesConfiguration(QStringView qtVersion)
{
    const QVersionNumber version = QVersionNumber::fromString(qtVersion);
    return version.majorVersion() == 6 && version.minorVersion() == 4;
}

} // namespace Quillary
