/*
 * Unpacks a ZIP header's 32-bit date and time into fields by shifts and masks, then refuses
 * combinations that no calendar or clock has.
 */
#include "install/zip/dos_date_time.h"

namespace zip {

namespace {

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

std::optional<DosDateTime> DecodeDosDateTime(std::uint32_t value) {
    const std::uint32_t time = value & 0xFFFF;
    const std::uint32_t date = value >> 16;
    DosDateTime t{};
    // For 0x585D6DAF the time half 0x6DAF gives 13:45:30 and the date half 0x585D gives
    // 2024-02-29.
    t.second = static_cast<int>(time & 0x1F) * 2;
    t.minute = static_cast<int>((time >> 5) & 0x3F);
    t.hour = static_cast<int>(time >> 11);
    t.day = static_cast<int>(date & 0x1F);
    t.month = static_cast<int>((date >> 5) & 0x0F);
    t.year = 1980 + static_cast<int>(date >> 9);
    if (t.second > 58 || t.minute > 59 || t.hour > 23) return std::nullopt;
    // The month is checked first because DaysInMonth indexes its table with month - 1.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return std::nullopt;
    return t;
}

} // namespace zip
