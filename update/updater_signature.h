#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <sodium.h>

// What the check of a new updater's minisign signature found.
enum class SignatureCheck {
    Valid = 0,
    BadPublicKey = -1,      // the trusted key is empty or not a minisign Ed25519 key
    BadSignatureFile = -2,  // the .minisig text is not a minisign signature
    OtherKey = -3,          // signed with a key other than the trusted one
    BadFileSignature = -4,  // the bytes are not the ones that were signed
    BadTrustedComment = -5, // the global signature over the trusted comment fails
    FileTooLarge = -6,      // a legacy signature over more than kMaxLegacySignedBytes
    NotReady = -7,          // no successful Begin, or the crypto library failed to start
};

// A legacy ("Ed") signature covers the file itself, which libsodium needs
// whole in memory; larger files are refused instead of held.
inline constexpr qsizetype kMaxLegacySignedBytes = qsizetype(256) * 1024 * 1024;

// Checks a file, fed piece by piece as it arrives, against a detached
// minisign signature made with the trusted key. A prehashed ("ED") signature
// needs only a running BLAKE2b-512 state, so the file never sits whole in
// memory; a legacy ("Ed") one keeps the bytes up to the limit above.
class UpdaterSignature {
public:
    // Parses the trusted public key (its base64 line, with or without the
    // "untrusted comment:" line before it) and the .minisig text, and checks
    // what needs no file bytes: the key ids match and the global signature
    // over the trusted comment holds. Valid readies the object for Add.
    SignatureCheck Begin(const QByteArray& publicKeyText, const QByteArray& signatureText);

    // False when the bytes cannot be checked: no successful Begin, or a
    // legacy file that has grown beyond the limit.
    bool Add(const char* data, qsizetype size);

    // The verdict on the bytes added since Begin; Begin again before reuse.
    SignatureCheck Finish();

private:
    enum class State { Idle, Hashing, Collecting, TooLarge };

    State m_state = State::Idle;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_publicKey{};
    std::array<unsigned char, crypto_sign_BYTES> m_signature{};
    crypto_generichash_state m_hash{};
    QByteArray m_message;
};
