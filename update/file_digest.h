#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The digest of bytes that pass by piece by piece, such as a file as it
// arrives, by OpenSSL on every platform. Its state can be saved and taken
// up again, so that a later run goes on digesting a kept part where this
// one stopped.
class DigestStream {
public:
    enum class Algorithm { Md5, Sha256 };
    explicit DigestStream(Algorithm algorithm);
    void Add(const char* data, qint64 size);
    // The digest of everything added; nothing when the library failed on the way.
    std::optional<QByteArray> Finish();
    // The state after the bytes added so far; empty once the stream failed or finished.
    QByteArray SavedState() const;
    // Goes on from a SavedState of this algorithm that covers `covered`
    // bytes. False, and nothing changed, when the state is not one of them.
    bool Restore(const QByteArray& state, qint64 covered);

private:
    struct Context;
    struct Free {
        void operator()(Context* context) const;
    };
    std::unique_ptr<Context, Free> m_context;
    bool m_failed = false;
};

// MD5 (16 bytes), the digest of the server's list and of ver.dat.
class Md5Stream : public DigestStream {
public:
    Md5Stream()
        : DigestStream(Algorithm::Md5)
    {
    }
};

// SHA-256 (32 bytes), the digest of the maker's signed catalogue.
class Sha256Stream : public DigestStream {
public:
    Sha256Stream()
        : DigestStream(Algorithm::Sha256)
    {
    }
};

// Card files are read in blocks this large: card readers are slow per
// request, not per byte.
constexpr qint64 kCardReadBlock = 1 << 20;

// The MD5 digest (16 bytes) of a card file's contents; nothing when the file
// cannot be opened or read, or once the run's transfers are cancelled.
// onBlock, when given, hears the bytes read so far after each block.
std::optional<QByteArray> FileDigest(const QString& path, const std::function<void(qint64)>& onBlock = {});

// The card file's digest when it has the expected size and MD5 digest;
// nothing otherwise. onBlock as for FileDigest.
std::optional<QByteArray> MatchingDigest(const QString& path, qint64 size, const QByteArray& expected,
                                         const std::function<void(qint64)>& onBlock = {});
