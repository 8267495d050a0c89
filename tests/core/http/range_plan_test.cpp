#include "core/http/range_plan.h"

#include <gtest/gtest.h>

#include <stdexcept>

using http::ByteSpan;
using http::RangePlan;

namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr int kFirst = 0; // the lane that reads the whole answer

TEST(RangePlan, SharesWhatTheWholeReaderHasNotReachedInEqualParts) {
    const struct {
        const char* what;
        std::int64_t length;
        std::int64_t position;
        std::vector<int> lanes;
        std::vector<ByteSpan> parts;
        ByteSpan kept;
    } cases[] = {
        {"three more lanes: four parts",
         40 * kMiB,
         0,
         {1, 2, 3},
         {{10 * kMiB, 20 * kMiB}, {20 * kMiB, 30 * kMiB}, {30 * kMiB, 40 * kMiB}},
         {0, 10 * kMiB}},
        {"from where the reader stands, the odd byte kept by it",
         10 * kMiB + 3,
         kMiB,
         {1},
         {{kMiB + (9 * kMiB + 3) / 2 + 1, 10 * kMiB + 3}},
         {kMiB, kMiB + (9 * kMiB + 3) / 2 + 1}},
        {"no part under the minimum: two lanes only",
         3 * kMiB,
         0,
         {1, 2, 3},
         {{kMiB, 2 * kMiB}, {2 * kMiB, 3 * kMiB}},
         {0, kMiB}},
        {"too little to share", kMiB + kMiB / 2, 0, {1}, {}, {0, kMiB + kMiB / 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RangePlan plan(c.length, kMiB);
        plan.ReadWhole(kFirst, c.position);
        EXPECT_EQ(plan.Share(c.lanes), c.parts);
        EXPECT_EQ(plan.Next(kFirst), c.kept);
        for (std::size_t i = 0; i < c.parts.size(); ++i)
            EXPECT_EQ(plan.Next(c.lanes[i]), c.parts[i]);
        // Nothing beyond the reader is left free (before it stand the bytes it has read).
        const std::vector<ByteSpan> free = plan.Free();
        EXPECT_TRUE(free.empty() || free == (std::vector<ByteSpan>{{0, c.position}}));
    }
}

TEST(RangePlan, TheWholeReaderStopsAtBytesAnotherLaneAskedFor) {
    RangePlan plan(20 * kMiB, kMiB);
    plan.ReadWhole(kFirst, 0);
    plan.Share({1});
    plan.Received(kFirst, 10 * kMiB);
    EXPECT_EQ(plan.Next(kFirst), (ByteSpan{10 * kMiB, 10 * kMiB}));
    EXPECT_THROW(plan.Received(kFirst, 1), std::logic_error);
    EXPECT_THROW(plan.Received(1, 10 * kMiB + 1), std::logic_error);
}

TEST(RangePlan, APartGivenBackIsReadOnByTheWholeReaderOrTakenByAnother) {
    // Lane 2 gives back its part after 1 MiB of it: the whole reader, still reading, goes on over the bytes
    // right after its own unless someone holds them; a lane that asks for work gets the lowest free bytes.
    RangePlan plan(40 * kMiB, kMiB);
    plan.ReadWhole(kFirst, 0);
    plan.Share({1, 2, 3}); // 0-10, 10-20, 20-30, 30-40
    plan.Received(1, kMiB);
    plan.Received(2, kMiB);
    plan.Release(1);
    EXPECT_EQ(plan.Next(kFirst), (ByteSpan{0, 10 * kMiB})) << "lane 1 holds its first MiB";
    plan.Release(2);
    EXPECT_EQ(plan.Free(), (std::vector<ByteSpan>{{11 * kMiB, 20 * kMiB}, {21 * kMiB, 30 * kMiB}}));
    EXPECT_EQ(plan.Take(4), (ByteSpan{11 * kMiB, 20 * kMiB}));
    EXPECT_EQ(plan.Take(5), (ByteSpan{21 * kMiB, 30 * kMiB}));
    EXPECT_EQ(plan.Held(), 2 * kMiB);
}

TEST(RangePlan, ALaneWithNothingFreeTakesHalfOfTheLargestPartLeft) {
    RangePlan plan(40 * kMiB, kMiB);
    plan.ReadWhole(kFirst, 0);
    plan.Share({1, 2, 3});
    plan.Received(3, 10 * kMiB); // done with 30-40
    plan.Received(kFirst, 6 * kMiB);
    plan.Received(1, 2 * kMiB);
    plan.Received(2, 9 * kMiB);
    plan.Release(3);
    // Left: the reader 6-10 (4 MiB), lane 1 12-20 (8 MiB), lane 2 29-30 (1 MiB).
    EXPECT_EQ(plan.Take(3), (ByteSpan{16 * kMiB, 20 * kMiB}));
    EXPECT_EQ(plan.Next(1), (ByteSpan{12 * kMiB, 16 * kMiB}));
    // Left: 4, 4, 4 and 1 MiB: the reader's, the lowest lane's, is split.
    EXPECT_EQ(plan.Take(4), (ByteSpan{8 * kMiB, 10 * kMiB}));
    EXPECT_EQ(plan.Next(kFirst), (ByteSpan{6 * kMiB, 8 * kMiB}));
    // Parts of 2 MiB and less: no half reaches the minimum twice over... until one is cut below it.
    plan.Received(1, 3 * kMiB);
    plan.Received(3, 3 * kMiB);
    plan.Received(4, kMiB + 1);
    EXPECT_EQ(plan.Take(5), (ByteSpan{kMiB * 7, kMiB * 8})) << "the reader's 2 MiB, halved";
    EXPECT_EQ(plan.Take(6), std::nullopt);
}

TEST(RangePlan, CountsHeldBytesAndTheRunFromTheStart) {
    RangePlan plan(30 * kMiB, kMiB);
    plan.ReadWhole(kFirst, 0);
    plan.Share({1, 2});
    plan.Received(1, 10 * kMiB);
    plan.Received(2, 5);
    EXPECT_EQ(plan.HeldFromStart(), 0);
    EXPECT_FALSE(plan.Holds(0));
    EXPECT_TRUE(plan.Holds(10 * kMiB));
    EXPECT_FALSE(plan.Holds(20 * kMiB + 5));
    plan.Received(kFirst, 10 * kMiB);
    EXPECT_EQ(plan.HeldFromStart(), 20 * kMiB + 5) << "the spans join";
    plan.Received(2, 10 * kMiB - 5);
    EXPECT_TRUE(plan.Complete());
    EXPECT_EQ(plan.Held(), 30 * kMiB);
    plan.Forget();
    EXPECT_EQ(plan.Held(), 0);
    EXPECT_EQ(plan.Next(1), std::nullopt);
    EXPECT_EQ(plan.Free(), (std::vector<ByteSpan>{{0, 30 * kMiB}}));
}

} // namespace
