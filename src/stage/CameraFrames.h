// The camera's frames between the capture thread, which writes them, and the
// threads that read them: the user-interface thread (view, snapshot, template)
// and the tracking worker.
//
// Three 24-bit frame images of the connected format. The capture thread
// writes into one that no reader holds and publishes it as the newest with
// one atomic exchange; it never waits for a reader. A reader takes the newest
// published frame and holds it while it reads: a held frame is never written.
// The user-interface thread holds one frame at a time (Current), swapped for
// the newest only when it asks again, so a frame it reads never changes under
// it; it may lend that frame to the tracking worker (HoldCurrent). With at
// most two holders, one image is always free or the unread newest. The next
// frame replaces that newest only when it is known whole before its first
// byte is written (a raw frame), so that a frame that fails never costs the
// newest; a frame that may fail half-written (a JPEG) is left out instead.
// One of the two is never shown either way.
//
// All three images, each frame's number and clock and the counts of holders
// live in one shared block: a hold keeps the block alive, so the images can
// be made anew for another format while an old frame is still held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "image/CImage.h"

class CameraFrames {
    struct Block;

public:
    static constexpr int kImages = 3;

    // A frame held by a reader: its image is not written while the hold
    // lives. Made on the user-interface thread, released on any thread.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { Reset(); }

        void Reset();
        explicit operator bool() const { return m_block != nullptr; }
        const CImage& Image() const;  // an empty image without a frame
        uint64_t Serial() const;      // the frame's number (1 for the first ever), 0 without one
        int64_t Clock() const;        // when it left the decoder (steady ns), 0 unknown

    private:
        friend class CameraFrames;
        Hold(std::shared_ptr<Block> block, int index) : m_block(std::move(block)), m_index(index) {}
        std::shared_ptr<Block> m_block;
        int m_index = 0;
    };

    // Images made by Create take their storage from `allocator` (null: the
    // plain heap), which must outlive every hold.
    explicit CameraFrames(ImageAllocator* allocator = nullptr);
    ~CameraFrames();
    CameraFrames(const CameraFrames&) = delete;
    CameraFrames& operator=(const CameraFrames&) = delete;

    // Set-up, on the user-interface thread while no frame is being written.
    // Create makes three black images of width x height (a negative height
    // for top-down rows); the first is published as the current frame, with
    // the number of the last frame before, so the view shows black until the
    // camera's first frame. Frame numbers go on across Create. False,
    // with no images, when they cannot be made. Holds of older images stay
    // valid.
    bool Create(int width, int height);
    void Destroy();
    // The allocator of the images the next Create makes.
    void SetAllocator(ImageAllocator* allocator) { m_allocator = allocator; }
    bool IsNull() const;
    int Width() const;
    int Height() const;           // the number of rows, top-down or not
    uint64_t Generation() const;  // changes with every Create; 0 without images

    // When the writer of a frame knows whether the frame is good.
    enum class FrameCheck {
        BeforeWriting,  // before it writes a byte (a raw frame's length)
        WhileWriting,   // maybe only once part of it is written (a JPEG's data)
    };

    // The capture side, one writing thread at a time. BeginFrame gives an
    // image no reader holds (nullptr without one); the frame becomes the
    // newest with PublishFrame, or goes back unseen with AbandonFrame (a frame
    // that could not be decoded). PublishFrame returns true when it replaced
    // a newest frame that no reader had taken: one the screen never showed.
    // While the readers hold both other images, the only one left is the
    // newest frame, unread. BeginFrame gives it to a writer that checks
    // before writing, which abandons, if at all, before it writes a byte: the
    // frame is then the newest again, as it was. A writer that checks while
    // writing gets nullptr instead: its frame is the one left out.
    CImage* BeginFrame(FrameCheck check = FrameCheck::BeforeWriting);
    bool PublishFrame(int64_t clock);
    void AbandonFrame();

    // The user-interface thread's frame: the newest published one, taken now
    // if a newer one came since the last call, else the one it already
    // holds; while frozen, always the one it holds. An empty image without
    // images.
    const CImage& Current();
    uint64_t CurrentSerial() const;  // its number, 0 before the first camera frame
    int64_t CurrentClock() const;
    // One more hold of the user-interface thread's current frame, for a reader
    // on another thread.
    Hold HoldCurrent() const;

    // The number of the newest published frame; any thread.
    uint64_t NewestSerial() const;

    // Frozen, the user-interface thread keeps the frame it holds (the user
    // asked for a still picture); a newest frame that no reader took is then
    // not one the screen failed to show, and PublishFrame does not report it
    // as replaced. Set on the user-interface thread.
    void SetFrozen(bool frozen) { m_frozen.store(frozen, std::memory_order_relaxed); }
    bool Frozen() const { return m_frozen.load(std::memory_order_relaxed); }

private:
    // Checks in debug builds that the caller is the thread that made the
    // frames, the one the user-interface thread's calls above belong to.
    void AssertReader() const;

    ImageAllocator* m_allocator;
    std::shared_ptr<Block> m_block;
    Hold m_current;             // the user-interface thread's frame
    uint64_t m_lastSerial = 0;  // the last frame's number when the images went
    std::atomic<bool> m_frozen{false};
    std::thread::id m_reader = std::this_thread::get_id();
};
