/*
 * Measures MD5 throughput of Qt and OpenSSL on equal input: each iteration digests 16 MiB by
 * feeding one shared block 16 times.
 */
#include <QCryptographicHash>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <vector>

namespace {

// Card files are digested in 1 MiB blocks.
constexpr size_t kBlock = 1 << 20;

const std::vector<char>& Block()
{
    static const std::vector<char> block = [] {
        std::vector<char> bytes(kBlock);
        // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256
        // is 2.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 131 + (i >> 7));
        return bytes;
    }();
    return block;
}

void QtMd5(benchmark::State& state)
{
    for (auto _ : state) {
        QCryptographicHash md5(QCryptographicHash::Md5);
        for (int i = 0; i < 16; ++i)
            md5.addData(QByteArrayView(Block().data(), qsizetype(kBlock)));
        // Keeps the compiler from dropping a digest that nothing reads.
        benchmark::DoNotOptimize(md5.result());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * int64_t(kBlock));
}

void OpenSslMd5(benchmark::State& state)
{
    for (auto _ : state) {
        // Created and freed within the iteration, like the Qt hash object, so set-up counts on
        // both sides.
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        for (int i = 0; i < 16; ++i)
            EVP_DigestUpdate(context, Block().data(), kBlock);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        EVP_MD_CTX_free(context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * int64_t(kBlock));
}

} // namespace

BENCHMARK(QtMd5);
BENCHMARK(OpenSslMd5);
