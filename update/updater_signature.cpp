/*
 * Checks a file against a detached minisign signature with libsodium. Begin parses the key and the
 * signature, settles the key id and the trusted comment, and chooses between hashing the file and
 * collecting it. Add feeds the bytes to that choice, and Finish verifies the result and returns
 * the object to Idle. m_state enforces this order: without a successful Begin, Add refuses bytes
 * and Finish answers NotReady.
 */
#include "update/updater_signature.h"

#include <QList>
#include <algorithm>
#include <new>

namespace {

// Both decoded blobs start with the algorithm and the key id: a key is 2 + 8 + 32 = 42 bytes, a
// signature 2 + 8 + 64 = 74.
constexpr qsizetype kAlgorithmSize = 2;
constexpr qsizetype kKeyIdSize = 8;
constexpr char kKeyAlgorithm[] = "Ed";
constexpr char kLegacyAlgorithm[] = "Ed";
// Differs from the legacy mark only in the case of its second letter, so the comparison must stay
// case-sensitive.
constexpr char kPrehashedAlgorithm[] = "ED";
constexpr char kUntrustedCommentPrefix[] = "untrusted comment:";
constexpr char kSignatureCommentPrefix[] = "untrusted comment: ";
constexpr char kTrustedCommentPrefix[] = "trusted comment: ";

using KeyId = std::array<unsigned char, kKeyIdSize>;

struct MinisignKey {
    KeyId id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// Holds two signatures: one over the file or its digest, and the global one over that signature
// and the trusted comment.
struct MinisignSignature {
    bool prehashed = false;
    KeyId keyId{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    QByteArray trustedComment;
    std::array<unsigned char, crypto_sign_BYTES> globalSignature{};
};

bool SodiumReady()
{
    // sodium_init returns 1 when the library is already initialised, hence >= 0. The static keeps
    // the first result, so a failure lasts for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The text's lines without their "\n" or "\r\n" ends; a final line end
// starts no further line.
QList<QByteArray> TextLines(const QByteArray& text)
{
    // "a\r\nb\n" splits into "a\r", "b" and an empty piece; the last is dropped and the "\r" cut
    // off. Only one empty end is dropped, so a further blank line still counts as a line.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// Decodes padded standard base64 that must fill exactly `size` bytes.
bool DecodeExactly(const QByteArray& base64, unsigned char* out, size_t size)
{
    size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, the decoder stops at a foreign character and still succeeds, so
    // the end must be compared to catch trailing text. The length test catches input that is too
    // short, and longer output fails in the decoder itself.
    return sodium_base642bin(out, size, base64.constData(), size_t(base64.size()), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0
           && length == size && end == base64.constData() + base64.size();
}

bool ParseKey(const QByteArray& text, MinisignKey& key)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : TextLines(text)) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(kUntrustedCommentPrefix))
            lines.append(trimmed);
    }
    // Exactly one line may remain once blanks and comments are gone, so an empty text and a text
    // with two keys both fail.
    if (lines.size() != 1)
        return false;
    unsigned char decoded[kAlgorithmSize + kKeyIdSize + crypto_sign_PUBLICKEYBYTES];
    if (!DecodeExactly(lines.constFirst(), decoded, sizeof decoded)
        || QByteArrayView(decoded, kAlgorithmSize) != QByteArrayView(kKeyAlgorithm))
        return false;
    std::copy_n(decoded + kAlgorithmSize, kKeyIdSize, key.id.begin());
    std::copy_n(decoded + kAlgorithmSize + kKeyIdSize, key.key.size(), key.key.begin());
    return true;
}

bool ParseSignature(const QByteArray& text, MinisignSignature& signature)
{
    const QList<QByteArray> lines = TextLines(text);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. Unlike in ParseKey, nothing is trimmed or skipped.
    if (lines.size() != 4 || !lines[0].startsWith(kSignatureCommentPrefix)
        || !lines[2].startsWith(kTrustedCommentPrefix))
        return false;

    unsigned char decoded[kAlgorithmSize + kKeyIdSize + crypto_sign_BYTES];
    if (!DecodeExactly(lines[1], decoded, sizeof decoded))
        return false;
    const QByteArrayView algorithm(decoded, kAlgorithmSize);
    if (algorithm == QByteArrayView(kPrehashedAlgorithm))
        signature.prehashed = true;
    else if (algorithm == QByteArrayView(kLegacyAlgorithm))
        signature.prehashed = false;
    else
        return false;
    std::copy_n(decoded + kAlgorithmSize, kKeyIdSize, signature.keyId.begin());
    std::copy_n(decoded + kAlgorithmSize + kKeyIdSize, signature.signature.size(), signature.signature.begin());

    // The global signature covers the comment without its prefix. sizeof counts the closing zero,
    // so 18 - 1 = 17 characters are cut.
    signature.trustedComment = lines[2].mid(qsizetype(sizeof kTrustedCommentPrefix) - 1);
    return DecodeExactly(lines[3], signature.globalSignature.data(), signature.globalSignature.size());
}

// The global signature covers the file's signature followed by the trusted
// comment, so the comment cannot be changed or moved to another file.
bool TrustedCommentHolds(const MinisignSignature& signature, const MinisignKey& key)
{
    QByteArray covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    covered += signature.trustedComment;
    return crypto_sign_verify_detached(signature.globalSignature.data(),
                                       reinterpret_cast<const unsigned char*>(covered.constData()),
                                       size_t(covered.size()), key.key.data()) == 0;
}

} // namespace

SignatureCheck UpdaterSignature::Begin(const QByteArray& publicKeyText, const QByteArray& signatureText)
{
    // Reset first, so that a Begin that fails leaves Add refusing bytes even if an earlier Begin
    // had succeeded.
    m_state = State::Idle;
    m_message.clear();
    if (!SodiumReady())
        return SignatureCheck::NotReady;

    MinisignKey key;
    if (!ParseKey(publicKeyText, key))
        return SignatureCheck::BadPublicKey;
    MinisignSignature signature;
    if (!ParseSignature(signatureText, signature))
        return SignatureCheck::BadSignatureFile;
    // The id only names a key and proves nothing; comparing it early lets a signature by another
    // key be reported as OtherKey instead of as a failed check.
    if (signature.keyId != key.id)
        return SignatureCheck::OtherKey;
    if (!TrustedCommentHolds(signature, key))
        return SignatureCheck::BadTrustedComment;

    m_publicKey = key.key;
    m_signature = signature.signature;
    if (signature.prehashed) {
        // Unkeyed, with a 64-byte result; the digest size in Finish must stay the same.
        if (crypto_generichash_init(&m_hash, nullptr, 0, crypto_generichash_BYTES_MAX) != 0)
            return SignatureCheck::NotReady;
        m_state = State::Hashing;
    } else {
        m_state = State::Collecting;
    }
    return SignatureCheck::Valid;
}

bool UpdaterSignature::Add(const char* data, qsizetype size)
{
    switch (m_state) {
    case State::Hashing:
        return crypto_generichash_update(&m_hash, reinterpret_cast<const unsigned char*>(data),
                                         static_cast<unsigned long long>(size)) == 0;
    case State::Collecting:
        // Subtracting from the limit avoids overflow in a sum. With 10 bytes of room left, a piece
        // of 10 is taken and one of 11 refused.
        if (size > kMaxLegacySignedBytes - m_message.size()) {
            m_state = State::TooLarge;
            m_message.clear();
            return false;
        }
        try {
            m_message.append(data, size);
        } catch (const std::bad_alloc&) {
            // Running out of memory counts as too large: the bytes held are released and Finish
            // will answer FileTooLarge.
            m_state = State::TooLarge;
            m_message.clear();
            return false;
        }
        return true;
    case State::Idle:
    case State::TooLarge:
        return false;
    }
    return false;
}

SignatureCheck UpdaterSignature::Finish()
{
    const State state = m_state;
    // Each Begin allows one verdict; a second Finish finds Idle and answers NotReady.
    m_state = State::Idle;
    int verified = -1;
    switch (state) {
    case State::Hashing: {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        if (crypto_generichash_final(&m_hash, digest, sizeof digest) != 0)
            return SignatureCheck::NotReady;
        // A prehashed signature is made over the 64-byte digest, not over the file's own bytes.
        verified = crypto_sign_verify_detached(m_signature.data(), digest, sizeof digest, m_publicKey.data());
        break;
    }
    case State::Collecting:
        verified = crypto_sign_verify_detached(m_signature.data(),
                                               reinterpret_cast<const unsigned char*>(m_message.constData()),
                                               size_t(m_message.size()), m_publicKey.data());
        m_message.clear();
        break;
    case State::TooLarge:
        return SignatureCheck::FileTooLarge;
    case State::Idle:
        return SignatureCheck::NotReady;
    }
    return verified == 0 ? SignatureCheck::Valid : SignatureCheck::BadFileSignature;
}
