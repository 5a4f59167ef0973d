/*
 * Computes an MD5 digest with a CNG hash object; a failure at any step stays in m_failed and shows
 * when Finish returns nothing.
 */
#include "update/file_digest.h"

#include <windows.h>
#include <bcrypt.h>

// Windows' own MD5 (CNG): optimised by the system and nothing more to carry
// in the program's one file.
struct Md5Stream::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

bool Succeeded(NTSTATUS status)
{
    // Warnings and errors have the top bit of an NTSTATUS set, which makes them negative.
    return status >= 0;
}

} // namespace

Md5Stream::Md5Stream()
    : m_context(new Context)
{
    m_failed = !Succeeded(::BCryptOpenAlgorithmProvider(&m_context->algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))
        || !Succeeded(::BCryptCreateHash(m_context->algorithm, &m_context->hash, nullptr, 0, nullptr, 0, 0));
}

void Md5Stream::Free::operator()(Context* context) const
{
    // The constructor may have stopped before either handle was made, hence the tests. The hash
    // goes before the provider it came from.
    if (context->hash)
        ::BCryptDestroyHash(context->hash);
    if (context->algorithm)
        ::BCryptCloseAlgorithmProvider(context->algorithm, 0);
    delete context;
}

void Md5Stream::Add(const char* data, qint64 size)
{
    // BCryptHashData takes its length as a 32-bit ULONG, so longer input goes in pieces: 2.5 GiB
    // becomes 1, 1 and 0.5 GiB.
    constexpr qint64 kLargestPiece = 1 << 30;
    while (!m_failed && size > 0) {
        const qint64 piece = qMin(size, kLargestPiece);
        m_failed = !Succeeded(::BCryptHashData(m_context->hash,
                                               reinterpret_cast<PUCHAR>(const_cast<char*>(data)), ULONG(piece), 0));
        data += piece;
        size -= piece;
    }
}

std::optional<QByteArray> Md5Stream::Finish()
{
    constexpr int kMd5Bytes = 16;
    QByteArray digest(kMd5Bytes, Qt::Uninitialized);
    if (m_failed
        || !Succeeded(::BCryptFinishHash(m_context->hash, reinterpret_cast<PUCHAR>(digest.data()), kMd5Bytes, 0)))
        return std::nullopt;
    // A finished hash takes no more data; the flag stops later calls.
    m_failed = true;
    return digest;
}
