#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace Quillary {

// The entries of font folders as one listing of each folder shows them, with
// their types, and each folder's canonical path resolved once: a long list of
// installed fonts is matched to its files without a look-up of every font.
// Only links, and entries whose type the listing does not tell, are looked at
// one by one. A folder is listed when it is first asked about and not again:
// one object serves one pass over a list.
class FontFolderListing
{
public:
    // As QFileInfo(folder + "/" + name).isFile() asked of each folder in turn
    // (a folder named twice is asked once): the path in the first folder
    // where it holds, or "". name is a file name, without a slash.
    QString fileIn(const QStringList &folders, const QString &name);
    // As QFileInfo(path).canonicalFilePath(): "" when nothing is there.
    QString canonicalFilePath(const QString &path);

private:
    struct Folder
    {
        // False when the folder could not be listed: each of its files is
        // then looked at by itself.
        bool listed = false;
        QString canonical;
        // File name -> the listing's entry type (DT_REG, DT_LNK, ...).
        QHash<QString, unsigned char> types;
    };

    const Folder &folder(const QString &path);

    QHash<QString, Folder> m_folders;
};

} // namespace Quillary
