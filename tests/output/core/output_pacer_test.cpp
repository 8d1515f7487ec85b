#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "output/OutputPacer.h"

namespace {

constexpr int64_t kMs = 1'000'000, kSecond = 1'000 * kMs;

// Frame times of a camera at `hz` for `seconds`, each moved by up to
// `jitterMs` either way (seeded: the same times every run), starting late
// as a steady clock does.
std::vector<int64_t> CameraClock(double hz, double seconds, double jitterMs, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-jitterMs, jitterMs);
    std::vector<int64_t> times;
    const int64_t start = 123 * kSecond;
    for (int i = 0; i < int(hz * seconds); ++i)
        times.push_back(start + int64_t((i / hz * 1e3 + (jitterMs > 0 ? jitter(random) : 0.0)) * kMs));
    return times;
}

struct LiveCase {
    double hz, jitterMs;
    int expectedPerSecond;
};

TEST(OutputPacer, LiveTakesUpToThirtyASecondEachWithItsOwnTime) {
    for (const LiveCase c : {LiveCase{60, 0, 30}, LiveCase{60, 3, 30}, LiveCase{30, 0, 30}, LiveCase{30, 4, 30},
                             LiveCase{15, 2, 15}, LiveCase{59.94, 1, 30}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, jitter " << c.jitterMs << " ms");
        OutputPacer pacer = OutputPacer::Live(30);
        const auto clock = CameraClock(c.hz, 10, c.jitterMs);
        std::vector<int64_t> taken;
        for (const int64_t t : clock) {
            const bool wanted = pacer.Wants(t);
            const auto stamp = pacer.Take(t);
            ASSERT_EQ(wanted, stamp.has_value()) << "Wants and Take disagree";
            if (stamp) {
                EXPECT_EQ(*stamp, t - clock.front()) << "a frame keeps its own time";
                taken.push_back(t);
            }
        }
        EXPECT_NEAR(double(taken.size()), c.expectedPerSecond * 10.0, 1.0);
        EXPECT_EQ(pacer.Taken(), taken.size());
        for (size_t i = 1; i < taken.size(); ++i) EXPECT_GE(taken[i] - taken[i - 1], 25 * kMs);
    }
    EXPECT_EQ(OutputPacer::Live(30).FrameDurationNs(), kSecond / 30);
}

TEST(OutputPacer, TimeLapseOfAMinuteAtFiveSecondsIsTwelveFramesAThirtiethApart) {
    OutputPacer pacer = OutputPacer::TimeLapse(5, 30);
    std::vector<int64_t> stamps, times;
    const auto clock = CameraClock(60, 60, 3);
    for (const int64_t t : clock) {
        if (!pacer.Wants(t)) continue;
        stamps.push_back(*pacer.Take(t));
        times.push_back(t - clock.front());
    }
    ASSERT_EQ(stamps.size(), 12u);
    for (size_t i = 0; i < stamps.size(); ++i) {
        EXPECT_EQ(stamps[i], int64_t(i) * (kSecond / 30));
        // the first frame at or after each five seconds
        EXPECT_GE(times[i], int64_t(i) * 5 * kSecond - 3 * kMs);
        EXPECT_LT(times[i], int64_t(i) * 5 * kSecond + 25 * kMs);
    }
    EXPECT_EQ(pacer.FrameDurationNs(), kSecond / 30);
}

// A camera that paused for longer than several intervals gives one frame for
// them, then the count goes on from the first frame's time.
TEST(OutputPacer, TimeLapseAfterAPauseTakesOneFrameAndKeepsItsSteps) {
    OutputPacer pacer = OutputPacer::TimeLapse(2, 30);
    EXPECT_EQ(pacer.Take(10 * kSecond), 0);
    EXPECT_FALSE(pacer.Take(11 * kSecond));
    EXPECT_EQ(pacer.Take(12 * kSecond), kSecond / 30);
    EXPECT_EQ(pacer.Take(19 * kSecond), 2 * (kSecond / 30));  // after the pause
    EXPECT_FALSE(pacer.Wants(19 * kSecond + kMs));
    EXPECT_FALSE(pacer.Wants(20 * kSecond - kMs));
    EXPECT_EQ(pacer.Take(20 * kSecond), 3 * (kSecond / 30));
    EXPECT_EQ(pacer.Taken(), 4u);
}

}  // namespace
