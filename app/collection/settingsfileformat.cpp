/*
 * Adds a QSettings file format that reads and writes INI text. Unlike the built-in format, its
 * writer reports why a save failed and forces the data onto the disk. format() registers read()
 * and write() once. write() turns the map into text through iniText(), which escapes keys with
 * escapedKey() and values with escapedValue(), variantToString() and escapedString(). It then
 * writes, flushes and syncs the text, and leaves any failure in a slot for the current thread.
 * takeWriteError() returns that failure and clears it. read() splits lines with readLine(),
 * decodes keys with unescapedKey() and values with unescapedValue(), then turns them into variants
 * with stringToVariant() or listToVariant().
 */
#include "app/collection/settingsfileformat.h"

#include <QDataStream>
#include <QDateTime>
#include <QFileDevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <utility>

#include <unistd.h>

// The reading and the writing follow Qt 6.4's own INI code (qsettings.cpp)
// step by step, so that files read and written by either are the same.

namespace Quillary {

namespace {

// Kept per thread, so a failure is read back on the thread whose write set it. Empty means no
// failure since the last takeWriteError().
QString &lastWriteError()
{
    thread_local QString error;
    return error;
}

bool isHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Gives the digit's value, for example 'b' gives 11, or -1 when the character is not a hex digit.
int hexValue(char ch)
{
    return isHexDigit(uchar(ch)) ? QByteArray(1, ch).toInt(nullptr, 16) : -1;
}

// For example '7' gives 7, while '8' gives -1, which stops an octal escape.
int octValue(char ch)
{
    return ch >= '0' && ch <= '7' ? ch - '0' : -1;
}

// --- Writing ---

void escapedKey(const QString &key, QByteArray &result)
{
    // A slash becomes a backslash, which unescapedKey() turns back into '/'. Letters, digits, '_',
    // '-' and '.' stay as they are. Other characters up to 0xFF become %XX, for example a space
    // gives %20. Anything above becomes %U and four digits, for example U+4E2D gives %U4E2D.
    const char hexDigits[] = "0123456789ABCDEF";
    for (const QChar qch : key) {
        uint ch = qch.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-'
                   || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += hexDigits[ch / 16];
            result += hexDigits[ch % 16];
        } else {
            result += "%U";
            QByteArray code;
            // The digits are taken lowest first and prepended, so the highest digit comes first.
            // One UTF-16 unit has 16 bits, so four digits always fit.
            for (int i = 0; i < 4; ++i) {
                code.prepend(hexDigits[ch % 16]);
                ch >>= 4;
            }
            result += code;
        }
    }
}

void escapedString(const QString &text, QByteArray &result)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    // These hold bytes, one per character, written as such.
    const bool asUtf8 = !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
                          || text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = result.size();
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    for (const QChar qch : text) {
        const uint ch = qch.unicode();
        // Outside quotes, the reader takes ';' as a comment, ',' as a list separator and '=' as
        // the end of a key, so the value gets quotes.
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // The reader takes as many digits as follow a \0 or \x escape. A hex digit right after one
        // is itself escaped, so "\0" followed by "1" becomes "\0\x31" and not a single character
        // with code 1.
        if (escapeNextIfDigit && isHexDigit(ch)) {
            // This escape can itself be followed by a digit, so the flag stays set; the continue
            // skips the reset below.
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            // Control characters below 0x20, for example code 1 giving "\x1", and in byte payloads
            // everything from 0x7F up, become hex escapes.
            if (ch <= 0x1F || (ch >= 0x7F && !asUtf8)) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (asUtf8) {
                // The encoder keeps its state between calls, so the two halves of a surrogate pair
                // still give one UTF-8 sequence.
                result += QByteArray(toUtf8(qch));
            } else {
                result += char(ch);
            }
        }
    }
    // The reader drops leading spaces and trailing spaces of unquoted text, so a value with one at
    // either end is quoted whole. An empty value gets no quotes.
    if (needsQuotes || (start < result.size() && (result.at(start) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(start, '"');
        result += '"';
    }
}

QString variantToString(const QVariant &value)
{
    QString result;
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // The bytes become one Latin-1 character each, and stringToVariant() reverses this with
        // toLatin1().
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double:
        // A string containing NUL is wrapped in @String(). One that starts with '@' gets a second
        // '@', for example "@home" becomes "@@home", which stringToVariant() strips instead of
        // reading a marker.
        result = value.toString();
        if (result.contains(QChar::Null))
            result = QLatin1String("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(u'@'))
            result.prepend(u'@');
        return result;
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        const bool dateTime = value.userType() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            // The stream version is fixed, and stringToVariant() sets the same one, so the bytes
            // decode as written.
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes.constData(), bytes.size())
               + QLatin1Char(')');
    }
    }
}

