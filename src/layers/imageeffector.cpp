/*
 * Runs screen transitions on one target component, using three screen-sized images: the old
 * capture, the new capture and an output frame shown while the target's children are hidden. A
 * caller claims it with setTarget, captures the old picture, calls resetWorkImage and
 * suspendTarget, changes the target, captures the new picture and calls start. start picks a step
 * count or a timed mode from stepCount, and a periodic timer calls run; each tick drawFrame adds
 * to the output or sets directDraw_, so drawOverlay composes the frame at paint time. finish
 * cancels the timer, completes the frame, restores and releases the target and runs the completion
 * callback once.
 */
#include "layers/imageeffector.h"

#include "image/draw.h"
#include "imagemodel/floatconv.h"
#include "layers/imagefilter.h"
#include "screen/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace nov {

namespace {

using kelp::image::Image;
using kelp::image::ImageBitmap;
using kelp::image::ImageBRGB;
using kelp::image::ImageBS;

constexpr kelp::image::Argb kOpaqueBlack = 0xFF000000u;
constexpr int32_t kTimedInterval = 4;   // ms between the ticks of a timed effect
constexpr int32_t kInstantInterval = 10; // ms for effects without steps

// The dither order of types 1 and 101: per step, the (x mod 4, y mod 4) cell as a pattern word
// (byte 3 is row 0, bit 7 of a byte is column 0, repeating every four columns).
constexpr std::array<uint32_t, 15> kDitherPatterns = {
    0x88000000u, 0x00002200u, 0x22000000u, 0x00008800u, 0x00440000u,
    0x00000011u, 0x00110000u, 0x00000044u, 0x44000000u, 0x00001100u,
    0x11000000u, 0x00004400u, 0x00880000u, 0x00000022u, 0x00220000u};

// The offsets of the diagonal shake (type 202), per step.
constexpr std::array<std::pair<int32_t, int32_t>, 6> kShakeOffsets = {
    {{-16, -16}, {16, 0}, {0, -16}, {-16, -16}, {-16, 0}, {0, -16}}};

// Shared by every effector and seeded only through setNoiseState; the random dissolve rows of
// types 21 and 121 draw from it.
uint32_t gNoiseState = 1;

std::shared_ptr<ImageBRGB> makeWorkImage(int32_t w, int32_t h) {
    // Negative sizes become 0, and a failed allocation falls back to an empty image, so the
    // members are not left empty when the fallback succeeds.
    std::shared_ptr<ImageBRGB> image = kelp::image::newImageBRGB(std::max(w, 0), std::max(h, 0),
                                                                 1, false);
    if (!image) {
        image = kelp::image::newImageBRGB(0, 0, 1, false);
    }
    return image;
}

void resetClip(Image& image) {
    image.setClipRect(Rect{0, 0, image.width, image.height});
}

int32_t clampInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// (B + 4 G + 2 R) / 7, the grey of the tone draws.
uint8_t greyOf(uint8_t b, uint8_t g, uint8_t r) {
    // The weights 1, 4 and 2 sum to 7, so white stays 255: (255 + 1020 + 510) / 7 = 255.
    return uint8_t((uint32_t(b) + 4u * g + 2u * r) / 7u);
}

// The rule image as an 8-bit grey image of the same size: the image itself when it is one.
std::shared_ptr<const Image> greyRule(std::shared_ptr<const Image> image) {
    // A null image and an image that is already 8-bit grey are returned unchanged.
    if (!image || image->pixelFormat() == kelp::image::PixelFormatBS) {
        return image;
    }
    const int32_t w = image->width;
    const int32_t h = image->height;
    std::shared_ptr<ImageBS> grey = kelp::image::newImageBS(w, h);
    if (!grey) {
        return nullptr;
    }
    const Image* source = image.get();
    std::unique_ptr<ImageBRGB> flattened;
    const int32_t format = image->pixelFormat();
    // Only BRGB, BARGB and indexed bitmaps are read in place; any other image is first drawn over
    // black at its origin offset.
    if (!image->isBitmap() || (format != kelp::image::PixelFormatBRGB &&
                               format != kelp::image::PixelFormatBARGB &&
                               format != kelp::image::PixelFormatBI)) {
        // Span-coded and other images: drawn over black first.
        flattened = kelp::image::newImageBRGB(w, h, 1, false);
        if (!flattened) {
            return nullptr;
        }
        kelp::image::drawImage(flattened.get(), image.get(), 0, 0, -image->originX,
                               -image->originY, w, h);
        source = flattened.get();
    }
    const auto* bitmap = static_cast<const ImageBitmap*>(source);
    // Indexed pixels are looked up in the palette; for others the first three bytes of each pixel
    // are taken as blue, green and red.
    const auto* indexed = dynamic_cast<const kelp::image::ImageBI*>(source);
    const int32_t bytes = bitmap->bytesPerPixel();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = bitmap->pixelAddress(0, y);
        uint8_t* d = grey->pixelAddress(0, y);
        for (int32_t x = 0; x < w; ++x, s += bytes) {
            if (indexed != nullptr) {
                const kelp::image::Argb c = indexed->palette[s[0]];
                d[x] = greyOf(kelp::image::argbBlue(c), kelp::image::argbGreen(c),
                              kelp::image::argbRed(c));
            } else {
                d[x] = greyOf(s[0], s[1], s[2]);
            }
        }
    }
    return grey;
}

} // namespace

