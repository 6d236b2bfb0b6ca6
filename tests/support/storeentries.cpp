/*
 * Merges key-value pairs into one section of the sandbox's profile.json and writes the whole file
 * back. An existing file is read first so that its other sections survive.
 */
#include "storeentries.h"

#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace QuillaryTest {

bool writeStoreEntries(const QString &section, const QList<QPair<QString, QString>> &entries)
{
    const QString path = Sandbox::appDataFile(QStringLiteral("profile.json"));
    QJsonObject profile;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(old.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return false;
        profile = document.object();
    } else if (old.exists()) {
        return false;
    }
    // A missing section gives an empty object, so the entries start a new section. insert replaces
    // a key already there, so ("a","1"),("a","2") leaves a=2.
    QJsonObject values = profile.value(section).toObject();
    for (const auto &[key, value] : entries)
        values.insert(key, value);
    profile.insert(section, values);
    // Renamed into place whole, as the program replaces it.
    QSaveFile store(path);
    // mkpath comes first because nothing else creates appDataDir. commit is reached only when open
    // and write succeeded.
    return QDir().mkpath(Sandbox::appDataDir()) && store.open(QIODevice::WriteOnly)
        && store.write(QJsonDocument(profile).toJson(QJsonDocument::Indented)) >= 0 && store.commit();
}

} // namespace QuillaryTest
