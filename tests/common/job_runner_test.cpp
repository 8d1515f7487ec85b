// The latest-wins job runner: which jobs run, which results are applied and
// on which thread, cancellation, and the runner going while a job runs. The
// owner's event loop is a queue this test's thread drains. The waits are
// bounded only so that a runner that never cancels or posts fails, not hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/JobRunner.h"

namespace {

constexpr auto kGiveUp = std::chrono::seconds(30);

class OwnerLoop {
public:
    JobRunner::Post Poster() {
        return [this](JobRunner::Apply apply) {
            std::lock_guard lock(m_mutex);
            m_posted.push_back(std::move(apply));
            m_wake.notify_one();
        };
    }
    // Waits for `count` posts, then applies everything posted.
    void Drain(size_t count) {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_wake.wait_for(lock, kGiveUp, [&] { return m_posted.size() >= count; })) << "never posted";
        std::deque<JobRunner::Apply> posted = std::move(m_posted);
        lock.unlock();
        for (JobRunner::Apply& apply : posted) apply();
    }
    // Waits for `count` posts, applying none.
    void AwaitPosts(size_t count) {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_wake.wait_for(lock, kGiveUp, [&] { return m_posted.size() >= count; })) << "never posted";
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<JobRunner::Apply> m_posted;
};

// A job that says it has started, then runs until it is cancelled, or,
// held, until the test lets it go (or the test gives up on either); it notes
// whether it was cancelled and returns an apply that records its name.
struct GatedJob {
    std::promise<void> started;
    std::atomic<bool> held{false}, letGo{false}, sawCancel{false};