ImageEffector::ImageEffector(int32_t screenWidth, int32_t screenHeight)
    : old_(makeWorkImage(screenWidth, screenHeight)),
      new_(makeWorkImage(screenWidth, screenHeight)),
      output_(makeWorkImage(screenWidth, screenHeight)) {}

ImageEffector::~ImageEffector() {
    // Cancels a scheduled tick so the timer cannot run a destroyed effector.
    kelp::core::TimerTask::cancel(this);
}

void ImageEffector::setNoiseState(uint32_t state) {
    gNoiseState = state;
}

uint32_t ImageEffector::nextNoise() {
    // A linear congruential step modulo 2^32 through unsigned wrap-around; bits 16-30 are
    // returned, from 0 to 32767.
    gNoiseState = gNoiseState * 214013u + 2531011u;
    return (gNoiseState >> 16) & 0x7FFFu;
}

int32_t ImageEffector::stepCount(int32_t type, int32_t w, int32_t h) {
    // A positive count is the number of frames, 0 means the effect ends at once, and -1 means it
    // is timed by its duration.
    switch (type) {
    case 1: case 2: case 3: case 101: case 102: case 103:
        return 15;
    case 5: case 105:
        // Width 640 gives 319 column steps; widths below 3 give none.
        return w >= 3 ? w / 2 - 1 : 0;
    case 6: case 106:
        return h >= 3 ? h / 2 - 1 : 0;
    case 9: case 109:
        return 64;
    case 33: case 34: case 133: case 134:
        // Width 640 gives 640 / 16 + 15 = 55 steps, enough for the last of 16 staggered lines to
        // reach the far edge.
        return std::max(w, 0) / 16 + 15;
    case 35: case 36: case 135: case 136:
        return std::max(h, 0) / 16 + 15;
    case 200: case 201:
        return 2;
    case 202:
        return 6;
    case 203: case 300:
        return -1;
    default:
        break;
    }
    // These types redraw from elapsed time instead of counting frames.
    if (type == 4 || type == 8 || (type >= 10 && type <= 32) || type == 104 || type == 108 ||
        (type >= 110 && type <= 132)) {
        return -1;
    }
    return 0;
}

bool ImageEffector::setTarget(kelp::imagecompo::Component* component) {
    kelp::imagecompo::Component* current = target_.get();
    // Another holder blocks the claim; the same component may claim again, which only notifies the
    // listeners again.
    if (current != nullptr && current != component) {
        return false;
    }
    if (current == nullptr) {
        target_ = kelp::imagecompo::ComponentHandle<kelp::imagecompo::Component>(component);
    }
    for (size_t i = 0; i < listeners_.size(); ++i) {
        std::shared_ptr<Listener> listener = listeners_[i];
        listener->onTargetSet();
    }
    return true;
}

bool ImageEffector::captureTarget(int32_t mode) {
    kelp::imagecompo::Component* target = target_.get();
    if (target == nullptr) {
        return false;
    }
    // While this is set, drawOverlay returns false, so the target paints its real layers into the
    // capture instead of the output frame.
    capturing_ = true;
    if (suspended_) {
        // A suspended target's children are shown for the capture and hidden again afterwards.
        target->setChildrenVisible(savedChildrenVisible_);
    }
    for (size_t i = 0; i < listeners_.size(); ++i) {
        std::shared_ptr<Listener> listener = listeners_[i];
        if (mode == kCaptureOld) {
            listener->onBeforeCaptureOld();
        } else {
            listener->onBeforeCaptureNew();
        }
    }
    const std::shared_ptr<ImageBRGB>& image = mode == kCaptureOld ? old_ : new_;
    image->originX = 0;
    image->originY = 0;
    resetClip(*image);
    // Parts the target does not paint read as black.
    kelp::image::fillRect(image.get(), 0, 0, image->width, image->height, kOpaqueBlack);
    {
        // The canvas depth is carried from one capture to the next through captureDepth_.
        kelp::screen2d::Canvas canvas(image, captureDepth_);
        canvas.depthCleared = false;
        target->paintVisible(canvas);
        captureDepth_ = canvas.depth;
    }
    image->originX = 0;
    image->originY = 0;
    resetClip(*image);
    // The target may be gone after painting (a component destroyed by an override).
    target = target_.get();
    if (suspended_ && target != nullptr) {
        target->setChildrenVisible(false);
    }
    (mode == kCaptureOld ? oldCaptured_ : newCaptured_) = true;
    capturing_ = false;
    return true;
}

void ImageEffector::resetWorkImage() {
    // Without an old capture the output keeps whatever frame it last held.
    if (!oldCaptured_) {
        return;
    }
    output_->originX = 0;
    output_->originY = 0;
    resetClip(*output_);
    kelp::image::drawImage(output_.get(), old_.get(), 0, 0, 0, 0, old_->width, old_->height);
}

void ImageEffector::suspendTarget() {
    kelp::imagecompo::Component* target = target_.get();
    // A second call while suspended is ignored, so the saved flags are never overwritten by the
    // hidden state.
    if (target == nullptr || suspended_) {
        return;
    }
    savedOpaque_ = target->isOpaque();
    savedChildrenVisible_ = target->childrenVisible();
    target->setOpaque(true);
    target->setChildrenVisible(false);
    suspended_ = true;
    target->repaint();
}

void ImageEffector::setRuleImage(std::shared_ptr<const Image> image, int32_t softness) {
    ruleImage_ = greyRule(std::move(image));
    // If the mask cannot be allocated the rule is dropped as well, and a rule transition then
    // shows only the old picture until it ends.
    mask_.reset();
    if (ruleImage_) {
        mask_ = kelp::image::newImageBS(ruleImage_->width, ruleImage_->height);
        if (!mask_) {
            ruleImage_.reset();
        }
    }
    softness_ = softness;
}

