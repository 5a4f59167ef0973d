/*
 * Computes an MD5 digest with OpenSSL; a failure at any step stays in m_failed, so callers can add
 * data unchecked and look only at what Finish returns.
 */
#include "update/file_digest.h"

#include <openssl/evp.h>

// OpenSSL's MD5, which bench/md5_bench measures faster than Qt's.
struct Md5Stream::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
};

Md5Stream::Md5Stream()
    : m_context(new Context)
{
    m_failed = !m_context->digest || EVP_DigestInit_ex(m_context->digest, EVP_md5(), nullptr) != 1;
}

void Md5Stream::Free::operator()(Context* context) const
{
    // EVP_MD_CTX_free accepts null, so a context that could not be made needs no test.
    EVP_MD_CTX_free(context->digest);
    delete context;
}

void Md5Stream::Add(const char* data, qint64 size)
{
    if (!m_failed && size > 0)
        m_failed = EVP_DigestUpdate(m_context->digest, data, size_t(size)) != 1;
}

std::optional<QByteArray> Md5Stream::Finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context->digest, digest, &length) != 1)
        return std::nullopt;
    // The context is spent: from here Add does nothing and another Finish returns nothing.
    m_failed = true;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}
