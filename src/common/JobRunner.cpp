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
        std::lock_guard lock(m_mutex);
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
        std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    m_queued = Queued{};
    if (m_running) m_running->store(true);
    superseded = std::exchange(m_kept, Apply{});
}

bool JobRunner::Pending() const {
    AssertOwner();
    return m_owner->settled != m_owner->submitted;
}

void JobRunner::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_queued.job; });
        if (m_stop) return;
        Queued queued = std::exchange(m_queued, Queued{});
        m_running = queued.cancelled;
        lock.unlock();
        Apply apply = queued.job(*queued.cancelled);
        queued.job = nullptr;  // what it holds goes on this thread, not the owner's
        if (apply && !queued.cancelled->load()) Deliver(queued.serial, std::move(apply), *queued.cancelled);
        lock.lock();
        m_running.reset();
        if (!m_queued.job) m_idle.notify_all();
    }
}

// The result is applied only while its job is still the newest and the
// runner still exists, whichever thread has moved on since it was posted.
void JobRunner::Deliver(uint64_t serial, Apply apply, const CancelToken& cancelled) {
    Apply owned = [owner = m_owner, serial, apply = std::move(apply)] {
        assert(owner->thread == std::this_thread::get_id());
        if (owner->gone || serial != owner->submitted || owner->settled == serial) return;
        owner->settled = serial;
        apply();
    };
    if (m_post) {
        m_post(std::move(owned));
        return;
    }
    {
        // Under the lock that Submit and Cancel set the token under: a
        // result superseded meanwhile is never kept.
        std::lock_guard lock(m_mutex);
        if (cancelled.load()) return;
        m_kept = std::move(owned);
    }
    if (m_onKept) m_onKept();
}

bool JobRunner::ApplyKept() {
    AssertOwner();
    Apply kept;
    {
        std::lock_guard lock(m_mutex);
        kept = std::exchange(m_kept, Apply{});
    }
    if (!kept) return false;
    const uint64_t settled = m_owner->settled;
    kept();
    return m_owner->settled != settled;
}

void JobRunner::WaitIdle() {
    AssertOwner();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_queued.job && !m_running; });
}

void JobRunner::AssertOwner() const { assert(m_owner->thread == std::this_thread::get_id()); }