void ImageEffector::start(int32_t duration, int32_t type) {
    // Only an idle effector starts; a running or paused effect must be finished first.
    if (state_ != kIdle) {
        return;
    }
    // No time forces type 0, which stepCount makes an instant effect.
    if (duration <= 0) {
        duration = 0;
        type = 0;
    }
    kelp::imagecompo::Component* target = target_.get();
    const int32_t w = target != nullptr ? target->bounds().width : 0;
    const int32_t h = target != nullptr ? target->bounds().height : 0;
    const int32_t steps = stepCount(type, w, h);
    int32_t total = 0;
    // Type 1 over 600 ms gives 15 steps at 40 ms each; a timed type ticks every 4 ms until elapsed
    // reaches the duration.
    if (steps < 0) {
        stepMode_ = false;
        total = duration;
        interval_ = kTimedInterval;
    } else if (steps == 0) {
        stepMode_ = true;
        total = 0;
        interval_ = kInstantInterval;
    } else {
        stepMode_ = true;
        total = steps;
        interval_ = duration / steps;
    }
    // The frame state is set up only when there is a target and both pictures were captured.
    if (target != nullptr && oldCaptured_ && newCaptured_) {
        prepared_ = true;
        type_ = type;
        progress_ = 0;
        previousProgress_ = 0;
        width_ = std::max(w, 0);
        height_ = std::max(h, 0);
        directDraw_ = false;
        total_ = total;
    }
    state_ = kRunning;
    elapsed_ = 0;
    // The first step at 0 reports the end when there is nothing to draw. This happens when the
    // effect is unprepared, the target is gone or the total is 0; finish then runs, with its
    // callback, before start returns.
    if (step(0, false)) {
        finish();
        return;
    }
    const uint32_t interval = uint32_t(std::max(interval_, 0));
    // A short duration can make the step interval 0: 10 ms over 15 steps gives 10 / 15 = 0.
    kelp::core::TimerTask::schedulePeriodic(this, interval, interval);
}

void ImageEffector::run() {
    if (state_ != kRunning) {
        return;
    }
    // Elapsed time saturates instead of wrapping.
    elapsed_ = clampInt(int64_t(elapsed_) + interval_);
    bool ended = false;
    if (stepMode_) {
        ended = step(0, true);
    } else {
        const uint64_t late = getFiredNow() - getFiredDue();
        // A tick fired at least one interval late, compared after scaling interval_ by 1,000,000,
        // draws nothing. Elapsed time has still advanced, so the next drawn frame catches up.
        if (getFiredNow() >= getFiredDue() && late >= uint64_t(interval_) * 1'000'000u) {
            return; // a whole interval late: this tick draws nothing
        }
        ended = step(elapsed_, false);
    }
    if (ended) {
        finish();
    }
}

// Returns true when the effect is over; next advances one frame, otherwise progress jumps to the
// requested elapsed time.
bool ImageEffector::step(int32_t requested, bool next) {
    if (!prepared_) {
        return true;
    }
    if (target_.get() == nullptr) {
        complete();
        return true;
    }
    output_->setClipRect(Rect::makeIntersection(Rect{0, 0, width_, height_},
                                                Rect{0, 0, output_->width, output_->height}));
    // The last drawn progress is kept for the types that add only the slice between two frames.
    previousProgress_ = progress_;
    if (next) {
        requested = clampInt(int64_t(progress_) + 1);
    }
    // With total 1000 ms, an elapsed time of 1000 or more completes the effect.
    if (requested >= total_) {
        complete();
        return true;
    }
    progress_ = requested;
    drawFrame();
    return false;
}

void ImageEffector::complete() {
    if (!prepared_) {
        return;
    }
    // Completion frees the rule, restores the target, clears both captures and leaves the whole
    // new picture in the output, clipped to the target's size.
    mask_.reset();
    ruleImage_.reset();
    output_->setClipRect(Rect{0, 0, std::min(width_, output_->width),
                              std::min(height_, output_->height)});
    restoreTargetFlags();
    oldCaptured_ = false;
    newCaptured_ = false;
    directDraw_ = false;
    prepared_ = false;
    type_ = -1;
    progress_ = 0;
    total_ = 0;
    kelp::image::drawImage(output_.get(), new_.get(), 0, 0, 0, 0, width_, height_);
    if (kelp::imagecompo::Component* target = target_.get()) {
        target->repaintRect(target->bounds());
    }
}

void ImageEffector::restoreTargetFlags() {
    // Restores only once; a second call finds suspended_ cleared.
    if (!suspended_) {
        return;
    }
    if (kelp::imagecompo::Component* target = target_.get()) {
        target->setOpaque(savedOpaque_);
        target->setChildrenVisible(savedChildrenVisible_);
    }
    suspended_ = false;
}

void ImageEffector::releaseTarget() {
    target_.reset();
    for (size_t i = 0; i < listeners_.size(); ++i) {
        std::shared_ptr<Listener> listener = listeners_[i];
        listener->onTargetReleased();
    }
}

void ImageEffector::finish() {
    if (state_ == kIdle) {
        return;
    }
    // The timer is cancelled first, so no tick runs on the state that complete clears.
    kelp::core::TimerTask::cancel(this);
    complete();
    restoreTargetFlags();
    releaseTarget();
    state_ = kIdle;
    if (completion_) {
        // The callback is moved out and cleared before it runs, so a callback that sets a new one
        // keeps it.
        std::function<void()> callback = std::move(completion_);
        completion_ = nullptr;
        callback();
    }
}

