#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The MD5 digest of bytes that pass by piece by piece, such as a file as it
// arrives. One implementation per platform's library: OpenSSL here
// (md5_stream_openssl.cpp), Windows' CNG (md5_stream_windows.cpp).
class Md5Stream {
public:
    Md5Stream();
    void Add(const char* data, qint64 size);
    // The digest (16 bytes) of everything added; nothing when the library
    // failed on the way.
    std::optional<QByteArray> Finish();

private:
    struct Context;
    struct Free {
        void operator()(Context* context) const;
    };
    std::unique_ptr<Context, Free> m_context;
    bool m_failed = false;
};

// Card files are read in blocks this large: card readers are slow per
// request, not per byte.
constexpr qint64 kCardReadBlock = 1 << 20;

// The MD5 digest (16 bytes) of a card file's contents; nothing when the file
// cannot be opened or read, or once the run's transfers are cancelled.
std::optional<QByteArray> FileDigest(const QString& path);
