// mac.txt as the card holds it: at most one short line is shown, without any
// zero character, and a line end can only close it.

#include "fuzz_input.h"

#include "card/mac_address_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QString> shown = ParseMacAddress(FuzzBytes(data, size));
    if (!shown)
        return 0;
    FuzzCheck(!shown->isEmpty() && shown->size() <= kMacAddressLineBytes, "the line is short and not empty");
    FuzzCheck(!shown->contains(QChar(u'\0')), "the line has no zero character");
    const qsizetype lineEnd = shown->indexOf(QLatin1Char('\n'));
    FuzzCheck(lineEnd < 0 || lineEnd == shown->size() - 1, "only the last character can end the line");
    return 0;
}