void ImageEffector::pause() {
    if (state_ != kRunning) {
        return;
    }
    // Progress and elapsed time are kept, so resume continues from the same frame.
    state_ = kPaused;
    kelp::core::TimerTask::cancel(this);
}

void ImageEffector::resume() {
    if (state_ != kPaused) {
        return;
    }
    state_ = kRunning;
    const uint32_t interval = uint32_t(std::max(interval_, 0));
    // Rescheduled with the same interval that start chose.
    kelp::core::TimerTask::schedulePeriodic(this, interval, interval);
}

void ImageEffector::detachTarget() {
    // A handle whose component is gone is only reset, and the suspension is forgotten without
    // restoring anything.
    if (target_.get() == nullptr) {
        target_.reset();
        suspended_ = false;
        return;
    }
    restoreTargetFlags();
    releaseTarget();
}

// The old picture becomes opaque black without painting the target.
void ImageEffector::captureBlackOld() {
    old_->originX = 0;
    old_->originY = 0;
    resetClip(*old_);
    kelp::image::fillRect(old_.get(), 0, 0, old_->width, old_->height, kOpaqueBlack);
    oldCaptured_ = true;
}

void ImageEffector::setCompletionCallback(std::function<void()> callback) {
    completion_ = std::move(callback);
}

void ImageEffector::addListener(std::shared_ptr<Listener> listener) {
    // Null and duplicate listeners are ignored.
    if (!listener ||
        std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
        return;
    }
    listeners_.push_back(std::move(listener));
}

bool ImageEffector::drawOverlay(ImageBitmap* canvasImage) {
    // Returns false while capturing or without a target, and true otherwise, even when it has
    // nothing to draw.
    if (capturing_ || target_.get() == nullptr) {
        return false;
    }
    if (canvasImage == nullptr) {
        return true;
    }
    // Direct types compose the frame into the canvas; other suspended frames copy the output.
    if (directDraw_) {
        drawDirect(canvasImage);
    } else if (suspended_) {
        kelp::image::drawImage(canvasImage, output_.get(), 0, 0, 0, 0, output_->width,
                               output_->height);
    }
    return true;
}

// ---- Frames ----------------------------------------------------------------------------------

int32_t ImageEffector::scaled(int64_t a, int64_t b) const {
    // Computes a * b / total_ in 64 bits; with 15 steps, width 640 at step 5 gives 213, and a
    // total of 0 or less gives 0.
    if (total_ <= 0) {
        return 0;
    }
    return clampInt(a * b / total_);
}

void ImageEffector::repaintTarget(const Rect& rect) {
    if (rect.isEmpty()) {
        return;
    }
    if (kelp::imagecompo::Component* target = target_.get()) {
        target->repaintRect(rect);
    }
}

void ImageEffector::repaintAll() {
    repaintTarget(Rect{0, 0, width_, height_});
}

void ImageEffector::blackOut() {
    kelp::image::fillRect(output_.get(), 0, 0, width_, height_, kOpaqueBlack);
}

void ImageEffector::copyNew(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy,
                            bool repaint) {
    // Empty rectangles are skipped; the repaint flag lets a frame repaint one larger rectangle
    // instead of each piece.
    if (w <= 0 || h <= 0) {
        return;
    }
    kelp::image::drawImage(output_.get(), new_.get(), dx, dy, sx, sy, w, h);
    if (repaint) {
        repaintTarget(Rect{dx, dy, w, h});
    }
}

void ImageEffector::copyOld(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx,
                            int32_t dy) {
    // Never repaints; the callers that use it repaint the whole area themselves.
    if (w <= 0 || h <= 0) {
        return;
    }
    kelp::image::drawImage(output_.get(), old_.get(), dx, dy, sx, sy, w, h);
}

void ImageEffector::drawSpiralBlock(int32_t p) {
    const int32_t W = width_;
    const int32_t H = height_;
    // Progress past the 64 blocks copies the whole picture.
    if (p > 63) {
        copyNew(0, 0, W, H, 0, 0);
        return;
    }
    int32_t ring = 0;
    int32_t k = p;
    // The 8 by 8 block grid is walked in rings of 28, 20, 12 and 4 blocks, starting at 0, 28, 48
    // and 60.
    if (p >= 60) {
        ring = 3;
        k = p - 60;
    } else if (p >= 48) {
        ring = 2;
        k = p - 48;
    } else if (p >= 28) {
        ring = 1;
        k = p - 28;
    }
    const int32_t n = 7 - 2 * ring;
    const int32_t side = k / n;
    const int32_t m = k % n;
    int32_t i = 0;
    int32_t j = 0;
    // Each ring side of n blocks runs right along the top, down the right, left along the bottom
    // and up the left. For p = 30 this gives ring 1, k = 2, n = 5, side 0, so the block is column
    // 3, row 1.
    switch (side) {
    case 0:
        i = ring + m;
        j = ring;
        break;
    case 1:
        i = ring + n;
        j = ring + m;
        break;
    case 2:
        i = ring + n - m;
        j = ring + n;
        break;
    default:
        i = ring;
        j = ring + n - m;
        break;
    }
    // Block edges are taken as i * W / 8, so the blocks cover the width even when 8 does not
    // divide it.
    const int32_t x0 = int32_t(int64_t(i) * W / 8);
    const int32_t x1 = int32_t(int64_t(i + 1) * W / 8);
    const int32_t y0 = int32_t(int64_t(j) * H / 8);
    const int32_t y1 = int32_t(int64_t(j + 1) * H / 8);
    copyNew(x0, y0, x1 - x0, y1 - y0, x0, y0);
}

