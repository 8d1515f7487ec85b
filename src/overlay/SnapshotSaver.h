// Snapshots encoded and written off the user-interface thread, one after
// another in the order they were confirmed.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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
    void Queue(SnapshotJob job);
    // Waits until every queued snapshot has been written or has failed, so
    // that no file of one is left half made. Called by the thread that queues.
    void Finish();

private:
    void Run();

    ICodecs& m_codecs;
    Finished m_finished;
    std::mutex m_mutex;
    std::deque<SnapshotJob> m_jobs;  // under m_mutex
    bool m_running = false;          // under m_mutex: the thread takes jobs until none is left
    std::thread m_thread;            // the queueing thread's alone
};
