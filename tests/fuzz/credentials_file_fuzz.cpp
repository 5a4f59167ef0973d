// pass.ini as the card holds it: a value that is read fits the limits of its
// field, and a line that is not its field's leaves the field alone.

#include "fuzz_input.h"

#include "card/credentials_file.h"


namespace {

constexpr qsizetype kSerialUnits = 9;
constexpr qsizetype kPasswordUnits = 19;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzBytes(data, size);
    const QString untouched = QStringLiteral("untouched");
    QString serial = untouched;
    QString password = untouched;
    ReadCredentials(bytes, serial, password);
    FuzzCheck(serial == untouched || serial.size() <= kSerialUnits, "the serial fits its field");
    FuzzCheck(password == untouched || password.size() <= kPasswordUnits, "the password fits its field");
    FuzzCheck(bytes.startsWith("serial=") || serial == untouched, "only a serial line sets the serial");
    return 0;
}