void ImageEffector::drawDissolveRows(const ImageBRGB& source, int32_t amplitude, int32_t opacity,
                                     bool wave, double phase) {
    const int32_t W = width_;
    for (int32_t y = 0; y < height_; ++y) {
        int32_t f = 0;
        if (wave) {
            // The wave advances its phase by a fixed amount for each row.
            f = kelp::image::truncToInt32(std::sin(phase) * amplitude);
            phase += 0.02617993877916667;
        } else {
            // The random shift runs from -amplitude / 2 to amplitude - amplitude / 2 - 1;
            // amplitude 10 gives -5 to 4.
            f = int32_t(int64_t(nextNoise()) % amplitude - amplitude / 2);
        }
        // A negative shift moves the row left by reading the source from -f; a positive shift
        // moves it right.
        if (f < 0) {
            kelp::image::drawImageOpacity(output_.get(), &source, 0, y, -f, y,
                                          clampInt(int64_t(W) + f), 1, opacity);
        } else {
            kelp::image::drawImageOpacity(output_.get(), &source, f, y, 0, y,
                                          clampInt(int64_t(W) - f), 1, opacity);
        }
    }
}

void ImageEffector::updateRuleMask() {
    if (!ruleImage_ || !mask_ || ruleImage_->pixelFormat() != kelp::image::PixelFormatBS) {
        return;
    }
    const int64_t s = softness_;
    // The threshold b grows from 0 to softness + 255 over the effect. With softness 64 at half of
    // the total, b = 159 and the ramp runs from 95 to 159.
    const int32_t b = clampInt((s + 255) * progress_ / std::max(total_, 1));
    const std::array<uint8_t, 256> table =
        imagefilter::rampTable(0, 255, clampInt(int64_t(b) - s), b);
    const auto* rule = static_cast<const ImageBS*>(ruleImage_.get());
    // Only the overlap of the rule and mask sizes is written.
    const int32_t w = std::min(rule->width, mask_->width);
    const int32_t h = std::min(rule->height, mask_->height);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = rule->pixelAddress(0, y);
        uint8_t* dst = mask_->pixelAddress(0, y);
        for (int32_t x = 0; x < w; ++x) {
            dst[x] = table[src[x]];
        }
    }
}

