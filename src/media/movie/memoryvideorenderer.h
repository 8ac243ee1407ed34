#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace kelp::movie {

// One frame buffer: a block of capacity bytes whose data starts at offset. Once the renderer
// stores it as a frame it carries the frame number, the size, the stride (negative for a
// bottom-up picture) and the address of the top displayed row.
struct MemoryVideoSample {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int32_t capacity = 0;
    std::int32_t offset = 0;
    std::int32_t size = 0;
    std::int32_t frameNumber = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::uint8_t* firstRow = nullptr;

    std::uint8_t* data() const { return buffer.get() + offset; }
};

// The frame buffers of one renderer. The pool keeps a reference to every buffer it made; a
// buffer whose only holder is the pool is free and is handed out again. Buffers are never
// removed, so the pool's size is bounded by the most buffers held at once.
class MemoryVideoSamplePool {
public:
    // The free buffers the renderer keeps ready when its frame size is set.
    static constexpr int kSpareBuffers = 3;

    // A new buffer of capacity offset + size, appended to the pool; null when it cannot be
    // allocated.
    std::shared_ptr<MemoryVideoSample> create(std::int32_t offset, std::int32_t size);
    // The first free buffer with room for offset + size (its offset and size set to those), else
    // a new one.
    std::shared_ptr<MemoryVideoSample> acquire(std::int32_t size, std::int32_t offset);
    // Creates kSpareBuffers free buffers.
    void preallocate(std::int32_t offset, std::int32_t size);

    std::size_t bufferCount() const;
    std::size_t freeCount() const;

private:
    std::shared_ptr<MemoryVideoSample> createLocked(std::int32_t offset, std::int32_t size);

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<MemoryVideoSample>> buffers_;
};

// The end of every movie's video: converts each decoded picture to 24-bit BGR (rows rounded up
// to a multiple of 4 bytes, stored bottom-up unless the frame format says top-down), keeps the
// latest frame in a pool buffer and announces each stored frame with the frame counter through
// the notify callback. The decode thread renders; the main thread reads the current frame and
// the counter. Everything touching the frame runs under the frame lock (lock order: frame lock,
// then the pool's).
class CMemoryVideoRenderer {
public:
    // The frame counter and the frame just stored (null for an empty one).
    using Notify = std::function<void(std::int32_t frameCount, const MemoryVideoSample* sample)>;

    CMemoryVideoRenderer();
    ~CMemoryVideoRenderer();
    CMemoryVideoRenderer(const CMemoryVideoRenderer&) = delete;
    CMemoryVideoRenderer& operator=(const CMemoryVideoRenderer&) = delete;

    // Called for every stored frame (also an empty one), under the frame lock.
    void setNotify(Notify notify);

    // Fixes the frame size: width and |height| pixels, top-down when height is negative. Rows
    // are width x 3 bytes rounded up to a multiple of 4. Three spare buffers of the frame size
    // are made. False (nothing changed) for a size of 0 or one whose frame would not fit in
    // 1 GiB.
    bool setMediaType(std::int32_t width, std::int32_t height);
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t signedStride() const { return signedStride_; }
    std::size_t frameBytes() const;

    // Converts a decoded picture into a pool buffer and stores it. False when the picture does
    // not match the frame size, cannot be converted or no buffer is available (the previous
    // frame is then already dropped).
    bool renderFrame(const AVFrame& frame);
    // Stores a frame given as BGR24 rows in the renderer's layout (bottom-up when the stride is
    // negative); only exactly frameBytes() bytes are taken.
    bool renderSample(const std::uint8_t* data, std::size_t bytes);

    // Stamps sample (possibly empty) as the next frame and announces it.
    void storeSample(std::shared_ptr<MemoryVideoSample> sample);
    // Lets go of the current frame without a new count or announcement.
    void dropSample();
    // Stores the empty frame: the count advances and the announcement says there is no frame.
    void clearSample();
    std::shared_ptr<MemoryVideoSample> getCurrentSample() const;
    std::int32_t getFrameCount() const;

    const std::shared_ptr<MemoryVideoSamplePool>& pool() const { return pool_; }

private:
    void storeLocked(std::shared_ptr<MemoryVideoSample> sample);
    std::shared_ptr<MemoryVideoSample> acquireFrameBuffer();

    mutable std::mutex frameLock_;
    std::int32_t frameCount_ = 0;
    std::shared_ptr<MemoryVideoSamplePool> pool_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t signedStride_ = 0;
    std::shared_ptr<MemoryVideoSample> currentSample_;
    Notify notify_;
    SwsContext* scaler_ = nullptr;
};

} // namespace kelp::movie
