/*
 * Decodes four little-endian header words and the proxy bytes behind them, assigning the caller's
 * string only after the last check has passed.
 */
#include "net/winhttp_settings_bytes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

constexpr std::size_t kMinimumValueBytes = 20;
constexpr std::size_t kProxyOffset = 16;
constexpr std::uint32_t kProxyLengthLimit = 1024;
constexpr std::uint32_t kWow64StructureValue = 40;
constexpr std::uint32_t kNativeStructureValue = 24;
constexpr std::uint32_t kProxyConfiguredFlag = 2;

// Puts the lowest byte first, so bytes 18 00 00 00 (hex) give 24 on any host. The caller makes
// sure that offset + 4 stays within value.
std::uint32_t WordAt(std::string_view value, std::size_t offset)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word |= std::uint32_t(static_cast<unsigned char>(value[offset + i])) << (8 * i);
    return word;
}

} // namespace

bool ParseWinHttpSettingsBytes(std::string_view value, bool wow64, std::wstring& proxy)
{
    if (value.size() < kMinimumValueBytes)
        return false;
    const std::uint32_t expectedStructure = wow64 ? kWow64StructureValue : kNativeStructureValue;
    if (WordAt(value, 0) != expectedStructure || WordAt(value, 4) != 0
        || (WordAt(value, 8) & kProxyConfiguredFlag) == 0)
        return false;
    const std::uint32_t length = WordAt(value, 12);
    // The minimum size keeps this subtraction from wrapping: a 30-byte value leaves 14 bytes, so a
    // length of 15 is refused.
    if (length >= kProxyLengthLimit || length > value.size() - kProxyOffset)
        return false;
    // Windows hands the string on zero-terminated, so an embedded zero byte
    // ends it there.
    std::string_view bytes = value.substr(kProxyOffset, length);
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.empty())
        return false;
    std::wstring widened;
    widened.reserve(bytes.size());
    // Without the unsigned step, a signed char would extend its sign: 0xE9 must become 0x00E9.
    for (const char byte : bytes)
        widened.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    proxy = std::move(widened);
    return true;
}
