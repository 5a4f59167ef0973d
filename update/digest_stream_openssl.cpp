/*
 * Computes MD5 or SHA-256 over data that comes in pieces, and can save a half-done digest and go
 * on from it later. Add and Finish drive the OpenSSL context that the algorithm selects;
 * SavedState writes out its fields and Restore reads them back in the same order, so the two must
 * change together. Once m_failed is set, Add does nothing and Finish and SavedState give nothing,
 * until a Restore succeeds.
 */
#include "update/file_digest.h"

#include <QtEndian>

#include <cstring>

// The one-shot contexts of OpenSSL's MD5 and SHA-256 (the same assembly as
// its EVP interface), since their fields are plain and a kept part's record
// can carry them; EVP keeps its state out of reach.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

// Only the context that algorithm names is initialised and used; the other stays zeroed.
struct DigestStream::Context {
    Algorithm algorithm;
    MD5_CTX md5 = {};
    SHA256_CTX sha256 = {};
};

namespace {

// MD5 and SHA-256 both work on blocks of 64 bytes, so one size serves both.
constexpr qsizetype kBlockBytes = 64;

// A saved state: the context's words in a fixed order, least significant
// byte first, and the block that waits for its last bytes as it is.
class StateWriter {
public:
    void Word(quint32 word)
    {
        char bytes[4];
        qToLittleEndian(word, bytes);
        m_bytes.append(bytes, 4);
    }
    void Block(const void* block) { m_bytes.append(static_cast<const char*>(block), kBlockBytes); }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class StateReader {
public:
    explicit StateReader(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }
    quint32 Word()
    {
        // A short read moves m_at past the end for good: later reads fail as well and Whole is
        // false, so the caller need check only once, after the last field.
        if (m_at + 4 > m_bytes.size()) {
            m_at = m_bytes.size() + 1;
            return 0;
        }
        const quint32 word = qFromLittleEndian<quint32>(m_bytes.constData() + m_at);
        m_at += 4;
        return word;
    }
    void Block(void* block)
    {
        if (m_at + kBlockBytes > m_bytes.size()) {
            m_at = m_bytes.size() + 1;
            return;
        }
        std::memcpy(block, m_bytes.constData() + m_at, kBlockBytes);
        m_at += kBlockBytes;
    }
    // Whether every byte was read, and no more.
    bool Whole() const { return m_at == m_bytes.size(); }

private:
    // A reference, so the saved bytes must outlive the reader.
    const QByteArray& m_bytes;
    qsizetype m_at = 0;
};

// Whether a context's bit count and waiting bytes are those of `covered` bytes.
bool Counts(quint32 low, quint32 high, unsigned waiting, qint64 covered)
{
    // The contexts count bits, in two 32-bit halves. For 100 covered bytes the count must be 800,
    // with 100 % 64 = 36 bytes waiting in the block.
    return covered >= 0 && ((quint64(high) << 32) | low) == quint64(covered) * 8 && waiting == covered % kBlockBytes;
}

} // namespace

DigestStream::DigestStream(Algorithm algorithm)
    : m_context(new Context{algorithm})
{
    m_failed = algorithm == Algorithm::Md5 ? MD5_Init(&m_context->md5) != 1 : SHA256_Init(&m_context->sha256) != 1;
}

void DigestStream::Free::operator()(Context* context) const
{
    delete context;
}

void DigestStream::Add(const char* data, qint64 size)
{
    // A negative size would turn into a huge size_t below.
    if (m_failed || size <= 0)
        return;
    m_failed = m_context->algorithm == Algorithm::Md5 ? MD5_Update(&m_context->md5, data, size_t(size)) != 1
                                                      : SHA256_Update(&m_context->sha256, data, size_t(size)) != 1;
}

std::optional<QByteArray> DigestStream::Finish()
{
    if (m_failed)
        return std::nullopt;
    // Room for the longer digest: 32 bytes for SHA-256, 16 for MD5.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const bool md5 = m_context->algorithm == Algorithm::Md5;
    // The final call uses the context up, so the stream is closed beforehand, whether that call
    // succeeds or not.
    m_failed = true;
    if (md5 ? MD5_Final(digest, &m_context->md5) != 1 : SHA256_Final(digest, &m_context->sha256) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(digest), md5 ? MD5_DIGEST_LENGTH : SHA256_DIGEST_LENGTH);
}

QByteArray DigestStream::SavedState() const
{
    if (m_failed)
        return {};
    // An MD5 state takes 24 + 64 + 4 = 92 bytes and a SHA-256 one 32 + 8 + 64 + 8 = 112, so Whole
    // also turns away a state of the other algorithm.
    StateWriter state;
    if (m_context->algorithm == Algorithm::Md5) {
        const MD5_CTX& c = m_context->md5;
        for (quint32 word : {c.A, c.B, c.C, c.D, c.Nl, c.Nh})
            state.Word(word);
        state.Block(c.data);
        state.Word(c.num);
    } else {
        const SHA256_CTX& c = m_context->sha256;
        for (quint32 word : c.h)
            state.Word(word);
        state.Word(c.Nl);
        state.Word(c.Nh);
        state.Block(c.data);
        state.Word(c.num);
        state.Word(c.md_len);
    }
    return state.bytes();
}

bool DigestStream::Restore(const QByteArray& saved, qint64 covered)
{
    StateReader state(saved);
    if (m_context->algorithm == Algorithm::Md5) {
        // Filled in a local context, so that a refused state leaves the stream as it was.
        MD5_CTX c = {};
        for (MD5_LONG* word : {&c.A, &c.B, &c.C, &c.D, &c.Nl, &c.Nh})
            *word = state.Word();
        state.Block(c.data);
        c.num = state.Word();
        if (!state.Whole() || !Counts(c.Nl, c.Nh, c.num, covered))
            return false;
        m_context->md5 = c;
    } else {
        SHA256_CTX c = {};
        for (SHA_LONG& word : c.h)
            word = state.Word();
        c.Nl = state.Word();
        c.Nh = state.Word();
        state.Block(c.data);
        c.num = state.Word();
        c.md_len = state.Word();
        // md_len tells SHA256_Final which digest length to put out, and Finish returns 32 bytes,
        // so no other value is taken.
        if (!state.Whole() || c.md_len != SHA256_DIGEST_LENGTH || !Counts(c.Nl, c.Nh, c.num, covered))
            return false;
        m_context->sha256 = c;
    }
    // The restored context replaces the old one entirely, so even a finished or failed stream can
    // go on.
    m_failed = false;
    return true;
}