void escapedValue(const QVariant &value, QByteArray &result)
{
    const int type = value.metaType().id();
    // One item of a list would read back as a plain value.
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        // The items are joined by ", " and each is escaped on its own. An empty list is written as
        // @Invalid().
        const QVariantList items = value.toList();
        if (items.isEmpty())
            result += "@Invalid()";
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i != 0)
                result += ", ";
            escapedString(variantToString(items.at(i)), result);
        }
    } else {
        escapedString(variantToString(value), result);
    }
}

QByteArray iniText(const QSettings::SettingsMap &map)
{
    // "group/key": keys without a group go to [General].
    QMap<QString, QSettings::SettingsMap> sections;
    // A key is split at its first slash: "default/text" goes to [default] as "text". A deeper key
    // "a/b/c" goes to [a] as "b\c".
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        sections[slash < 0 ? QString() : it.key().left(slash)].insert(slash < 0 ? it.key() : it.key().mid(slash + 1), it.value());
    }
    QByteArray text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        // A blank line separates sections. QMap orders them, so the keyless [General] section
        // comes first.
        if (section != sections.constBegin())
            text += '\n';
        QByteArray name;
        escapedKey(section.key(), name);
        if (name.isEmpty())
            text += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            text += "[%General]";
        else
            text += '[' + name + ']';
        text += '\n';
        for (auto it = section->constBegin(); it != section->constEnd(); ++it) {
            escapedKey(it.key(), text);
            text += '=';
            escapedValue(it.value(), text);
            text += '\n';
        }
    }
    return text;
}

// --- Reading ---

bool isSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

bool isSpecial(char ch)
{
    return ch == '\n' || ch == '\r' || ch == '"' || ch == ';' || ch == '=' || ch == '\\';
}

