/*
 * Holds the server address, public keys and CA file for the whole process in one Settings object,
 * filled on first use. The getters and setters reach it through Read and Write, which lock it for
 * one field at a time, so two calls in a row are not one atomic step. The script and root URLs are
 * built from the base URL on each call and follow a change to it.
 */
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
        const QByteArray catalogueKey = qgetenv("QTR5800_CATALOGUE_PUBKEY");
        cataloguePublicKey = catalogueKey.isEmpty() ? QByteArray(QTR5800_DEFAULT_CATALOGUE_PUBKEY) : catalogueKey;
        const QString ca = qEnvironmentVariable("QTR5800_CA_FILE");
        caFile = ca.isEmpty() ? QStringLiteral(QTR5800_DEFAULT_CA_FILE) : ca;
    }

    QMutex lock;
    QString baseUrl;
    QByteArray publicKey;
    // Empty: the key for new updaters serves.
    QByteArray cataloguePublicKey;
    // Unlike the other settings, this one takes no environment variable.
    bool catalogueRequired = QTR5800_DEFAULT_REQUIRE_SIGNED_CATALOGUE;
    QString caFile;
};

Settings& Current()
{
    // Constructed once even when threads race to the first call; later changes to the environment
    // go unnoticed.
    static Settings settings;
    return settings;
}

template <typename T>
T Read(T Settings::*field)
{
    Settings& s = Current();
    QMutexLocker guard(&s.lock);
    // The copy is made before guard unlocks, so a concurrent Write cannot change it halfway.
    return s.*field;
}

template <typename T>
void Write(T Settings::*field, const T& value)
{
    Settings& s = Current();
    QMutexLocker guard(&s.lock);
    s.*field = value;
}

} // namespace

QString ServerBaseUrl()
{
    return Read(&Settings::baseUrl);
}

void SetServerBaseUrl(const QString& url)
{
    Write(&Settings::baseUrl, url);
}

QString ServerScriptUrl(const char* path)
{
    // Plain concatenation: any slash between the two must come from the base URL or path.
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
    return Read(&Settings::publicKey);
}

void SetTrustedUpdatePublicKey(const QByteArray& key)
{
    Write(&Settings::publicKey, key);
}

QByteArray TrustedCataloguePublicKey()
{
    // The fallback is chosen on each call, so it follows a changed update key. Read has unlocked
    // by then; the mutex is not recursive.
    const QByteArray key = Read(&Settings::cataloguePublicKey);
    return key.isEmpty() ? TrustedUpdatePublicKey() : key;
}

void SetTrustedCataloguePublicKey(const QByteArray& key)
{
    Write(&Settings::cataloguePublicKey, key);
}

bool SignedCatalogueRequired()
{
    return Read(&Settings::catalogueRequired);
}

void SetSignedCatalogueRequired(bool required)
{
    Write(&Settings::catalogueRequired, required);
}

QString TrustedCaFile()
{
    return Read(&Settings::caFile);
}

void SetTrustedCaFile(const QString& path)
{
    Write(&Settings::caFile, path);
}