// Step types add only what is new in this frame onto the output, which builds up from frame to
// frame, and complete copies the whole new picture at the end. Direct types set directDraw_ and
// leave the drawing to paint time.
void ImageEffector::drawFrame() {
    const int32_t W = width_;
    const int32_t H = height_;
    const int32_t p = progress_;
    const int32_t q = previousProgress_;
    const int32_t T = total_;
    ImageBRGB* out = output_.get();
    switch (type_) {
    case 1:
    case 101:
        if (p >= 0 && p < int32_t(kDitherPatterns.size())) {
            kelp::image::drawImagePattern(out, new_.get(), 1, 0, 1, 0, W - 1, H,
                                          kDitherPatterns[size_t(p)]);
        }
        repaintAll();
        break;
    case 2:
    case 102:
        // Each step copies the p-th column of every 16-column band.
        for (int64_t x = p; x < W; x += 16) {
            copyNew(int32_t(x), 0, 1, H, int32_t(x), 0);
        }
        break;
    case 3:
    case 103:
        for (int64_t y = p; y < H; y += 16) {
            copyNew(0, int32_t(y), W, 1, 0, int32_t(y));
        }
        break;
    case 4:
    case 104:
    case 29:
    case 30:
    case 31:
    case 32:
        directDraw_ = true;
        repaintAll();
        break;
    case 5:
    case 105: {
        // With W = 8 the three steps copy columns 0 and 7, then 2 and 5, then 4 and 3; an odd
        // width also copies its last column at step 0.
        const int32_t w2 = (W % 2 != 0) ? W - 1 : W;
        if (W % 2 != 0 && p == 0) {
            copyNew(W - 1, 0, 1, H, W - 1, 0);
        }
        copyNew(2 * p, 0, 1, H, 2 * p, 0);
        copyNew(w2 - 2 * p - 1, 0, 1, H, w2 - 2 * p - 1, 0);
        break;
    }
    case 6:
    case 106: {
        const int32_t h2 = (H % 2 != 0) ? H - 1 : H;
        if (H % 2 != 0 && p == 0) {
            copyNew(0, H - 1, W, 1, 0, H - 1);
        }
        copyNew(0, 2 * p, W, 1, 0, 2 * p);
        copyNew(0, h2 - 2 * p - 1, W, 1, 0, h2 - 2 * p - 1);
        break;
    }
    case 8: {
        // Even rows take the right part of the new picture and place it at the left edge; odd rows
        // take the left part and place it at the right edge. The two strips of width a are then
        // repainted.
        const int32_t a = scaled(p, W);
        for (int32_t y = 0; y < H; ++y) {
            if (y % 2 == 0) {
                copyNew(W - a, y, a, 1, 0, y, false);
            } else {
                copyNew(0, y, a, 1, W - a, y, false);
            }
        }
        repaintTarget(Rect{0, 0, a, H});
        repaintTarget(Rect{W - a, 0, a, H});
        break;
    }
    case 9:
    case 109:
        drawSpiralBlock(p);
        break;
    case 10:
    case 11:
    case 12:
    case 13: {
        // The u by v rectangle grows from nothing to the full area; the four types differ in which
        // rectangle is stretched and where it is placed.
        const int32_t u = scaled(p, W);
        const int32_t v = scaled(p, H);
        if (type_ == 10) {
            kelp::image::drawImageStretch(out, new_.get(), (W - u) / 2, (H - v) / 2, u, v, 0, 0, W,
                                          H, 255);
        } else if (type_ == 11) {
            kelp::image::drawImageStretch(out, new_.get(), 0, 0, W, H, (W - u) / 2, (H - v) / 2, u,
                                          v, 255);
        } else if (type_ == 12) {
            kelp::image::drawImageStretch(out, new_.get(), 0, 0, u, v, 0, 0, W, H, 255);
        } else {
            kelp::image::drawImageStretch(out, new_.get(), 0, 0, W, H, 0, 0, u, v, 255);
        }
        repaintAll();
        break;
    }
    case 14: {
        // Type 14 takes the right part of width b of the new picture and draws it at the left
        // edge; type 15 mirrors this.
        const int32_t b = scaled(W, p);
        copyNew(W - b, 0, b, H, 0, 0);
        break;
    }
    case 15: {
        const int32_t b = scaled(W, p);
        copyNew(0, 0, b, H, W - b, 0);
        break;
    }
    case 16: {
        const int32_t b = scaled(H, p);
        copyNew(0, H - b, W, b, 0, 0);
        break;
    }
    case 17: {
        const int32_t b = scaled(H, p);
        copyNew(0, 0, W, b, 0, H - b);
        break;
    }
    case 18: {
        // The centre of width 2a is split, and its two halves are drawn at the left and right
        // edges.
        const int32_t a = scaled(W, p) / 2;
        copyNew(W / 2 - a, 0, a, H, 0, 0);
        copyNew(W / 2, 0, a, H, W - a, 0);
        break;
    }
    case 19: {
        const int32_t a = scaled(H, p) / 2;
        copyNew(0, H / 2 - a, W, a, 0, 0);
        copyNew(0, H / 2, W, a, 0, H - a);
        break;
    }
    case 20: {
        const int32_t a = scaled(W, p) / 2;
        const int32_t e = scaled(H, p) / 2;
        copyNew(W / 2 - a, H / 2 - e, a, e, 0, 0);
        copyNew(W / 2 - a, H / 2, a, e, 0, H - e);
        copyNew(W / 2, H / 2 - e, a, e, W - a, 0);
        copyNew(W / 2, H / 2, a, e, W - a, H - e);
        break;
    }
    case 21: {
        // Amplitude falls as W times ((T - p) / T) squared: W 640, T 1000 and p 500 give 640 * 500
        // / 1000 * 500 / 1000 = 160.
        const int64_t r = int64_t(T) - p;
        const int64_t amplitude = T > 0 ? (int64_t(W) * r / T) * r / T : 0;
        // A zero amplitude skips the frame, which also keeps the random shift's modulo from a zero
        // divisor.
        if (amplitude <= 0) {
            break;
        }
        copyOld(0, 0, W, H, 0, 0);
        repaintAll();
        // With p = 500 of 1000, e = 255 - 127 = 128 and the opacity is 255 - 16384 / 255 = 191,
        // rising ever faster toward 255.
        const int32_t e = 255 - scaled(p, 255);
        const int32_t o = 255 - e * e / 255;
        drawDissolveRows(*new_, clampInt(amplitude), o, false, 0.0);
        break;
    }
    case 22: {
        // The wave needs no modulo, so a zero amplitude just draws the rows unshifted.
        const int32_t amplitude = scaled(W, int64_t(T) - p) / 2;
        copyOld(0, 0, W, H, 0, 0);
        repaintAll();
        const int32_t e = 255 - scaled(p, 255);
        const int32_t o = 255 - e * e / 255;
        drawDissolveRows(*new_, amplitude, o, true, p * 12.566370614 / 2000);
        break;
    }
    case 23:
    case 123: {
        // Strips grow in from all four edges: v rows at the top and bottom, and u columns at each
        // side between them.
        const int32_t v = scaled(p, H) / 2;
        const int32_t u = scaled(p, W) / 2;
        copyNew(0, 0, W, v, 0, 0);
        copyNew(0, H - v, W, v, 0, H - v);
        copyNew(0, v, u, H - 2 * v, 0, v);
        copyNew(W - u, v, u, H - 2 * v, W - u, v);
        break;
    }
    case 24:
    case 124: {
        // A centred rectangle grows until it reaches the full size.
        const int32_t u = scaled(W, p);
        const int32_t v = scaled(p, H);
        copyNew((W - u) / 2, (H - v) / 2, u, v, (W - u) / 2, (H - v) / 2);
        break;
    }
    case 25:
    case 125: {
        // Only the strip between the last drawn progress and this one is copied, so a tick skipped
        // in timed mode is covered by the next.
        const int32_t x0 = scaled(W, q);
        const int32_t x1 = scaled(W, p);
        copyNew(x0, 0, x1 - x0, H, x0, 0);
        break;
    }
    case 26:
    case 126: {
        const int32_t x0 = W - scaled(W, p);
        const int32_t x1 = W - scaled(W, q);
        copyNew(x0, 0, x1 - x0, H, x0, 0);
        break;
    }
    case 27:
    case 127: {
        const int32_t y0 = scaled(H, q);
        const int32_t y1 = scaled(H, p);
        copyNew(0, y0, W, y1 - y0, 0, y0);
        break;
    }
    case 28:
    case 128: {
        const int32_t y0 = H - scaled(H, p);
        const int32_t y1 = H - scaled(H, q);
        copyNew(0, y0, W, y1 - y0, 0, y0);
        break;
    }
    case 33:
    case 133:
        for (int64_t k = 0; k < 16; ++k) {
            // Sixteen staggered columns move at once, at 16p - 15k; p = 2 draws x = 32, 17 and 2,
            // while the others lie off the left edge.
            const int64_t x = 16 * int64_t(p) - 15 * k;
            if (x >= 0 && x < W) {
                copyNew(int32_t(x), 0, 1, H, int32_t(x), 0);
            }
        }
        break;
    case 34:
    case 134:
        for (int64_t k = 0; k < 16; ++k) {
            // The same staggered columns, mirrored from the right edge.
            const int64_t x = int64_t(W) - 16 * int64_t(p) - 1 + 15 * k;
            if (x >= 0 && x < W) {
                copyNew(int32_t(x), 0, 1, H, int32_t(x), 0);
            }
        }
        break;
    case 35:
    case 135:
        for (int64_t k = 0; k < 16; ++k) {
            const int64_t y = 16 * int64_t(p) - 15 * k;
            if (y >= 0 && y < H) {
                copyNew(0, int32_t(y), W, 1, 0, int32_t(y));
            }
        }
        break;
    case 36:
    case 136:
        for (int64_t k = 0; k < 16; ++k) {
            const int64_t y = int64_t(H) - 16 * int64_t(p) - 1 + 15 * k;
            if (y >= 0 && y < H) {
                copyNew(0, int32_t(y), W, 1, 0, int32_t(y));
            }
        }
        break;
    case 108: {
        // The 1xx forms here black out the frame and draw the old picture leaving; every frame is
        // redrawn in full.
        blackOut();
        repaintAll();
        const int32_t a = scaled(W, int64_t(T) - p);
        for (int32_t y = 0; y < H; ++y) {
            if (y % 2 == 0) {
                copyOld(W - a, y, a, 1, 0, y);
            } else {
                copyOld(0, y, a, 1, W - a, y);
            }
        }
        break;
    }
    case 110:
    case 111:
    case 112:
    case 113: {
        blackOut();
        repaintAll();
        // d and a shrink from the full size to 0 as p rises.
        const int32_t d = scaled(W, int64_t(T) - p);
        const int32_t a = scaled(int64_t(T) - p, H);
        if (type_ == 110) {
            kelp::image::drawImageStretch(out, old_.get(), 0, 0, W, H, (W - d) / 2, (H - a) / 2, d,
                                          a, 255);
        } else if (type_ == 111) {
            kelp::image::drawImageStretch(out, old_.get(), (W - d) / 2, (H - a) / 2, d, a, 0, 0, W,
                                          H, 255);
        } else if (type_ == 112) {
            kelp::image::drawImageStretch(out, old_.get(), 0, 0, W, H, 0, 0, d, a, 255);
        } else {
            kelp::image::drawImageStretch(out, old_.get(), 0, 0, d, a, 0, 0, W, H, 255);
        }
        break;
    }
    case 114:
    case 129: {
        blackOut();
        repaintAll();
        const int32_t a = scaled(W, int64_t(T) - p);
        copyOld(0, 0, a, H, W - a, 0);
        break;
    }
    case 115:
    case 130: {
        blackOut();
        repaintAll();
        const int32_t a = scaled(W, int64_t(T) - p);
        copyOld(W - a, 0, a, H, 0, 0);
        break;
    }
    case 116:
    case 131: {
        blackOut();
        repaintAll();
        const int32_t a = scaled(H, int64_t(T) - p);
        copyOld(0, 0, W, a, 0, H - a);
        break;
    }
    case 117:
    case 132: {
        blackOut();
        repaintAll();
        const int32_t a = scaled(H, int64_t(T) - p);
        copyOld(0, H - a, W, a, 0, 0);
        break;
    }
    case 118: {
        blackOut();
        repaintAll();
        const int32_t a = scaled(W, int64_t(T) - p) / 2;
        copyOld(W / 2 - a, 0, a, H, 0, 0);
        copyOld(W / 2, 0, a, H, W - a, 0);
        break;
    }
    case 119: {
        blackOut();
        repaintAll();
        const int32_t a = scaled(H, int64_t(T) - p) / 2;
        copyOld(0, H / 2 - a, W, a, 0, 0);
        copyOld(0, H / 2, W, a, 0, H - a);
        break;
    }
    case 120: {
        blackOut();
        repaintAll();
        const int32_t d = scaled(W, int64_t(T) - p) / 2;
        const int32_t g = scaled(int64_t(T) - p, H) / 2;
        copyOld(W / 2 - d, H / 2 - g, d, g, 0, 0);
        copyOld(W / 2 - d, H / 2, d, g, 0, H - g);
        copyOld(W / 2, H / 2 - g, d, g, W - d, 0);
        copyOld(W / 2, H / 2, d, g, W - d, H - g);
        break;
    }
    case 121: {
        // The random shift grows while the opacity of the old picture falls.
        const int32_t amplitude = scaled(W, p);
        if (amplitude <= 0) {
            break;
        }
        blackOut();
        repaintAll();
        drawDissolveRows(*old_, amplitude, 255 - scaled(p, 255), false, 0.0);
        break;
    }
    case 122: {
        const int32_t amplitude = scaled(W, p) / 2;
        blackOut();
        repaintAll();
        drawDissolveRows(*old_, amplitude, 255 - scaled(p, 255), true,
                         p * 12.566370614 / 2000);
        break;
    }
    case 200:
    case 201: {
        // Two steps: step 0 shifts the new picture by -16 and step 1 by +16, filling the uncovered
        // 16-pixel band with black. Type 200 moves it vertically and 201 horizontally.
        const int32_t offset = p == 0 ? -16 : 16;
        if (type_ == 200) {
            copyNew(0, 0, W, H, 0, offset, false);
            const int32_t y0 = offset < 0 ? H - 16 : 0;
            kelp::image::fillRect(out, 0, y0, W, 16, kOpaqueBlack);
        } else {
            copyNew(0, 0, W, H, offset, 0, false);
            const int32_t x0 = offset < 0 ? W - 16 : 0;
            kelp::image::fillRect(out, x0, 0, 16, H, kOpaqueBlack);
        }
        repaintAll();
        break;
    }
    case 202: {
        blackOut();
        // Progress is clamped to the six table entries.
        const auto [dx, dy] = kShakeOffsets[size_t(std::clamp(p, 0, 5))];
        copyNew(0, 0, W, H, dx, dy, false);
        repaintAll();
        break;
    }
    case 203: {
        // The shift rises from 0 to 12 at half time and falls back to 0; even rows move right and
        // odd rows move left.
        const int32_t a = T > 0 ? kelp::image::truncToInt32(
                                      std::sin(p * 3.1415926535 / T) * 12.0)
                                : 0;
        for (int32_t y = 0; y < H; ++y) {
            copyNew(0, y, W - a, 1, y % 2 == 0 ? a : -a, y, false);
        }
        repaintAll();
        break;
    }
    case kRuleTransition:
        // The mask follows the progress each tick, while the frame itself is composed at paint
        // time.
        updateRuleMask();
        directDraw_ = true;
        repaintAll();
        break;
    default:
        break;
    }
}

