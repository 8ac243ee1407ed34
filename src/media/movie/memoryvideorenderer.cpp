/*
 * Converts decoded pictures into 24-bit BGR frames held in pooled buffers, keeping the latest as
 * the current sample. setMediaType fixes the size and the row layout: rows are padded to four
 * bytes, bottom-up for a positive height and top-down for a negative one. It also fills the pool
 * with spare buffers. renderFrame scales an AVFrame into a pooled buffer, renderSample copies
 * ready-made bytes, and both go through storeLocked. storeLocked counts the store, stamps the
 * sample and calls the notify callback, all under frameLock_.
 */
#include "media/movie/memoryvideorenderer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelp::movie {

namespace {
// Upper bound of a single buffer, 1 GiB. It keeps offset + size within int32 and the allocation
// bounded.
constexpr std::int64_t kMaxFrameBytes = std::int64_t(1) << 30;
// The exact conversion: the fast YUV-to-RGB paths write whole blocks of pixels past the end
// of a row, which in a bottom-up frame is the start of the row above, and past the buffer.
constexpr int kScaleFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT;
} // namespace

// ---- pool

std::shared_ptr<MemoryVideoSample> MemoryVideoSamplePool::createLocked(std::int32_t offset,
                                                                       std::int32_t size) {
    // The sum is taken in 64 bits so that two large int32 values cannot overflow before the
    // comparison.
    if (offset < 0 || size < 0 || std::int64_t(offset) + size > kMaxFrameBytes) {
        return nullptr;
    }
    auto sample = std::make_shared<MemoryVideoSample>();
    sample->capacity = offset + size;
    // The nothrow new returns null on exhaustion instead of throwing, which becomes a null result.
    sample->buffer.reset(new (std::nothrow) std::uint8_t[std::size_t(sample->capacity)]);
    if (!sample->buffer) {
        return nullptr;
    }
    sample->offset = offset;
    sample->size = size;
    buffers_.push_back(sample);
    return sample;
}

std::shared_ptr<MemoryVideoSample> MemoryVideoSamplePool::create(std::int32_t offset,
                                                                 std::int32_t size) {
    std::lock_guard guard(lock_);
    return createLocked(offset, size);
}

std::shared_ptr<MemoryVideoSample> MemoryVideoSamplePool::acquire(std::int32_t size,
                                                                  std::int32_t offset) {
    std::lock_guard guard(lock_);
    for (const std::shared_ptr<MemoryVideoSample>& sample : buffers_) {
        // A use count of 1 means only the pool still holds the buffer, so it can be reused. Its
        // frame metadata is reset because the old values describe an earlier frame.
        if (sample.use_count() == 1 &&
            std::int64_t(sample->capacity) >= std::int64_t(offset) + size) {
            sample->offset = offset;
            sample->size = size;
            sample->frameNumber = -1;
            sample->width = sample->height = sample->stride = 0;
            sample->firstRow = nullptr;
            return sample;
        }
    }
    // When no buffer is free or large enough, a new one is allocated and the pool grows by one.
    return createLocked(offset, size);
}

void MemoryVideoSamplePool::preallocate(std::int32_t offset, std::int32_t size) {
    std::lock_guard guard(lock_);
    // Adds kSpareBuffers new buffers on every call; existing buffers are not reused or counted.
    for (int i = 0; i < kSpareBuffers; ++i) {
        createLocked(offset, size);
    }
}

std::size_t MemoryVideoSamplePool::bufferCount() const {
    std::lock_guard guard(lock_);
    return buffers_.size();
}

std::size_t MemoryVideoSamplePool::freeCount() const {
    std::lock_guard guard(lock_);
    std::size_t n = 0;
    for (const auto& sample : buffers_) {
        n += sample.use_count() == 1 ? 1 : 0;
    }
    return n;
}

// ---- renderer

CMemoryVideoRenderer::CMemoryVideoRenderer() : pool_(std::make_shared<MemoryVideoSamplePool>()) {}

CMemoryVideoRenderer::~CMemoryVideoRenderer() {
    sws_freeContext(scaler_);
}

void CMemoryVideoRenderer::setNotify(Notify notify) {
    std::lock_guard guard(frameLock_);
    notify_ = std::move(notify);
}

bool CMemoryVideoRenderer::setMediaType(std::int32_t width, std::int32_t height) {
    // INT32_MIN is refused because its absolute value does not fit int32.
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return false;
    }
    // Rows are padded to a multiple of 4 bytes. Example: width 5 gives 15 bytes, and (15+3)/4*4 =
    // 16.
    const std::int64_t row = (std::int64_t(width) * 3 + 3) / 4 * 4;
    const std::int64_t rows = std::abs(std::int64_t(height));
    if (row * rows > kMaxFrameBytes) {
        return false;
    }
    std::lock_guard guard(frameLock_);
    width_ = width;
    height_ = static_cast<std::int32_t>(rows);
    // A positive height gives a negative stride (bottom-up, first row at the end of the buffer); a
    // negative height gives top-down rows.
    signedStride_ = static_cast<std::int32_t>(height < 0 ? row : -row);
    // The pool takes its own lock, nested inside frameLock_.
    pool_->preallocate(0, static_cast<std::int32_t>(row * rows));
    return true;
}

