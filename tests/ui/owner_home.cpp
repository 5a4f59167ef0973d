/*
 * Points HOME and XDG_CONFIG_HOME at a temporary folder and puts the earlier values back on
 * destruction.
 */
#include "owner_home.h"

#include <QDir>
#include <QtGlobal>

namespace {

void Restore(const char* name, const QByteArray& previous)
{
    // Null marks a variable that was not set before, so it is removed again instead of being left
    // behind with an empty value.
    if (previous.isNull())
        qunsetenv(name);
    else
        qputenv(name, previous);
}

QByteArray Current(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
}

} // namespace

OwnerHome::OwnerHome()
    : m_previousHome(Current("HOME"))
    , m_previousConfig(Current("XDG_CONFIG_HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(m_dir.path()).filePath(QStringLiteral(".config"))));
}

OwnerHome::~OwnerHome()
{
    Restore("HOME", m_previousHome);
    Restore("XDG_CONFIG_HOME", m_previousConfig);
}

QString OwnerHome::AddFolder(const QString& name) const
{
    const QString path = QDir(m_dir.path()).filePath(name);
    QDir().mkpath(path);
    return path;
}
