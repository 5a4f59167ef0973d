#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary home folder for the owner: HOME points to it, and the desktop's
// folder settings are read from inside it, for the object's life.
class OwnerHome {
public:
    OwnerHome();
    ~OwnerHome();
    OwnerHome(const OwnerHome&) = delete;
    OwnerHome& operator=(const OwnerHome&) = delete;

    QString Path() const { return m_dir.path(); }
    // Creates a folder below the home folder and returns its path.
    QString AddFolder(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
    QByteArray m_previousConfig;
};
