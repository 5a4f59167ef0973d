#include "net/server_config.h"

#include <QMutex>
#include <QUrl>

namespace {

// The build defaults, unless the environment names other values.
struct Settings {
    Settings()
    {
        const QString url = qEnvironmentVariable("QTR5800_SERVER_URL");
        baseUrl = url.isEmpty() ? QStringLiteral(QTR5800_DEFAULT_SERVER_URL) : url;
        const QByteArray key = qgetenv("QTR5800_UPDATE_PUBKEY");
        publicKey = key.isEmpty() ? QByteArray(QTR5800_DEFAULT_UPDATE_PUBKEY) : key;
    }

    QMutex lock;
    QString baseUrl;
    QByteArray publicKey;
};

Settings& Current()
{
    static Settings settings;
    return settings;
}

} // namespace

QString ServerBaseUrl()
{
    Settings& s = Current();
    QMutexLocker guard(&s.lock);
    return s.baseUrl;
}

void SetServerBaseUrl(const QString& url)
{
    Settings& s = Current();
    QMutexLocker guard(&s.lock);
    s.baseUrl = url;
}

QString ServerScriptUrl(const char* path)
{
    return ServerBaseUrl() + QLatin1String(path);
}

QString ServerRootUrl()
{
    const QUrl base(ServerBaseUrl());
    return base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                         | QUrl::RemoveUserInfo).toString() + QLatin1Char('/');
}

QByteArray TrustedUpdatePublicKey()
{
    Settings& s = Current();
    QMutexLocker guard(&s.lock);
    return s.publicKey;
}

void SetTrustedUpdatePublicKey(const QByteArray& key)
{
    Settings& s = Current();
    QMutexLocker guard(&s.lock);
    s.publicKey = key;
}
