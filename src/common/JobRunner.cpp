#include "common/JobRunner.h"

#include <cassert>
#include <utility>

JobRunner::JobRunner(Post post) : m_post(std::move(post)) {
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
    {
        std::lock_guard lock(m_mutex);
        m_queued = Queued{serial, std::move(job), std::make_shared<CancelToken>(false)};
        if (m_running) m_running->store(true);
    }
    m_wake.notify_one();
}

void JobRunner::Cancel() {
    AssertOwner();
    m_owner->settled = m_owner->submitted;
    std::lock_guard lock(m_mutex);
    m_queued = Queued{};
    if (m_running) m_running->store(true);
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
        if (apply && !queued.cancelled->load()) Deliver(queued.serial, std::move(apply));
        lock.lock();
        m_running.reset();
    }
}

// The result is applied only while its job is still the newest and the
// runner still exists, whichever thread has moved on since it was posted.
void JobRunner::Deliver(uint64_t serial, Apply apply) {
    m_post([owner = m_owner, serial, apply = std::move(apply)] {
        assert(owner->thread == std::this_thread::get_id());
        if (owner->gone || serial != owner->submitted || owner->settled == serial) return;
        owner->settled = serial;
        apply();
    });
}

void JobRunner::AssertOwner() const { assert(m_owner->thread == std::this_thread::get_id()); }
