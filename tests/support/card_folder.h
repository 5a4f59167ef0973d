#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// A temporary card folder, removed with the object, and its files.
class CardFolder {
public:
    CardFolder() = default;
    virtual ~CardFolder() = default;
    CardFolder(const CardFolder&) = delete;
    CardFolder& operator=(const CardFolder&) = delete;

    bool IsValid() const { return m_dir.isValid(); }
    QString Root() const { return m_dir.path(); }
    QString Path(const QString& relative) const;
    bool Write(const QString& relative, const QByteArray& bytes) const;
    QByteArray Read(const QString& relative) const;
    bool Exists(const QString& relative) const;
    // Every file below the root, by its path below it, with its bytes.
    QMap<QString, QByteArray> Files() const;
    // Empties the card; the folder itself stays.
    void Clear() const;

private:
    QTemporaryDir m_dir;
};
