#include "core/format_byte_size.h"

namespace {

struct Unit {
    std::int64_t size;
    const wchar_t* suffix;
};

// Strict comparisons: exactly 1024 bytes still reads "1024 bytes".
constexpr Unit kUnits[] = {
    {std::int64_t{1} << 30, L" GB"},
    {std::int64_t{1} << 20, L" MB"},
    {std::int64_t{1} << 10, L" KB"},
};

// "#.##" of count / divisor. A count divided by a power of two is an exact decimal, so rounding
// is decided on hundredths computed in integers: half a hundredth or more goes up.
std::wstring FormatHundredths(std::int64_t count, std::int64_t divisor, wchar_t separator) {
    std::wstring sign;
    std::uint64_t magnitude = static_cast<std::uint64_t>(count);
    if (count < 0) {
        sign = L"-";
        magnitude = 0 - magnitude;
    }
    const std::uint64_t d = static_cast<std::uint64_t>(divisor);
    const std::uint64_t hundredths = (magnitude * 200 + d) / (2 * d);
    const std::uint64_t whole = hundredths / 100;
    const std::uint64_t fraction = hundredths % 100;

    std::wstring text = sign;
    if (whole != 0) text += std::to_wstring(whole);
    if (fraction != 0) {
        text += separator;
        text += static_cast<wchar_t>(L'0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<wchar_t>(L'0' + fraction % 10);
    }
    return text;
}

} // namespace

std::wstring FormatByteSize(std::int64_t count, wchar_t decimalSeparator) {
    for (const Unit& unit : kUnits) {
        if (count > unit.size) return FormatHundredths(count, unit.size, decimalSeparator) + unit.suffix;
    }
    return FormatHundredths(count, 1, decimalSeparator) + L" bytes";
}
