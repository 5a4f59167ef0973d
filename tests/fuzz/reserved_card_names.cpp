/*
 * Sorts the list's lines into suffixes, which reserve a name in any folder, and whole names, which
 * count only in the card's root. Until Load has run, nothing is reserved.
 */
#include "reserved_card_names.h"

#include <QFile>

bool ReservedCardNames::Load(const QString& listPath)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The star is dropped: "*.abc" is kept as ".abc" and compared with the end of a name.
        if (line.startsWith(QLatin1Char('*')))
            m_suffixes.append(line.mid(1));
        else
            m_rootFiles.append(line);
    }
    return !m_rootFiles.isEmpty();
}

bool ReservedCardNames::IsReserved(const QString& cardRelativePath) const
{
    const QString name = cardRelativePath.section(QLatin1Char('/'), -1);
    for (const QString& suffix : m_suffixes) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    return !cardRelativePath.contains(QLatin1Char('/')) && m_rootFiles.contains(name, Qt::CaseInsensitive);
}
