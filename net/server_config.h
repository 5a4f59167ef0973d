#pragma once

#include <QByteArray>
#include <QString>

// The update server's base URL (http or https, no trailing slash): the build default,
// overridden by QTR5800_SERVER_URL in the environment or by a test.
QString ServerBaseUrl();
void SetServerBaseUrl(const QString& url);

// The base URL followed by a script path such as "/script/update.php".
QString ServerScriptUrl(const char* path);

// The scheme and host of the base URL followed by "/".
QString ServerRootUrl();

// The trusted minisign public key (base64 line) for new updaters.
QByteArray TrustedUpdatePublicKey();
void SetTrustedUpdatePublicKey(const QByteArray& key);

// The trusted minisign public key (base64 line) for the maker's signed
// catalogue: QTR5800_CATALOGUE_PUBKEY in the environment, else the build's,
// else the key for new updaters.
QByteArray TrustedCataloguePublicKey();
void SetTrustedCataloguePublicKey(const QByteArray& key);

// Whether a card that has never accepted a signed catalogue needs one all the
// same (the build setting QTR5800_REQUIRE_SIGNED_CATALOGUE).
bool SignedCatalogueRequired();
void SetSignedCatalogueRequired(bool required);

// A PEM file of CA certificates that https servers are trusted by, beside
// the system's CA store; empty for the system's store alone.
QString TrustedCaFile();
void SetTrustedCaFile(const QString& path);

inline constexpr const char kUpdateScriptPath[] = "/script/update.php";
inline constexpr const char kFileScriptPath[] = "/script/get.php";
inline constexpr const char kLogSetDirScriptPath[] = "/script/logsetdir.php";
inline constexpr const char kLogUploadScriptPath[] = "/script/logupload.php";
inline constexpr const char kRegisterScriptPath[] = "/script/register.php";
inline constexpr const char kManualScriptPath[] = "/script/manual.php";
inline constexpr const char kCatalogueScriptPath[] = "/script/catalogue.php";
inline constexpr const char kBlocksScriptPath[] = "/script/blocks.php";
inline constexpr const char kLinkScriptPath[] = "/script/link.php";
