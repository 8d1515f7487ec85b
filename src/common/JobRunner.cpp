#include "common/JobRunner.h"

#include <cassert>
#include <utility>

JobRunner::JobRunner(Post post) : JobRunner(std::move(post), {}) {}

JobRunner::JobRunner(KeepResults keep) : JobRunner(Post{}, std::move(keep.kept)) {}

JobRunner::JobRunner(Post post, std::function<void()> kept) : m_post(std::move(post)), m_onKept(std::move(kept)) {
    m_owner->thread = std::this_thread::get_id();
    m_thread = std::thread([this] { Run(); });
}

JobRunner::~JobRunner() {
    AssertOwner();
    m_owner->gone = true;
    {
        MutexLock lock(m_mutex);
        m_stop = true;
        m_queued = Queued{};
        if (m_running) m_running->store(true);
    }
    m_wake.notify_one();
    m_thread.join();
}

void JobRunner::Submit(Job job) {
    AssertOwner();
    const uint64_t serial = ++m_owner->submitted;
    Apply superseded;  // what it holds goes outside the lock
    {
        MutexLock lock(m_mutex);
        m_queued = Queued{serial, std::move(job), std::make_shared<CancelToken>(false)};
        if (m_running) m_running->store(true);
        superseded = std::exchange(m_kept, Apply{});
    }
    m_wake.notify_one();
}

void JobRunner::Cancel() {
    AssertOwner();
    m_owner->settled = m_owner->submitted;
    Apply superseded;  // what it holds goes outside the lock
    MutexLock lock(m_mutex);
    m_queued = Queued{};
    if (m_running) m_running->store(true);
    superseded = std::exchange(m_kept, Apply{});
}

bool JobRunner::Pending() const {
    AssertOwner();
    return m_owner->settled != m_owner->submitted;
}

bool JobRunner::Running() const {
    AssertOwner();
    MutexLock lock(m_mutex);
    return m_queued.job || m_running;
}

void JobRunner::Run() {
    MutexLock lock(m_mutex);
    for (;;) {
        while (!m_stop && !m_queued.job) lock.Wait(m_wake);
        if (m_stop) return;
        Queued queued = std::exchange(m_queued, Queued{});
        m_running = queued.cancelled;
        m_busy = true;
        lock.Unlock();
        Apply apply = queued.job(*queued.cancelled);
        queued.job = nullptr;  // what it holds goes on this thread, not the owner's
        if (Deliver(queued.serial, std::move(apply), *queued.cancelled) && m_onKept) m_onKept();
        lock.Lock();
        m_busy = false;
        if (!m_queued.job) m_idle.notify_all();
    }
}

// The result is applied only while its job is still the newest and the
// runner still exists, whichever thread has moved on since it was posted.
bool JobRunner::Deliver(uint64_t serial, Apply apply, const CancelToken& cancelled) {
    Apply owned;
    if (apply && !cancelled.load()) {
        owned = [owner = m_owner, serial, apply = std::move(apply)] {
            assert(owner->thread == std::this_thread::get_id());
            if (owner->gone || serial != owner->submitted || owner->settled == serial) return;
            owner->settled = serial;
            apply();
        };
    }
    if (m_post) {
        {
            MutexLock lock(m_mutex);
            m_running.reset();
        }
        if (owned) m_post(std::move(owned));
        return false;
    }
    {
        // Under the lock that Submit and Cancel set the token under: a result
        // superseded meanwhile is never kept, and the job ends as it is kept.
        MutexLock lock(m_mutex);
        m_running.reset();
        if (owned && !cancelled.load()) {
            m_kept = std::move(owned);
            return true;
        }
    }
    return false;  // what it holds goes outside the lock
}

bool JobRunner::ApplyKept() {
    AssertOwner();
    Apply kept;
    {
        MutexLock lock(m_mutex);
        kept = std::exchange(m_kept, Apply{});
    }
    if (!kept) return false;
    const uint64_t settled = m_owner->settled;
    kept();
    return m_owner->settled != settled;
}

void JobRunner::WaitIdle() {
    AssertOwner();
    MutexLock lock(m_mutex);
    while (m_queued.job || m_busy) lock.Wait(m_idle);
}

void JobRunner::AssertOwner() const { assert(m_owner->thread == std::this_thread::get_id()); }
