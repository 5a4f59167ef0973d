#include "update/file_digest.h"

#include <openssl/evp.h>

// OpenSSL's digests; its MD5 is what bench/md5_bench measures faster than Qt's.
struct DigestStream::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
};

DigestStream::DigestStream(Algorithm algorithm)
    : m_context(new Context)
{
    const EVP_MD* kind = algorithm == Algorithm::Md5 ? EVP_md5() : EVP_sha256();
    m_failed = !m_context->digest || EVP_DigestInit_ex(m_context->digest, kind, nullptr) != 1;
}

void DigestStream::Free::operator()(Context* context) const
{
    EVP_MD_CTX_free(context->digest);
    delete context;
}

void DigestStream::Add(const char* data, qint64 size)
{
    if (!m_failed && size > 0)
        m_failed = EVP_DigestUpdate(m_context->digest, data, size_t(size)) != 1;
}

std::optional<QByteArray> DigestStream::Finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context->digest, digest, &length) != 1)
        return std::nullopt;
    m_failed = true;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}
