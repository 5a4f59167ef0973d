#include "card/credentials_file.h"

#include "card/card_root.h"
#include "card/card_safe_file.h"

#include <QByteArray>
#include <QFile>

namespace {

constexpr char kSerialPrefix[] = "serial=";
constexpr char kPasswordPrefix[] = "pass=";
constexpr qsizetype kSerialBytes = 9;
constexpr qsizetype kPasswordBytes = 19;
constexpr qsizetype kLineBytes = 99;
constexpr char kLineEnd[] = "\r\n";
// Two lines of at most 99 bytes each fit many times over; nothing beyond
// this is read, whatever the file holds.
constexpr qint64 kReadLimit = 4096;

bool IsUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The first `limit` bytes, moved back to a character boundary so that no
// incomplete UTF-8 sequence is left at the end.
QByteArray CutUtf8(const QByteArray& bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    qsizetype cut = limit;
    while (cut > 0 && limit - cut < 3 && IsUtf8Continuation(bytes.at(cut)))
        --cut;
    return bytes.left(cut);
}

// The next whole line of text from `at`, as a text-mode read sees it: a
// closing CR LF reads as LF. Whole lines are taken, so a long line never
// spills into the next one.
QByteArray TakeTextLine(const QByteArray& text, qsizetype& at)
{
    const qsizetype lineEnd = text.indexOf('\n', at);
    const qsizetype end = lineEnd < 0 ? text.size() : lineEnd + 1;
    QByteArray line = text.mid(at, end - at);
    at = end;
    if (line.endsWith("\r\n")) {
        line.chop(2);
        line.append('\n');
    }
    return line;
}

// The value after the prefix, cut to `limit` bytes, then without up to two
// trailing CR or LF (the line's own ending). A value is text: it ends at a
// zero byte, as it does for the device, so that a file of zeros (a card
// that lost its data) never sends zero bytes as a serial or a password.
QString LineValue(const QByteArray& line, qsizetype prefixSize, qsizetype limit)
{
    QByteArray value = CutUtf8(line.mid(prefixSize), limit);
    const qsizetype zero = value.indexOf('\0');
    if (zero >= 0)
        value.truncate(zero);
    for (int i = 0; i < 2 && (value.endsWith('\r') || value.endsWith('\n')); ++i)
        value.chop(1);
    return QString::fromUtf8(value);
}

QByteArray CredentialsLine(const char* prefix, const QString& value)
{
    const qsizetype prefixSize = qstrlen(prefix);
    const qsizetype room = kLineBytes - prefixSize - qstrlen(kLineEnd);
    return prefix + CutUtf8(value.toUtf8(), room) + kLineEnd;
}

} // namespace

void ReadCredentialsFile(QString& serial, QString& password)
{
    QFile file(CardFilePath(QLatin1String(kCredentialsFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    ReadCredentials(file.read(kReadLimit), serial, password);
}

void ReadCredentials(const QByteArray& text, QString& serial, QString& password)
{
    qsizetype at = 0;
    const QByteArray serialLine = TakeTextLine(text, at);
    if (serialLine.startsWith(kSerialPrefix))
        serial = LineValue(serialLine, qstrlen(kSerialPrefix), kSerialBytes);
    const QByteArray passwordLine = TakeTextLine(text, at);
    if (passwordLine.startsWith(kPasswordPrefix))
        password = LineValue(passwordLine, qstrlen(kPasswordPrefix), kPasswordBytes);
}

int WriteCredentialsFile(const QString& serial, const QString& password)
{
    CardSafeFile file(CardFilePath(QLatin1String(kCredentialsFileName)));
    const bool written = file.Open()
        && file.Write(CredentialsLine(kSerialPrefix, serial))
        && file.Write(CredentialsLine(kPasswordPrefix, password))
        && file.Commit();
    return written ? 0 : -1;
}
