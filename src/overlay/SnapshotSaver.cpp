/*
 * Queued jobs pass through a mutex-guarded deque to one worker thread, which writes each outside
 * the lock, so queueing need not wait for a save.
 */
#include "overlay/SnapshotSaver.h"

#include <cassert>
#include <utility>

SnapshotSaver::SnapshotSaver(ICodecs& codecs, Finished finished) : m_codecs(codecs), m_finished(std::move(finished)) {}

SnapshotSaver::~SnapshotSaver() { Finish(); }

// A thread runs only while there are saves: it ends with the queue, and the
// next save starts another.
void SnapshotSaver::Queue(SnapshotJob job) {
    assert(m_queuer == std::this_thread::get_id());
    std::thread ended;
    {
        const MutexLock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_running) return;
        m_running = true;
        // The last worker has left its loop but is still joinable; assigning over it would
        // terminate the program.
        ended = std::move(m_thread);
        m_thread = std::thread([this] { Run(); });
    }
    if (ended.joinable()) ended.join();
}

void SnapshotSaver::Finish() {
    assert(m_queuer == std::this_thread::get_id());
    if (m_thread.joinable()) m_thread.join();
}

void SnapshotSaver::Run() {
    for (;;) {
        SnapshotJob job;
        {
            const MutexLock lock(m_mutex);
            if (m_jobs.empty()) {
                // Cleared under the lock that found the queue empty, so a job pushed next starts a
                // new thread instead of being stranded.
                m_running = false;
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        m_finished(WriteSnapshot(m_codecs, job));
    }
}
