#include "card/fat_names.h"

#include "card/fat_upcase_table.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

constexpr char16_t kRefusedCharacters[] = u"<>:\"|?*";
constexpr const char* kDeviceNames[] = {"CON", "PRN", "AUX", "NUL"};
constexpr const char* kNumberedDeviceNames[] = {"COM", "LPT"};
// Short names keep at most 8 units before the dot and 3 after it.
constexpr qsizetype kShortBaseLength = 8;
constexpr qsizetype kShortExtensionLength = 3;
// Windows makes the base from a long name's first 6 units, or from its first
// 2 and 4 hexadecimal digits of a hash once those are taken.
constexpr qsizetype kHashedPrefixLength = 2;
constexpr qsizetype kHashLength = 4;

char16_t FatUpper(char16_t unit)
{
    const std::span<const FatUpcasePair> table = FatUpcaseTable();
    const auto found = std::lower_bound(table.begin(), table.end(), unit,
                                        [](const FatUpcasePair& pair, char16_t value) { return pair.unit < value; });
    return found != table.end() && found->unit == unit ? found->upper : unit;
}

bool IsHexDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return std::isxdigit(c.unicode()) != 0 && c.unicode() < 0x80; });
}

bool IsDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The units of a long name that a short name can hold, upper-cased: spaces
// and dots go, and the characters that 8.3 names refuse become "_".
QString ShortNameUnits(QStringView text)
{
    QString units;
    for (const QChar c : text) {
        if (c == u' ' || c == u'.')
            continue;
        units += QStringView(u"+,;=[]").contains(c) || c.unicode() > 0x7F ? QChar(u'_') : QChar(FatUpper(c.unicode()));
    }
    return units;
}

// A name of 8.3 shape with "~" and digits: what comes before the "~", and the extension.
struct ShortAlias {
    QString prefix;
    QString extension;
};

std::optional<ShortAlias> AsShortAlias(QStringView component);

// The extension that a short alias of a long name ending in text carries.
QString ShortExtensionOf(QStringView text)
{
    const qsizetype dot = text.lastIndexOf(u'.');
    return dot < 0 ? QString() : ShortNameUnits(text.mid(dot + 1)).left(kShortExtensionLength);
}

} // namespace

namespace {

std::optional<ShortAlias> AsShortAlias(QStringView component)
{
    const QString name = FatComparedName(component);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QStringView base = dot < 0 ? QStringView(name) : QStringView(name).left(dot);
    const QStringView extension = dot < 0 ? QStringView() : QStringView(name).mid(dot + 1);
    const qsizetype tilde = base.lastIndexOf(u'~');
    if (base.size() > kShortBaseLength || extension.size() > kShortExtensionLength || tilde <= 0
        || !IsDigits(base.mid(tilde + 1)))
        return std::nullopt;
    return ShortAlias{base.left(tilde).toString(), extension.toString()};
}

} // namespace

QString FatStoredName(QStringView component)
{
    qsizetype end = component.size();
    while (end > 0 && (component[end - 1] == u'.' || component[end - 1] == u' '))
        --end;
    return component.left(end).toString();
}

QString FatComparedName(QStringView component)
{
    QString name = FatStoredName(component);
    for (QChar& c : name)
        c = QChar(FatUpper(c.unicode()));
    return name;
}

QString FatComparedPath(QStringView relativePath)
{
    QStringList names;
    for (const QStringView component : relativePath.split(u'/'))
        names.append(FatComparedName(component));
    return names.join(u'/');
}

bool IsFatRefusedName(QStringView component)
{
    const QString stored = FatStoredName(component);
    if (stored.isEmpty())
        return true;
    for (const QChar c : stored) {
        if (c.unicode() < 0x20 || QStringView(kRefusedCharacters).contains(c))
            return true;
    }
    const QString stem = FatComparedName(QStringView(stored).left(stored.indexOf(u'.'))).trimmed();
    for (const char* device : kDeviceNames) {
        if (stem == QLatin1String(device))
            return true;
    }
    for (const char* device : kNumberedDeviceNames) {
        if (stem.size() == 4 && stem.startsWith(QLatin1String(device)) && stem[3] >= u'1' && stem[3] <= u'9')
            return true;
    }
    return false;
}

bool CouldBeShortAliasOf(QStringView component, QStringView longName)
{
    const std::optional<ShortAlias> alias = AsShortAlias(component);
    if (!alias)
        return false;
    const qsizetype longDot = longName.lastIndexOf(u'.');
    const QString longBase = ShortNameUnits(longDot < 0 ? longName : longName.left(longDot));
    if (alias->extension != ShortExtensionOf(longName))
        return false;
    const QStringView prefix = alias->prefix;
    if (longBase.startsWith(prefix))
        return true;
    return prefix.size() == kHashedPrefixLength + kHashLength && longBase.startsWith(prefix.left(kHashedPrefixLength))
        && IsHexDigits(prefix.mid(kHashedPrefixLength));
}

bool CouldBeShortAliasWithSuffix(QStringView component, QStringView suffix)
{
    const std::optional<ShortAlias> alias = AsShortAlias(component);
    return alias && alias->extension == ShortExtensionOf(suffix);
}
