// Work off the owner's thread, latest wins: one worker thread runs the newest
// job submitted, and what the job returns is applied on the owner's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/ThreadAnnotations.h"

class JobRunner {
public:
    // Set once the job is superseded or cancelled, or the runner goes: a job
    // polls it where it can stop, and what it returns is then dropped.
    using CancelToken = std::atomic<bool>;
    // What a finished job leaves to the owner's thread; empty for nothing.
    using Apply = std::function<void()>;
    using Job = std::function<Apply(const CancelToken& cancelled)>;
    // Runs `apply` on the owner's thread later, from the worker: the caller's
    // event loop (a queued call in the window layer).
    using Post = std::function<void(Apply apply)>;

    // Results kept for the owner to take (ApplyKept) rather than posted:
    // `kept` runs on the worker's thread each time one is kept and must not
    // block (the window queues the paint that takes it).
    struct KeepResults {
        std::function<void()> kept;
    };

    // The thread that constructs the runner owns it: it alone submits,
    // cancels and asks Pending, and the results are applied there.
    explicit JobRunner(Post post);
    explicit JobRunner(KeepResults keep);
    // The running job is cancelled and waited for; a queued one is dropped,
    // and nothing posted is applied any more.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // The job supersedes all before it: a queued one is dropped unrun, a
    // running one is cancelled, and only this one's result is applied.
    void Submit(Job job) EXCLUDES(m_mutex);
    // Supersedes every job submitted, with none to follow.
    void Cancel() EXCLUDES(m_mutex);
    // A job submitted whose result is neither applied nor superseded.
    bool Pending() const;
    // A job waits or runs: the newest one has not yet returned its result
    // (kept or posted). Unlike Pending, false while a result waits for the
    // owner. With KeepResults, a job ends under the same lock that keeps its
    // result, before `kept` is told, so a caller that marks something
    // before asking sees `kept` run after its mark, or sees no job.
    bool Running() const EXCLUDES(m_mutex);
    // Applies the newest job's kept result, if there is one: true when it
    // was applied. Only with KeepResults.
    bool ApplyKept() EXCLUDES(m_mutex);
    // Waits until no job runs or waits to run.
    void WaitIdle() EXCLUDES(m_mutex);
    // Checks in debug builds that the caller is on the owner's thread.
    void AssertOwner() const;

private:
    struct Queued {
        uint64_t serial = 0;
        Job job;
        std::shared_ptr<CancelToken> cancelled;
    };
    // The owner's side, which posted results reach even after the runner
    // has gone: touched on the owner's thread alone.
    struct Owner {
        std::thread::id thread;
        uint64_t submitted = 0;  // the newest job's serial
        uint64_t settled = 0;    // the newest serial applied or cancelled
        bool gone = false;
    };
    JobRunner(Post post, std::function<void()> kept);
    void Run() EXCLUDES(m_mutex);
    // True when the result was kept.
    bool Deliver(uint64_t serial, Apply apply, const CancelToken& cancelled) EXCLUDES(m_mutex);

    Post m_post;  // empty when results are kept
    std::function<void()> m_onKept;
    std::shared_ptr<Owner> m_owner = std::make_shared<Owner>();
    mutable Mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    Queued m_queued GUARDED_BY(m_mutex);  // no job when empty
    // The running job's token, until it has returned its result.
    std::shared_ptr<CancelToken> m_running GUARDED_BY(m_mutex);
    bool m_busy GUARDED_BY(m_mutex) = false;  // a job taken and its result not yet handed on
    Apply m_kept GUARDED_BY(m_mutex);         // the newest job's result, kept
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::thread m_thread;  // last: started once the rest exists
};
