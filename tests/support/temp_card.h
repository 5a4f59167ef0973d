#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary card folder that is the process's working directory
// (the card root) for the object's life.
class TempCard {
public:
    TempCard();
    ~TempCard();
    TempCard(const TempCard&) = delete;
    TempCard& operator=(const TempCard&) = delete;

    QString Root() const { return m_dir.path(); }
    QString Path(const QString& relative) const;
    bool Write(const QString& relative, const QByteArray& bytes) const;
    QByteArray Read(const QString& relative) const;
    bool Exists(const QString& relative) const;
    // Empties the card; the folder itself stays the working directory.
    void Clear() const;

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};