    JobRunner::Job Make(std::vector<std::string>& applied, std::string name) {
        return [this, &applied, name](const JobRunner::CancelToken& cancelled) -> JobRunner::Apply {
            started.set_value();
            const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
            const auto ends = [&] { return held ? letGo.load() : cancelled.load(); };
            while (!ends() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
            sawCancel = cancelled.load();
            return [&applied, name] { applied.push_back(name); };
        };
    }
};

JobRunner::Job Recording(std::vector<std::string>& applied, std::string name, std::atomic<int>* runs = nullptr) {
    return [&applied, name, runs](const JobRunner::CancelToken&) -> JobRunner::Apply {
        if (runs != nullptr) ++*runs;
        return [&applied, name] { applied.push_back(name); };
    };
}

TEST(JobRunner, NewestJobWinsQueuedOnesAreDroppedAndTheRunningOneCancelled) {
    OwnerLoop loop;
    std::vector<std::string> applied;
    std::atomic<int> droppedRuns{0};
    GatedJob first;
    first.held = true;  // until both are submitted, so that the second waits
    JobRunner runner(loop.Poster());
    runner.Submit(first.Make(applied, "first"));
    first.started.get_future().wait();
    runner.Submit(Recording(applied, "second", &droppedRuns));
    runner.Submit(Recording(applied, "third"));
    first.letGo = true;
    loop.Drain(1);
    EXPECT_TRUE(first.sawCancel);
    EXPECT_EQ(droppedRuns, 0);  // replaced while it waited: never run
    EXPECT_EQ(applied, std::vector<std::string>{"third"});
    EXPECT_FALSE(runner.Pending());
}

TEST(JobRunner, ResultIsAppliedOnTheOwnersLoopAndPendingUntilThen) {
    OwnerLoop loop;
    std::thread::id ranOn, appliedOn;
    JobRunner runner(loop.Poster());
    EXPECT_FALSE(runner.Pending());
    runner.Submit([&](const JobRunner::CancelToken&) -> JobRunner::Apply {
        ranOn = std::this_thread::get_id();
        return [&] { appliedOn = std::this_thread::get_id(); };
    });
    EXPECT_TRUE(runner.Pending());
    loop.Drain(1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(appliedOn, std::this_thread::get_id());
    EXPECT_FALSE(runner.Pending());
}

// A result already posted when a newer job comes is not applied: only the
// newest one's is, whatever the order the loop receives them in.
TEST(JobRunner, ResultPostedBeforeANewerSubmitIsNotApplied) {
    OwnerLoop loop;
    std::vector<std::string> applied;
    JobRunner runner(loop.Poster());
    runner.Submit(Recording(applied, "older"));
    loop.AwaitPosts(1);
    runner.Submit(Recording(applied, "newer"));
    loop.Drain(2);
    EXPECT_EQ(applied, std::vector<std::string>{"newer"});
}

TEST(JobRunner, CancelStopsTheRunningJobAndAppliesNothing) {
    OwnerLoop loop;
    std::vector<std::string> applied;
    GatedJob job;
    JobRunner runner(loop.Poster());
    runner.Submit(job.Make(applied, "cancelled"));
    job.started.get_future().wait();
    runner.Cancel();
    EXPECT_FALSE(runner.Pending());
    // The runner goes on: the next job runs and is applied, the cancelled
    // one's result never is.
    runner.Submit(Recording(applied, "after"));
    loop.Drain(1);
    EXPECT_TRUE(job.sawCancel);
    EXPECT_EQ(applied, std::vector<std::string>{"after"});
}

// The runner going cancels the running job and waits for it; the newest
// job's result, posted but not applied before the runner went, stays
// unapplied.
TEST(JobRunner, GoingWhileAJobRunsCancelsItAndAppliesNothingLater) {
    OwnerLoop loop;
    std::vector<std::string> applied;
    GatedJob job;
    {
        JobRunner runner(loop.Poster());
        runner.Submit(job.Make(applied, "running"));
        job.started.get_future().wait();
    }
    EXPECT_TRUE(job.sawCancel);
    {
        JobRunner runner(loop.Poster());
        runner.Submit(Recording(applied, "posted"));
        loop.AwaitPosts(1);
    }
    loop.Drain(1);
    EXPECT_TRUE(applied.empty());
}

// Kept results: nothing is applied until the owner takes it, only the
// newest job's is, and a newer job or a cancel drops one kept before.
TEST(JobRunner, KeptResultIsAppliedOnlyWhenTheOwnerTakesIt) {
    std::vector<std::string> applied;
    std::atomic<int> kept{0};
    std::thread::id keptOn;
    JobRunner runner(JobRunner::KeepResults{[&] {
        keptOn = std::this_thread::get_id();
        ++kept;
    }});
    EXPECT_FALSE(runner.ApplyKept());
    runner.Submit(Recording(applied, "first"));
    runner.WaitIdle();
    EXPECT_EQ(kept, 1);
    EXPECT_NE(keptOn, std::this_thread::get_id());
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(runner.Pending());
    EXPECT_TRUE(runner.ApplyKept());
    EXPECT_FALSE(runner.ApplyKept());  // applied once
    EXPECT_EQ(applied, std::vector<std::string>{"first"});
    EXPECT_FALSE(runner.Pending());

    runner.Submit(Recording(applied, "superseded"));
    runner.WaitIdle();
    runner.Submit(Recording(applied, "newest"));
    runner.WaitIdle();
    EXPECT_TRUE(runner.ApplyKept());
    EXPECT_FALSE(runner.ApplyKept());
    runner.Submit(Recording(applied, "cancelled"));
    runner.WaitIdle();
    runner.Cancel();
    EXPECT_FALSE(runner.ApplyKept());
    EXPECT_EQ(applied, (std::vector<std::string>{"first", "newest"}));
}

// A job that finishes after a newer one came is not kept, and the waits
// end only once the newest has run.
TEST(JobRunner, RunningJobSupersededIsNotKeptAndWaitIdleAwaitsTheNewest) {
    std::vector<std::string> applied;
    GatedJob first;
    first.held = true;
    JobRunner runner(JobRunner::KeepResults{});
    runner.Submit(first.Make(applied, "first"));
    first.started.get_future().wait();
    runner.Submit(Recording(applied, "second"));
    first.letGo = true;
    runner.WaitIdle();
    EXPECT_TRUE(first.sawCancel);
    EXPECT_TRUE(runner.ApplyKept());
    EXPECT_EQ(applied, std::vector<std::string>{"second"});
}

// Running ends as the job hands its result on, before the owner applies
// it; a job that ends after the owner saw it running tells `kept` after
// whatever the owner marked first.
TEST(JobRunner, RunningEndsWithTheResultHandedOnAndKeptSeesAMarkMadeBefore) {
    std::vector<std::string> applied;
    std::atomic<bool> mark{false}, markSeen{false};
    JobRunner kept(JobRunner::KeepResults{[&] { markSeen = mark.load(); }});
    EXPECT_FALSE(kept.Running());
    GatedJob held;
    held.held = true;
    kept.Submit(held.Make(applied, "held"));
    EXPECT_TRUE(kept.Running()) << "queued";
    held.started.get_future().wait();
    mark = true;
    EXPECT_TRUE(kept.Running()) << "under way";
    held.letGo = true;
    kept.WaitIdle();
    EXPECT_TRUE(markSeen);
    EXPECT_FALSE(kept.Running());
    EXPECT_TRUE(kept.Pending()) << "kept, not yet applied";
    EXPECT_TRUE(kept.ApplyKept());

    OwnerLoop loop;
    JobRunner posted(loop.Poster());
    posted.Submit(Recording(applied, "posted"));
    loop.AwaitPosts(1);
    EXPECT_FALSE(posted.Running());
    EXPECT_TRUE(posted.Pending());
    loop.Drain(1);
    EXPECT_EQ(applied, (std::vector<std::string>{"held", "posted"}));
}

TEST(JobRunner, GoingWithoutAnyJobReturns) {
    OwnerLoop loop;
    JobRunner runner(loop.Poster());
}

}  // namespace