// The next line from pos: a comment is skipped, a line break inside quotes or
// after a backslash belongs to the line. False at the end.
bool readLine(QByteArrayView data, qsizetype &pos, qsizetype &lineStart, qsizetype &lineLength, qsizetype &equalsPos)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    // Skips leading whitespace, blank lines included.
    while (lineStart < size && isSpace(data.at(lineStart)))
        ++lineStart;
    qsizetype i = lineStart;
    while (i < size) {
        char ch = data.at(i);
        // Jumps over ordinary bytes to the next one that can end a line or change quoting.
        while (!isSpecial(ch)) {
            if (++i == size)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            // A line-break byte at the very start of the line, such as the second byte of "\r\n",
            // only moves the start.
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            // The byte after a backslash is skipped, so an escaped quote, ';' or '=' counts for
            // nothing. An escaped "\r\n" or "\n\r" pair is skipped whole, which continues the
            // line.
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            // A ';' at the start of a line makes the rest of that line a comment. A ';' later,
            // outside quotes, ends the line there. So "a=1 ; note" gives the line "a=1 ", and the
            // next call skips "; note".
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    lineLength = i - lineStart;
    // Returns false only when nothing but whitespace and comments is left.
    return lineLength > 0;
}

void unescapedKey(QByteArrayView key, QString &result)
{
    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t ch = decoded.at(i).unicode();
        if (ch == '\\') {
            result += u'/';
            ++i;
            continue;
        }
        // A '%' at the very end, or one without valid digits, is kept as a literal '%'. So "%20"
        // gives a space and "%zz" stays "%zz".
        if (ch != '%' || i == size - 1) {
            result += QChar(ch);
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (decoded.at(i + 1) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= size;
        const ushort code = ok ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
}

void chopTrailingSpaces(QString &text, qsizetype limit)
{
    qsizetype n = text.size() - 1;
    // Stops at limit, so spaces made by an escape, or added before the item's last escape, are
    // kept.
    while (n >= limit && (text.at(n) == u' ' || text.at(n) == u'\t'))
        text.truncate(n--);
}

// A value: quotes, escapes and, outside quotes, commas that make it a list.
// True for a list (in list), false for one string (in text).
bool unescapedValue(QByteArrayView value, QString &text, QStringList &list)
{
    static const char escapeCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'},  {'t', '\t'},
                                          {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    // Once quotes appear in the current item, its trailing spaces are kept.
    bool quoted = false;
    char16_t code = 0;
    int base = 16;
    qsizetype i = 0;
    qsizetype chopLimit = 0;
    char ch = 0;
    QStringDecoder fromUtf8(QStringDecoder::Utf8);

skipSpaces:
    while (i < value.size() && ((ch = value.at(i)) == ' ' || ch == '\t'))
        ++i;
normal:
    // Only spaces added after this point may be chopped.
    chopLimit = text.size();
    while (i < value.size()) {
        switch (value.at(i)) {
        case '\\':
            ++i;
            if (i >= value.size())
                goto end;
            ch = value.at(i++);
            for (const auto &escape : escapeCodes) {
                if (ch == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    goto normal;
                }
            }
            // For a \x escape, the digits follow, for example "\x41" gives 'A'. An \x without a
            // hex digit adds nothing.
            if (ch == 'x') {
                code = 0;
                base = 16;
                if (i >= value.size())
                    goto end;
                if (isHexDigit(uchar(value.at(i))))
                    goto numberEscape;
            } else if (const int digit = octValue(ch); digit != -1) {
                code = char16_t(digit);
                base = 8;
                goto numberEscape;
            } else if (ch == '\n' || ch == '\r') {
                if (i < value.size()) {
                    const char next = value.at(i);
                    if ((next == '\n' || next == '\r') && next != ch)
                        ++i;
                }
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
            break;
        case '"':
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Spaces after a closing quote are skipped.
            if (!inQuotes)
                goto skipSpaces;
            break;
        case ',':
            // A comma outside quotes makes the value a list, so "a, b" gives ["a", "b"]. The list
            // is cleared on the first comma because read() reuses it from line to line.
            if (!inQuotes) {
                if (!quoted)
                    chopTrailingSpaces(text, chopLimit);
                if (!isList) {
                    isList = true;
                    list.clear();
                }
                list.append(text);
                text.clear();
                quoted = false;
                ++i;
                goto skipSpaces;
            }
            Q_FALLTHROUGH();
        default: {
            qsizetype j = i + 1;
            while (j < value.size() && (ch = value.at(j)) != '\\' && ch != '"' && ch != ',')
                ++j;
            // The run stops only at ASCII bytes, so no UTF-8 sequence is cut.
            text += fromUtf8(value.sliced(i, j - i));
            i = j;
        }
        }
    }
    if (!quoted)
        chopTrailingSpaces(text, chopLimit);
    goto end;

numberEscape:
    // \x and hex digits, or octal digits, as many as follow.
    while (i < value.size()) {
        const int digit = base == 16 ? hexValue(value.at(i)) : octValue(value.at(i));
        if (digit < 0)
            break;
        // There is no limit on the number of digits. The code wraps at 16 bits.
        code = char16_t(code * base + digit);
        ++i;
    }
    text += QChar(code);
    goto normal;

end:
    // The text after the last comma is the last item.
    if (isList)
        list.append(text);
    return isList;
}

// "(a b c)" at index: its items between spaces.
QStringList splitArgs(const QString &text, qsizetype index)
{
    QStringList result;
    QString item;
    // index points at '(', and each space ends an item. For example "@Size(3 4)" at 5 gives ["3",
    // "4"]. If the count is wrong, the text is returned as a plain string.
    for (++index; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (c == u')') {
            result.append(item);
        } else if (c == u' ') {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

QVariant stringToVariant(const QString &text)
{
    if (text.startsWith(u'@')) {
        if (text.endsWith(u')')) {
            if (text.startsWith(QLatin1String("@ByteArray("))) {
                return QVariant(QStringView(text).sliced(11).chopped(1).toLatin1());
            } else if (text.startsWith(QLatin1String("@String("))) {
                return QVariant(QStringView(text).sliced(8).chopped(1).toString());
            } else if (text.startsWith(QLatin1String("@Variant(")) || text.startsWith(QLatin1String("@DateTime("))) {
                const bool dateTime = text.at(1) == u'D';
                // The closing ')' stays in the buffer, and the stream reads only what the variant
                // needs.
                QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
                QDataStream stream(&bytes, QIODevice::ReadOnly);
                stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                QVariant result;
                stream >> result;
                return result;
            } else if (text.startsWith(QLatin1String("@Rect("))) {
                const QStringList args = splitArgs(text, 5);
                if (args.size() == 4)
                    return QVariant(QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()));
            } else if (text.startsWith(QLatin1String("@Size("))) {
                const QStringList args = splitArgs(text, 5);
                if (args.size() == 2)
                    return QVariant(QSize(args[0].toInt(), args[1].toInt()));
            } else if (text.startsWith(QLatin1String("@Point("))) {
                const QStringList args = splitArgs(text, 6);
                if (args.size() == 2)
                    return QVariant(QPoint(args[0].toInt(), args[1].toInt()));
            } else if (text == QLatin1String("@Invalid()")) {
                return QVariant();
            }
        }
        // "@@x" gives "@x". Any other unknown "@..." stays as it is.
        if (text.startsWith(QLatin1String("@@")))
            return QVariant(text.sliced(1));
    }
    return QVariant(text);
}

QVariant listToVariant(QStringList list)
{
    // Items escaped with "@@" lose one '@', and the list stays a QStringList. The first item that
    // is a real marker makes every item go through stringToVariant(), giving a QVariantList.
    for (QString &item : list) {
        if (!item.startsWith(u'@'))
            continue;
        if (item.size() < 2 || item.at(1) != u'@') {
            QVariantList variants;
            for (const QString &each : std::as_const(list))
                variants.append(stringToVariant(each));
            return variants;
        }
        item.remove(0, 1);
    }
    return list;
}

} // namespace

QSettings::Format SettingsFileFormat::format()
{
    // Registered once, under the "ini" extension, with keys compared case-sensitively.
    static const QSettings::Format registered = QSettings::registerFormat(QStringLiteral("ini"), &read, &write, Qt::CaseSensitive);
    return registered;
}

bool SettingsFileFormat::read(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray all = device.readAll();
    QByteArrayView data(all);
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    QString section;
    QStringList list;
    qsizetype pos = 0;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    qsizetype equalsPos = -1;
    while (readLine(data, pos, lineStart, lineLength, equalsPos)) {
        const QByteArrayView line = data.sliced(lineStart, lineLength);
        // A header without ']' takes the rest of the line as its name.
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = line.size();
            const QByteArrayView name = line.first(close).sliced(1).trimmed();
            // After [General], keys get no prefix.
            section.clear();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                continue;
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1));
            else
                unescapedKey(name, section);
            section += u'/';
            continue;
        }
        // Lines without "=" are not settings.
        if (equalsPos < 0)
            continue;
        // The position of '=' is made relative to the line.
        equalsPos -= lineStart;
        QString key = section;
        unescapedKey(line.first(equalsPos).trimmed(), key);
        QString text;
        map.insert(key, unescapedValue(line.sliced(equalsPos + 1), text, list) ? listToVariant(list) : stringToVariant(text));
    }
    // Qt keeps what it could read of a damaged file; a false here would drop it all.
    return true;
}

bool SettingsFileFormat::write(QIODevice &device, const QSettings::SettingsMap &map)
{
    const QByteArray text = iniText(map);
    // For a device that is not a file, only the write is checked.
    auto *file = qobject_cast<QFileDevice *>(&device);
    QString error;
    if (device.write(text) != text.size())
        error = device.errorString();
    else if (file && (!file->flush() || file->error() != QFileDevice::NoError))
        error = file->errorString();
    // On the disk before QSettings renames it over the old file: a power cut
    // must not leave an empty file either.
    else if (file && ::fdatasync(file->handle()) != 0)
        error = qt_error_string(errno);
    if (!error.isEmpty())
        lastWriteError() = error;
    return error.isEmpty();
}

QString SettingsFileFormat::takeWriteError()
{
    // Settings::save calls this before sync() to clear a stale failure, and again after it to read
    // the new one.
    return std::exchange(lastWriteError(), QString());
}

} // namespace Quillary
