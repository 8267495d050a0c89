#include "core/format_byte_size.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::int64_t count;
    const wchar_t* comma;
};

// The size texts a player reads, with "," as the regional decimal separator.
const Case kCases[] = {
    {0, L" bytes"},
    {1, L"1 bytes"},
    {51, L"51 bytes"},
    {1024, L"1024 bytes"},
    {1025, L"1 KB"},
    {1034, L"1,01 KB"},
    {1536, L"1,5 KB"},
    {1048575, L"1024 KB"},
    {1048576, L"1024 KB"},
    {1048577, L"1 MB"},
    {1179648, L"1,13 MB"},
    {262517555, L"250,36 MB"},
    {1073741824, L"1024 MB"},
    {1073741825, L"1 GB"},
    {1610612736, L"1,5 GB"},
    {2147483647, L"2 GB"},
    {-5, L"-5 bytes"},
    // 1.125 KB is halfway between two hundredths: it goes up.
    {1152, L"1,13 KB"},
    // Past 2^31 the full count is shown.
    {5368709120, L"5 GB"},
};

TEST(FormatByteSize, RendersTheSizeTable) {
    for (const Case& c : kCases) {
        EXPECT_EQ(FormatByteSize(c.count, L','), c.comma) << c.count;
        std::wstring dot = c.comma;
        for (wchar_t& ch : dot)
            if (ch == L',') ch = L'.';
        EXPECT_EQ(FormatByteSize(c.count, L'.'), dot) << c.count;
    }
}

} // namespace
