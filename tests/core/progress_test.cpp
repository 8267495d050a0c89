/*
 * Checks the arithmetic behind a download's progress display: which events update it, the
 * percentage, and the fitting of 64-bit byte counts into a 32-bit bar. ProgressBarShift derives a
 * shift from the total size, and ProgressBarValue applies it to the range and to each position, so
 * both have to use the same shift to stay in proportion.
 */
#include "core/progress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(WorkShowsProgress, OnlyReadEventsOtherThanCount51) {
    struct Case {
        bool isRead;
        std::int64_t count;
        bool shows;
    };
    const Case cases[] = {
        {true, 51, false},
        {true, 50, true},
        {true, 52, true},
        {true, 0, true},
        // The full 64-bit count is compared: only its low 32 bits equal 51.
        {true, (std::int64_t{1} << 32) + 51, true},
        {false, 50, false},
        {false, 51, false},
        {false, 52, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkShowsProgress(c.isRead, c.count), c.shows)
            << (c.isRead ? "read " : "write ") << c.count;
    }
}

TEST(DownloadPercentage, RoundsHalfToEven) {
    struct Case {
        std::int64_t count;
        std::int64_t size;
        std::int64_t percent;
    };
    // A tie goes to the even neighbour, so 12.5 gives 12 and 37.5 gives 38. A size of 0 yields 0
    // instead of a division by zero, and the result isn't capped at 100.
    const Case cases[] = {
        {1, 8, 12}, // 12.5
        {3, 8, 38}, // 37.5
        {4, 8, 50},
        {8, 8, 100},
        {1, 3, 33},
        {2, 3, 67},
        {1536, 262517555, 0},
        {0, 262517555, 0},
        // No announced length.
        {0, 0, 0},
        {1536, 0, 0},
        // Beyond 2^31 the full counts are used.
        {std::int64_t{3} << 30, std::int64_t{4} << 30, 75},
        // A body longer than announced.
        {300, 100, 300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadPercentage(c.count, c.size), c.percent) << c.count << " of " << c.size;
    }
}

TEST(ProgressBar, BelowTwoGigabytesTakesTheCountsAsTheyAre) {
    // 2147483647 is the largest value a 32-bit signed integer holds, so it is the last size that
    // needs no shift.
    for (const std::int64_t size :
         {std::int64_t{0}, std::int64_t{100}, std::int64_t{262517555}, std::int64_t{2147483647}}) {
        EXPECT_EQ(ProgressBarShift(size), 0) << size;
    }
    EXPECT_EQ(ProgressBarValue(262517555, 0), 262517555);
    EXPECT_EQ(ProgressBarValue(2147483647, 0), 2147483647);
    EXPECT_EQ(ProgressBarValue(0, 0), 0);
}

TEST(ProgressBar, LargeTransfersKeepAPositiveProportionalRange) {
    const std::int64_t sizes[] = {std::int64_t{1} << 31, std::int64_t{3} << 30, 3000000000,
                                  std::int64_t{1} << 32, (std::int64_t{5} << 40) + 12345};
    for (const std::int64_t size : sizes) {
        // The two bounds on max leave little choice of shift: 2^31 has to be halved once and 2^32
        // twice, both giving 2^30.
        const int shift = ProgressBarShift(size);
        const std::int32_t max = ProgressBarValue(size, shift);
        EXPECT_GT(max, 0) << size;
        // The range keeps at least 30 bits of resolution.
        EXPECT_GE(max, 1 << 30) << size;
        for (const std::int64_t part : {std::int64_t{0}, size / 4, size / 2, size - 1, size}) {
            const std::int32_t position = ProgressBarValue(part, shift);
            EXPECT_GE(position, 0);
            EXPECT_LE(position, max);
            const double shown = static_cast<double>(position) / max;
            const double actual = static_cast<double>(part) / static_cast<double>(size);
            // Shifting loses less than one step out of at least 2^30, roughly one part in 10^9, so
            // the tolerance is ample even for size - 1.
            EXPECT_NEAR(shown, actual, 1e-6) << part << " of " << size;
        }
    }
}

TEST(ProgressBar, ACountBeyondTheRangeStaysAtItsEnd) {
    // No announced length and more than 2^31 bytes received: the bar does not wrap to a negative value.
    EXPECT_EQ(ProgressBarValue(std::int64_t{3} << 30, ProgressBarShift(0)), 2147483647);
}

} // namespace
