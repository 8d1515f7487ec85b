// What tests hand to the objects they check in place of the application's
// own: a log that collects its lines, and an image allocator that counts the
// storage it holds and fails a chosen creation.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/Log.h"
#include "image/ImageAllocator.h"
#include "stage/OverlayStage.h"

// The stage's log while alive, collecting its text.
class LogCapture {
public:
    explicit LogCapture(OverlayStage& stage) : m_stage(stage) { m_stage.m_pLog = &m_log; }
    ~LogCapture() { m_stage.m_pLog = nullptr; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text;

private:
    OverlayStage& m_stage;
    Log m_log{[this](std::string_view s) { text += s; }};
};

// The plain heap, counted, with one creation made to fail on request.
class TestAllocator : public ImageAllocator {
public:
    // The creation after `successes` more successful ones fails as if memory
    // ran out; a negative count switches this off.
    void FailCreationAfter(int successes) { m_beforeFailure.store(successes); }
    // Storage held at once: the most since the last reset (which starts from
    // what is held then), and what is held now.
    int64_t PeakStorage() const { return m_peak.load(); }
    void ResetPeakStorage() { m_peak.store(m_inUse.load()); }
    int64_t StorageInUse() const { return m_inUse.load(); }

    void* Allocate(size_t bytes, bool cleared) override {
        if (InjectedFailure()) return nullptr;
        void* storage = ImageAllocator::Allocate(bytes, cleared);
        if (storage != nullptr) Add(static_cast<int64_t>(bytes));
        return storage;
    }
    void Free(void* storage, size_t bytes) override {
        Add(-static_cast<int64_t>(bytes));
        ImageAllocator::Free(storage, bytes);
    }

private:
    bool InjectedFailure() {
        int left = m_beforeFailure.load();
        while (left >= 0) {
            if (m_beforeFailure.compare_exchange_weak(left, left - 1)) return left == 0;
        }
        return false;
    }
    void Add(int64_t bytes) {
        const int64_t now = m_inUse.fetch_add(bytes) + bytes;
        int64_t peak = m_peak.load();
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
        }
    }

    std::atomic<int> m_beforeFailure{-1};
    std::atomic<int64_t> m_inUse{0};
    std::atomic<int64_t> m_peak{0};
};
