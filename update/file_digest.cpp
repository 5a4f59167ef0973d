#include "update/file_digest.h"

#include "net/http_session.h"

#include <QFile>
#include <openssl/evp.h>
#include <vector>

DigestStream::DigestStream(const EVP_MD* algorithm)
    : m_context(EVP_MD_CTX_new())
{
    m_failed = !m_context || EVP_DigestInit_ex(m_context.get(), algorithm, nullptr) != 1;
}

void DigestStream::Free::operator()(EVP_MD_CTX* context) const
{
    EVP_MD_CTX_free(context);
}

// OpenSSL's MD5, which bench/md5_bench measures faster than Qt's.
Md5Stream::Md5Stream()
    : DigestStream(EVP_md5())
{
}

Sha256Stream::Sha256Stream()
    : DigestStream(EVP_sha256())
{
}

void DigestStream::Add(const char* data, qint64 size)
{
    if (!m_failed && size > 0)
        m_failed = EVP_DigestUpdate(m_context.get(), data, size_t(size)) != 1;
}

std::optional<QByteArray> DigestStream::Finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
        return std::nullopt;
    m_failed = true;
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

std::optional<QByteArray> FileDigest(const QString& path, const std::function<void(qint64)>& onBlock)
{
    QFile file(path);
    // Unbuffered: each block goes from the card straight into ours.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    Md5Stream md5;
    std::vector<char> block(kCardReadBlock);
    qint64 read = 0;
    for (;;) {
        // An interrupted run does not wait for the rest of a large file.
        if (TransfersCancelled())
            return std::nullopt;
        const qint64 n = file.read(block.data(), kCardReadBlock);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        md5.Add(block.data(), n);
        read += n;
        if (onBlock)
            onBlock(read);
    }
    return md5.Finish();
}
