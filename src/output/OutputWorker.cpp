#include "output/OutputWorker.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>

#include "common/ThreadAnnotations.h"

namespace {
// A frame taken by some outputs, with the time each gave it.
struct TakenFrame {
    CleanFrameJob job;
    std::vector<std::pair<IOutputSink*, int64_t>> takers;
};

void CountDroppedBy(const TakenFrame& frame) {
    for (const auto& taker : frame.takers) taker.first->CountDropped();
}
}  // namespace

struct OutputWorker::Thread {
    Mutex mutex;
    std::condition_variable wake, idle;
    std::optional<TakenFrame> waiting GUARDED_BY(mutex);
    std::vector<IOutputSink*> underWay GUARDED_BY(mutex);  // the outputs of the frame composed or handed on now
    bool stop GUARDED_BY(mutex) = false;
    CleanComposer composer;  // the thread's alone
    std::thread thread;      // last: started once the rest exists

    Thread() : thread([this] { Run(); }) {}

    void Run() EXCLUDES(mutex) {
        for (;;) {
            TakenFrame frame;
            {
                MutexLock lock(mutex);
                while (!stop && !waiting) lock.Wait(wake);
                if (stop) return;
                frame = std::move(*waiting);
                waiting.reset();
                for (const auto& taker : frame.takers) underWay.push_back(taker.first);
            }
            HandOn(frame);
            MutexLock lock(mutex);
            underWay.clear();
            idle.notify_all();
        }
    }

    void HandOn(TakenFrame& frame) {
        const std::shared_ptr<const CImage> picture = composer.Compose(std::move(frame.job));
        for (const auto& [sink, stampNs] : frame.takers) {
            if (picture) {
                sink->Push(picture, stampNs);
            } else {
                sink->CountDropped();
            }
        }
    }

    // The newest frame waits; the one it replaces is dropped by its takers.
    void Queue(TakenFrame frame) EXCLUDES(mutex) {
        std::optional<TakenFrame> replaced;
        {
            MutexLock lock(mutex);
            replaced = std::exchange(waiting, std::move(frame));
            wake.notify_one();
        }
        if (replaced) CountDroppedBy(*replaced);
    }

    // The sink out of the waiting frame (dropped there), and a frame under way
    // to it finished, so that nothing of the worker reaches the sink any more.
    void Forget(IOutputSink* sink) EXCLUDES(mutex) {
        bool dropped = false;
        {
            MutexLock lock(mutex);
            if (waiting) {
                auto& takers = waiting->takers;
                const auto gone = std::remove_if(takers.begin(), takers.end(),
                                                 [sink](const auto& taker) { return taker.first == sink; });
                dropped = gone != takers.end();
                takers.erase(gone, takers.end());
                if (takers.empty()) waiting.reset();
            }
            while (std::find(underWay.begin(), underWay.end(), sink) != underWay.end()) lock.Wait(idle);
        }
        if (dropped) sink->CountDropped();
    }

    void WaitIdle() EXCLUDES(mutex) {
        MutexLock lock(mutex);
        while (!underWay.empty() || waiting) lock.Wait(idle);
    }

    // Finishes the frame under way; one still waiting goes unseen, with the
    // outputs it would reach.
    ~Thread() {
        {
            MutexLock lock(mutex);
            stop = true;
            wake.notify_one();
        }
        thread.join();
    }
};

OutputWorker::OutputWorker() : m_thread(std::make_unique<Thread>()) {}

OutputWorker::~OutputWorker() = default;

void OutputWorker::Add(IOutputSink* sink) {
    if (sink != nullptr && std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end()) m_sinks.push_back(sink);
}

void OutputWorker::Remove(IOutputSink* sink) {
    const auto it = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (it == m_sinks.end()) return;
    m_sinks.erase(it);
    m_thread->Forget(sink);
}

bool OutputWorker::Offer(OverlayStage& stage, int64_t clockNs) {
    // A frame no output wants costs these checks alone.
    if (m_sinks.empty()) return false;
    stage.m_frames.Current();  // the newest frame, which the taker copies
    const uint64_t serial = stage.m_frames.CurrentSerial();
    if (serial == m_offeredSerial && !stage.m_frames.Frozen()) return false;
    m_offeredSerial = serial;
    if (std::none_of(m_sinks.begin(), m_sinks.end(), [clockNs](const IOutputSink* s) { return s->Wants(clockNs); })) {
        return false;
    }
    TakenFrame frame;
    if (!m_taker.Take(stage, m_size, clockNs, frame.job)) return false;
    for (IOutputSink* sink : m_sinks) {
        if (const std::optional<int64_t> stamp = sink->Take(clockNs)) frame.takers.emplace_back(sink, *stamp);
    }
    if (frame.takers.empty()) return false;
    m_thread->Queue(std::move(frame));
    return true;
}

void OutputWorker::WaitIdle() { m_thread->WaitIdle(); }