void ImageEffector::drawDirect(ImageBitmap* canvasImage) {
    const int32_t W = width_;
    const int32_t H = height_;
    const int32_t p = progress_;
    switch (type_) {
    case 4:
    case 104:
        // The cross-fade weight runs from 0 to 255 with the progress.
        kelp::image::drawImageCrossFade(canvasImage, old_.get(), new_.get(), 0, 0, 0, 0, 0, 0, W,
                                        H, scaled(p, 255));
        break;
    case 29: {
        // Type 29 pushes the old picture right by u while the new one follows from the left; types
        // 30, 31 and 32 push left, down and up.
        const int32_t u = scaled(W, p);
        kelp::image::drawImage(canvasImage, old_.get(), u, 0, 0, 0, W, H);
        kelp::image::drawImage(canvasImage, new_.get(), u - W, 0, 0, 0, W, H);
        break;
    }
    case 30: {
        const int32_t b = scaled(W, p);
        kelp::image::drawImage(canvasImage, old_.get(), -b, 0, 0, 0, W, H);
        kelp::image::drawImage(canvasImage, new_.get(), W - b, 0, 0, 0, W, H);
        break;
    }
    case 31: {
        const int32_t b = scaled(H, p);
        kelp::image::drawImage(canvasImage, old_.get(), 0, b, 0, 0, W, H);
        kelp::image::drawImage(canvasImage, new_.get(), 0, b - H, 0, 0, W, H);
        break;
    }
    case 32: {
        const int32_t b = scaled(H, p);
        kelp::image::drawImage(canvasImage, old_.get(), 0, -b, 0, 0, W, H);
        kelp::image::drawImage(canvasImage, new_.get(), 0, H - b, 0, 0, W, H);
        break;
    }
    case kRuleTransition: {
        // Without a mask the old picture stays until the end.
        if (!mask_) {
            kelp::image::drawImage(canvasImage, old_.get(), 0, 0, 0, 0, W, H);
            break;
        }
        if (mask_->width < W || mask_->height < H) {
            // Outside the rule the old picture stays until the end.
            kelp::image::drawImage(canvasImage, old_.get(), 0, 0, 0, 0, W, H);
        }
        // At a zero origin the canvas positions match the mask's positions. Otherwise a clip of
        // {110, 60, 50, 50} with origin (100, 50) gives the area {10, 10, 50, 50}, limited to the
        // target's size.
        if (canvasImage->originX == 0 && canvasImage->originY == 0) {
            kelp::image::drawImageThroughMask(canvasImage, old_.get(), new_.get(), 0, 0, 0, 0, 0,
                                              0, W, H, mask_.get());
        } else {
            // The mask is read at the destination's pixel positions: compose the frame in the
            // output image (at the target's coordinates) and copy the painted part.
            const Rect clip = canvasImage->clipRect();
            const Rect area = Rect::makeIntersection(
                Rect{clip.x - canvasImage->originX, clip.y - canvasImage->originY, clip.width,
                     clip.height},
                Rect{0, 0, std::min(W, output_->width), std::min(H, output_->height)});
            if (area.isEmpty()) {
                break;
            }
            // The output's clip is restored, so later frames keep the clip that step set.
            const Rect savedClip = output_->clipRect();
            output_->setClipRect(area);
            kelp::image::drawImageThroughMask(output_.get(), old_.get(), new_.get(), area.x,
                                              area.y, area.x, area.y, area.x, area.y, area.width,
                                              area.height, mask_.get());
            output_->setClipRect(savedClip);
            kelp::image::drawImage(canvasImage, output_.get(), area.x, area.y, area.x, area.y,
                                   area.width, area.height);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace nov
