#include "net/server_config.h"

#include <QMutex>
#include <QUrl>

namespace {

struct Settings {
    QMutex lock;
    QString baseUrl;
    QByteArray publicKey;
    bool loaded = false;
};

Settings& Current()
{
    static Settings settings;
    QMutexLocker guard(&settings.lock);
    if (!settings.loaded) {
        settings.loaded = true;
        const QString url = qEnvironmentVariable("QTR5800_SERVER_URL");
        settings.baseUrl = url.isEmpty() ? QStringLiteral(QTR5800_DEFAULT_SERVER_URL) : url;
        const QByteArray key = qgetenv("QTR5800_UPDATE_PUBKEY");
        settings.publicKey = key.isEmpty() ? QByteArray(QTR5800_DEFAULT_UPDATE_PUBKEY) : key;
    }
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
