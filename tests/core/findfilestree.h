#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

// A small folder tree for the finder, inside the sandbox:
//
//   root/            (no fonts)
//     a/x.ttf        a holds a font
//     a/loop  -> root  symbolic link back up
//     a/sub/         nothing
//     a/sub/deep/Y.OTF
//   root2/notes.txt
//   root2/c/z.otf
//   linkroot -> root
class FindFilesTree
{
public:
    explicit FindFilesTree(const QString &base) : m_base(base)
    {
        QDir(base).removeRecursively();
        for (const char *folder : {"root/a/sub/deep", "root2/c"})
            QDir().mkpath(at(QLatin1String(folder)));
        for (const char *file : {"root/a/x.ttf", "root/a/sub/deep/Y.OTF", "root2/notes.txt", "root2/c/z.otf"}) {
            QFile f(at(QLatin1String(file)));
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
        QFile::link(at(QStringLiteral("root")), at(QStringLiteral("root/a/loop")));
        QFile::link(at(QStringLiteral("root")), at(QStringLiteral("linkroot")));
    }

    QString at(const QString &relative) const { return m_base + QLatin1Char('/') + relative; }
    bool valid() const
    {
        return QFileInfo(at(QStringLiteral("root/a/loop"))).isSymLink()
            && QFileInfo::exists(at(QStringLiteral("root2/c/z.otf")));
    }

private:
    QString m_base;
};
