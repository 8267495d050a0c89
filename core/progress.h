#pragma once

#include <cstdint>

// Whether a work event updates the progress look: only events for received data (isRead: the
// event's work mode is wmRead) count, and a running count of exactly 51 is skipped (the full
// 64-bit count is compared).
bool WorkShowsProgress(bool isRead, std::int64_t count);

// Whole-number percentage of count against size: the floating-point quotient times 100, a value
// exactly halfway going to the even neighbour (12.5 gives 12, 37.5 gives 38). A size of 0 (no
// announced length) gives 0.
std::int64_t DownloadPercentage(std::int64_t count, std::int64_t size);

// The progress bar takes 32-bit signed values. Below 2^31 bytes it gets the counts themselves; for
// larger transfers the maximum and every position are shifted right by the same number of bits, so
// that the range stays positive and the bar shows the right fraction.
int ProgressBarShift(std::int64_t size);

// The bar value of a count under that shift. With shift 0 a count below 2^31 is handed over as
// it is; a value that still does not fit (a count beyond the announced size) is held at the end
// of the 32-bit range instead of wrapping.
std::int32_t ProgressBarValue(std::int64_t count, int shift);
