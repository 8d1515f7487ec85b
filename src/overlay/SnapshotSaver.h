// Snapshots encoded and written off the user-interface thread, one after
// another in the order they were confirmed.
#pragma once

#include <deque>
#include <functional>
#include <thread>

#include "common/ThreadAnnotations.h"
#include "overlay/PictureFiles.h"

class SnapshotSaver {
public:
    // Told of each save as it ends, on the saving thread: whether it was saved.
    using Finished = std::function<void(bool saved)>;
    SnapshotSaver(ICodecs& codecs, Finished finished);
    // Finishes every save queued, as Finish does.
    ~SnapshotSaver();
    SnapshotSaver(const SnapshotSaver&) = delete;
    SnapshotSaver& operator=(const SnapshotSaver&) = delete;

    // Writes the snapshot after those queued before it.
    void Queue(SnapshotJob job) EXCLUDES(m_mutex);
    // Waits until every queued snapshot has been written or has failed, so
    // that no file of one is left half made. Called by the thread that queues.
    void Finish();

private:
    void Run() EXCLUDES(m_mutex);

    ICodecs& m_codecs;
    Finished m_finished;
    Mutex m_mutex;
    std::deque<SnapshotJob> m_jobs GUARDED_BY(m_mutex);
    bool m_running GUARDED_BY(m_mutex) = false;             // the thread takes jobs until none is left
    std::thread m_thread;                                   // the queueing thread's alone
    std::thread::id m_queuer = std::this_thread::get_id();  // the thread that makes it queues
};
