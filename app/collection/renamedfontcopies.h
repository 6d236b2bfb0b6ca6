#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Quillary {

// Copies of font files under a family name of their own, kept in the
// program's cache folder ($XDG_CACHE_HOME/quillary/renamed-fonts), so that a
// folder's font whose family Qt already knows with other bytes draws its own
// outlines under that name. A copy is named by the hash of its bytes: the
// same font renamed alike is written once and shared by every running copy
// of the program; a file there is used only when it holds exactly the bytes
// wanted, so one left damaged or half written (by a kill or a full disk) is
// written anew. A copy is written under a hidden temporary name first; the
// temporaries that killed runs left go once their files are an hour old, and
// copies that no running copy used for 30 days go too (each use marks a copy
// used, at most once a day), looked for once in a process, before its first
// copy is used or written.
class RenamedFontCopies
{
public:
    RenamedFontCopies() = delete;

    static QString folder();
    // The family a copy of the font takes: its own family followed by a tag
    // taken from its bytes ("DejaVu Sans Q1A2B3C4D5E"), letters and digits
    // only, so that it reads as one name in a style sheet too.
    static QString familyFor(const QString &family, const QByteArray &fontData);
    // The same name in ASCII, for the name records that cannot hold more.
    static QString asciiFamilyFor(const QString &family, const QByteArray &fontData);
    // The path of a file in the cache folder holding exactly these bytes,
    // written now where there was none; empty, with the reason in *error,
    // when the folder or the file cannot be written.
    static QString keep(const QByteArray &copy, const QString &suffix, QString *error);
    // The first family that fontconfig reads from the first font of the
    // file's bytes (the family Qt would list for it), or "".
    static QString firstFamilyOf(const QByteArray &fontData);
    // The same for each font of a collection, in the file's order ("" for
    // one that cannot be read), the first atMost of them (all: -1).
    static QStringList firstFamiliesOf(const QByteArray &fontData, int atMost = -1);
};

} // namespace Quillary