std::size_t CMemoryVideoRenderer::frameBytes() const {
    return std::size_t(std::abs(signedStride_)) * std::size_t(height_);
}

std::shared_ptr<MemoryVideoSample> CMemoryVideoRenderer::acquireFrameBuffer() {
    // No buffer is handed out before setMediaType has succeeded.
    if (width_ <= 0 || height_ <= 0) {
        return nullptr;
    }
    return pool_->acquire(static_cast<std::int32_t>(frameBytes()), 0);
}

bool CMemoryVideoRenderer::renderFrame(const AVFrame& frame) {
    std::lock_guard guard(frameLock_);
    // The current sample is dropped first, so a failed render leaves none, and the frame count
    // does not change.
    currentSample_.reset();
    // The frame must match the size given to setMediaType; height_ holds its absolute value.
    if (frame.width != width_ || frame.height != height_ || frame.format < 0) {
        return false;
    }
    std::shared_ptr<MemoryVideoSample> target = acquireFrameBuffer();
    if (!target) {
        return false;
    }
    // The cached context is reused while the input size and format stay the same.
    scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height,
                                   static_cast<AVPixelFormat>(frame.format), width_, height_,
                                   AV_PIX_FMT_BGR24, kScaleFlags, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        return false;
    }
    std::uint8_t* top = target->data();
    if (signedStride_ < 0) {
        // For bottom-up rows the top row is the last one in memory. Example: row 16, height 3
        // gives top = data + 32, and the negative stride walks back from there.
        top += std::size_t(-signedStride_) * std::size_t(height_ - 1);
    }
    std::uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
    int strides[4] = {signedStride_, 0, 0, 0};
    // sws_scale returns the number of output rows written; anything short of a full picture is
    // refused.
    if (sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides) !=
        height_) {
        return false;
    }
    storeLocked(std::move(target));
    return true;
}

bool CMemoryVideoRenderer::renderSample(const std::uint8_t* data, std::size_t bytes) {
    std::lock_guard guard(frameLock_);
    currentSample_.reset();
    if (data == nullptr || bytes != frameBytes() || bytes == 0) {
        return false;
    }
    std::shared_ptr<MemoryVideoSample> target = acquireFrameBuffer();
    if (!target) {
        return false;
    }
    std::memcpy(target->data(), data, bytes);
    storeLocked(std::move(target));
    return true;
}

void CMemoryVideoRenderer::storeLocked(std::shared_ptr<MemoryVideoSample> sample) {
    // The count rises on every store, including a null one from clearSample. Frame events queued
    // before that then no longer match the count.
    ++frameCount_;
    if (sample) {
        // Only a buffer holding exactly one frame of the current size becomes a frame.
        if (sample->size != std::int32_t(frameBytes()) ||
            sample->capacity < sample->offset + sample->size) {
            sample.reset();
        } else {
            sample->frameNumber = frameCount_;
            sample->width = width_;
            sample->height = height_;
            sample->stride = signedStride_;
            // firstRow points at the top row in memory: the buffer start for top-down rows, the
            // last row for bottom-up ones.
            sample->firstRow = sample->data();
            if (signedStride_ < 0) {
                sample->firstRow += std::size_t(-signedStride_) * std::size_t(height_ - 1);
            }
        }
    }
    currentSample_ = std::move(sample);
    if (notify_) {
        // The callback runs with frameLock_ held, so it must not call back into the renderer's
        // locking methods.
        notify_(frameCount_, currentSample_.get());
    }
}

void CMemoryVideoRenderer::storeSample(std::shared_ptr<MemoryVideoSample> sample) {
    std::lock_guard guard(frameLock_);
    storeLocked(std::move(sample));
}

void CMemoryVideoRenderer::dropSample() {
    std::lock_guard guard(frameLock_);
    // Unlike clearSample, this neither counts nor notifies.
    currentSample_.reset();
}

void CMemoryVideoRenderer::clearSample() {
    // Stores a null sample, which counts and notifies like a real frame.
    storeSample(nullptr);
}

std::shared_ptr<MemoryVideoSample> CMemoryVideoRenderer::getCurrentSample() const {
    std::lock_guard guard(frameLock_);
    return currentSample_;
}

std::int32_t CMemoryVideoRenderer::getFrameCount() const {
    std::lock_guard guard(frameLock_);
    return frameCount_;
}

} // namespace kelp::movie
