// The IP address text of the WiFi dialog: it reads as the C library's
// "%d.%d.%d.%d" scan reads it, and an address read survives its own text.

#include "fuzz_input.h"

#include "card/wifi_text.h"

#include <algorithm>
#include <cstdio>

namespace {

// The C library's scan is the reference where its result is defined: plain
// ASCII, no number too long for an int.
bool ScanIsDefined(const QByteArray& text)
{
    qsizetype digits = 0;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > 9)
            return false;
    }
    return true;
}

void CheckAgainstScan(const QByteArray& text, int result, quint32 address)
{
    int a = 0, b = 0, c = 0, d = 0;
    const int scanned = std::sscanf(text.constData(), "%d.%d.%d.%d", &a, &b, &c, &d);
    if (text.isEmpty()) {
        FuzzCheck(result == -1, "an empty text is refused as empty");
    } else if (scanned != 4) {
        FuzzCheck(result == -2, "fewer than four numbers are refused");
    } else {
        const quint32 expected = ((quint32(a) << 8 | quint32(b)) << 8 | quint32(c)) << 8 | quint32(d);
        FuzzCheck(result == 0 && address == expected, "four numbers combine as the scan reads them");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const QString text = QString::fromUtf8(bytes);
    const quint32 untouched = 0xA5A5A5A5;
    quint32 address = untouched;
    const int result = ParseIpAddress(text, address);
    FuzzCheck(result == 0 || address == untouched, "a refused text leaves the address alone");
    FuzzCheck(result != -1 || text.isEmpty(), "only an empty text is refused as empty");
    if (result == 0) {
        quint32 again = ~address;
        FuzzCheck(ParseIpAddress(FormatIpAddress(address), again) == 0 && again == address,
                  "an address survives its own text");
    }
    // The scan stops at a zero byte, as the dialog's text never holds one.
    if (ScanIsDefined(bytes) && !bytes.contains('\0'))
        CheckAgainstScan(bytes, result, address);
    return 0;
}
