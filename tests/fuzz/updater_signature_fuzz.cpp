// A new updater's minisign key, signature and file, as the server sends them.
// Input: key "\n%%\n" signature "\n%%\n" chunk sizes "\n%%\n" file. The
// verdict cannot depend on how the file arrives: whole, or in the chunks
// whose sizes the third part gives, one byte each.

#include "fuzz_input.h"

#include "update/updater_signature.h"

#include <algorithm>

namespace {

struct Verdict {
    SignatureCheck begun;
    SignatureCheck finished;
};

Verdict Check(const QByteArray& key, const QByteArray& signature, const QByteArray& file, const QByteArray& chunks)
{
    UpdaterSignature check;
    const SignatureCheck begun = check.Begin(key, signature);
    if (begun != SignatureCheck::Valid)
        return {begun, begun};
    qsizetype at = 0;
    for (qsizetype i = 0; at < file.size(); ++i) {
        const qsizetype chunk = chunks.isEmpty()
            ? file.size()
            : std::max<qsizetype>(1, static_cast<unsigned char>(chunks.at(i % chunks.size())));
        const qsizetype taken = std::min(chunk, file.size() - at);
        FuzzCheck(check.Add(file.constData() + at, taken), "a small file is always taken");
        at += taken;
    }
    return {begun, check.Finish()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = FuzzParts(data, size, 4);
    const QByteArray& key = parts[0];
    const QByteArray& signature = parts[1];
    const QByteArray& chunks = parts[2];
    const QByteArray& file = parts[3];
    const Verdict whole = Check(key, signature, file, {});
    const Verdict chunked = Check(key, signature, file, chunks);
    FuzzCheck(whole.begun == chunked.begun && whole.finished == chunked.finished,
              "the verdict does not depend on how the file arrives");
    FuzzCheck(whole.begun == SignatureCheck::Valid || whole.finished == whole.begun,
              "a failed start is the verdict");
    return 0;
}
