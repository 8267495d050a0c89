#pragma once

#include <cstdint>
#include <optional>

namespace zip {

// An MS-DOS date and time as stored in ZIP headers: 2-second resolution, years 1980-2107, no zone.
struct DosDateTime {
    int year;
    int month; // 1-12
    int day;
    int hour;
    int minute;
    int second;
};

// Time in the low 16 bits, date in the high 16 bits. Empty when the fields do not form a real
// calendar date and time (month 0, 31 June, hour 24, ...).
std::optional<DosDateTime> DecodeDosDateTime(std::uint32_t value);

} // namespace zip
