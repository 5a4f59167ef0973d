// The server's answer to the manual request: the URL taken from a valid
// answer, and the default file name offered for saving.

#include "fuzz_input.h"

#include "services/manual_download.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer = FuzzBytes(data, size);
    if (const std::optional<QByteArray> url = ManualUrlFromAnswer(answer)) {
        FuzzCheck(url->startsWith("http://"), "the manual is named by an http URL");
        FuzzCheck(answer.endsWith(*url), "the URL is the answer's tail, unchanged");
    }
    const QString name = ManualDefaultFileName(answer);
    FuzzCheck(name.size() <= kMaxManualFileNameLength, "the default name fits the dialog");
    FuzzCheck(name.isEmpty() || !name.front().isLowSurrogate(), "the default name starts on a whole character");
    // Only the answer's last two bytes can put a "/" into the name.
    FuzzCheck(!name.chopped(std::min<qsizetype>(2, name.size())).contains(QLatin1Char('/')),
              "the default name is one segment of the URL");
    return 0;
}
