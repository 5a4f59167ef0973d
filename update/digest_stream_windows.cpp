/*
 * Computes MD5 or SHA-256 over data that comes in pieces, through the system's BCrypt calls. The
 * constructor opens the algorithm and creates a hash on it, Add feeds that hash and Finish takes
 * the digest out. A failure in the constructor or in Add sets m_failed, after which no data is
 * taken and no digest given.
 */
#include "update/file_digest.h"

#include <windows.h>
#include <bcrypt.h>

// Windows' own digests (CNG): optimised by the system and nothing more to
// carry in the program's one file.
struct DigestStream::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ULONG length = 0;
};

namespace {

bool Succeeded(NTSTATUS status)
{
    // Warnings and errors are negative as NTSTATUS.
    return status >= 0;
}

} // namespace

DigestStream::DigestStream(Algorithm algorithm)
    : m_context(new Context)
{
    const bool md5 = algorithm == Algorithm::Md5;
    m_context->length = md5 ? 16 : 32;
    // The || stops at the first failure, so no hash is created without a provider.
    m_failed = !Succeeded(::BCryptOpenAlgorithmProvider(&m_context->algorithm,
                                                        md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM, nullptr, 0))
        || !Succeeded(::BCryptCreateHash(m_context->algorithm, &m_context->hash, nullptr, 0, nullptr, 0, 0));
}

void DigestStream::Free::operator()(Context* context) const
{
    // The hash goes before the provider it was created on; a handle that was never obtained is
    // null and skipped.
    if (context->hash)
        ::BCryptDestroyHash(context->hash);
    if (context->algorithm)
        ::BCryptCloseAlgorithmProvider(context->algorithm, 0);
    delete context;
}

void DigestStream::Add(const char* data, qint64 size)
{
    // BCryptHashData takes a 32-bit length, so 2.5 GiB goes in as three pieces.
    constexpr qint64 kLargestPiece = 1 << 30;
    while (!m_failed && size > 0) {
        const qint64 piece = qMin(size, kLargestPiece);
        m_failed = !Succeeded(::BCryptHashData(m_context->hash,
                                               reinterpret_cast<PUCHAR>(const_cast<char*>(data)), ULONG(piece), 0));
        data += piece;
        size -= piece;
    }
}

std::optional<QByteArray> DigestStream::Finish()
{
    QByteArray digest(int(m_context->length), Qt::Uninitialized);
    if (m_failed
        || !Succeeded(::BCryptFinishHash(m_context->hash, reinterpret_cast<PUCHAR>(digest.data()), m_context->length, 0)))
        return std::nullopt;
    // A finished hash takes no more data and cannot be finished again.
    m_failed = true;
    return digest;
}
