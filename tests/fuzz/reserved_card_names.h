#pragma once

#include <QString>
#include <QStringList>

// The names that the file list may never write, read from the list that the
// updater and the server share, as the fuzz targets' own judge of it.
class ReservedCardNames {
public:
    // False when the list cannot be read.
    bool Load(const QString& listPath);
    // cardRelativePath: "/" between names, relative to the card's root.
    bool IsReserved(const QString& cardRelativePath) const;

private:
    QStringList m_rootFiles;
    QStringList m_suffixes;
};
