#include <gtest/gtest.h>

#include "common/FrameStats.h"

namespace {

TEST(FrameStats, LineHasRatesOverThePeriodAndLeavesOutTimingsWithoutSamples) {
    FrameStats stats(0, 10.0);
    for (int i = 0; i < 120; ++i) stats.CountHandedOff();
    stats.CountDropped();
    for (int i = 1; i <= 100; ++i) stats.AddPaint(i * 0.1);  // median 5.0, p99 9.9
    for (int i = 0; i < 119; ++i) stats.AddShown(i % 2 ? 1'000'000 : 0, 11'000'000);
    EXPECT_EQ(stats.TakeLine(2'000'000'000, 10.5),
              "mirasoku-stats camera=60.0 shown=59.5 dropped=1 paint_ms=5.00/9.90 latency_ms=10.0/10.0 cpu=25.0");
    // The next period starts empty.
    stats.AddSearch(1.25);
    EXPECT_EQ(stats.TakeLine(3'000'000'000, 10.5),
              "mirasoku-stats camera=0.0 shown=0.0 dropped=0 search_ms=1.25/1.25 cpu=0.0");
}

// The longest gap between the user-interface thread's beats in the second;
// the first beat only starts the count.
TEST(FrameStats, LongestStallOfTheSecond) {
    FrameStats stats(0, 0.0);
    for (const int64_t ms : {5, 15, 25, 145, 155}) stats.AddUiBeat(ms * 1'000'000);
    EXPECT_EQ(stats.TakeLine(1'000'000'000, 0.0),
              "mirasoku-stats camera=0.0 shown=0.0 dropped=0 ui_stall_ms=120.0 cpu=0.0");
    stats.AddUiBeat(1'165'000'000);
    EXPECT_EQ(stats.TakeLine(2'000'000'000, 0.0),
              "mirasoku-stats camera=0.0 shown=0.0 dropped=0 ui_stall_ms=1010.0 cpu=0.0");
    EXPECT_EQ(stats.TakeLine(3'000'000'000, 0.0), "mirasoku-stats camera=0.0 shown=0.0 dropped=0 cpu=0.0");
}

TEST(FrameStats, NearestRankPercentiles) {
    std::vector<double> one{7.0};
    EXPECT_EQ(FrameStats::Percentile(one, 50), 7.0);
    EXPECT_EQ(FrameStats::Percentile(one, 99), 7.0);
    std::vector<double> four{4, 1, 3, 2};
    EXPECT_EQ(FrameStats::Percentile(four, 50), 2.0);
    EXPECT_EQ(FrameStats::Percentile(four, 99), 4.0);
    std::vector<double> none;
    EXPECT_EQ(FrameStats::Percentile(none, 50), 0.0);
}

}  // namespace

namespace {

// rec= counts the frames the recording wrote and dropped in the second, and
// only while a recording is on.
TEST(FrameStats, RecordingCountsShowOnlyWhileRecording) {
    FrameStats stats(0, 0.0);
    stats.CountRecorded();  // a frame of a recording that has ended
    EXPECT_EQ(stats.TakeLine(1'000'000'000, 0.0), "mirasoku-stats camera=0.0 shown=0.0 dropped=0 cpu=0.0");
    stats.SetRecording(true);
    for (int i = 0; i < 29; ++i) stats.CountRecorded();
    stats.CountRecordDropped();
    EXPECT_EQ(stats.TakeLine(2'000'000'000, 0.0), "mirasoku-stats camera=0.0 shown=0.0 dropped=0 rec=29/1 cpu=0.0");
    EXPECT_EQ(stats.TakeLine(3'000'000'000, 0.0), "mirasoku-stats camera=0.0 shown=0.0 dropped=0 rec=0/0 cpu=0.0");
    stats.SetRecording(false);
    stats.CountRecordDropped();
    EXPECT_EQ(stats.TakeLine(4'000'000'000, 0.0), "mirasoku-stats camera=0.0 shown=0.0 dropped=0 cpu=0.0");
}

}  // namespace
