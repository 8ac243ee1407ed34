#pragma once

#include "imagemodel/image.h"
#include "platform/frame/timertask.h"
#include "screen/canvas.h"
#include "screen/component.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nov {

// The screen transition engine. It replaces the appearance of one component, its target, by a
// picture that moves step by step from the target's old appearance to its new one:
//
//   setTarget            claims the effector for a component;
//   captureTarget(old)   paints the target as it looks now into the old picture;
//   resetWorkImage       shows that picture in the output image;
//   suspendTarget        hides the target's children: the screen now shows the output image;
//   ... the caller changes the scene ...
//   captureTarget(new)   paints the changed target into the new picture;
//   setRuleImage         (rule transitions only) the grey image that orders the change;
//   start                runs the effect over a duration or a number of steps;
//   finish               (or the last step) shows the new picture, gives the target back,
//                        tells the listeners and calls the completion callback once.
//
// The target paints through drawOverlay while it is claimed. Main thread only.
class ImageEffector : public kelp::core::TimerTask {
public:
    // Told when a target is claimed, before each capture and when the target is let go.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onTargetSet() = 0;
        virtual void onBeforeCaptureOld() = 0;
        virtual void onBeforeCaptureNew() = 0;
        virtual void onTargetReleased() = 0;
    };

    enum State : int32_t { kIdle = 0, kRunning = 1, kPaused = 2 };
    enum CaptureMode : int32_t { kCaptureOld = 1, kCaptureNew = 2 };
    // The effect types with a meaning of their own; every other number is instant.
    static constexpr int32_t kRuleTransition = 300;
    static constexpr int32_t kCrossFade = 4;

    // The three work pictures are made here, once, at the screen's size.
    ImageEffector(int32_t screenWidth, int32_t screenHeight);
    ~ImageEffector() override;
    ImageEffector(const ImageEffector&) = delete;
    ImageEffector& operator=(const ImageEffector&) = delete;

    // Claims the effector for component. True when it was free or already this component's
    // (every listener's onTargetSet is called then); false, changing nothing, when another
    // component holds it.
    bool setTarget(kelp::imagecompo::Component* component);
    // Paints the target into the old picture (kCaptureOld) or the new one (any other mode) and
    // marks that picture captured; false when no target is set.
    bool captureTarget(int32_t mode);
    // Copies the old picture into the output image, when it has been captured.
    void resetWorkImage();
    // Takes over the target's drawing: the target becomes opaque, its children are hidden and
    // the output image shows in their place. Nothing without a target or when already done.
    void suspendTarget();
    // Keeps the rule of a rule transition with the width of its blended band. An image that is
    // not 8-bit is converted to grey first; no image drops the rule.
    void setRuleImage(std::shared_ptr<const kelp::image::Image> image, int32_t softness);
    // Starts the prepared transition of the given type over duration milliseconds. Ignored
    // unless idle. Without a target or without both captures nothing is prepared and the
    // transition ends at once (inside this call).
    void start(int32_t duration, int32_t type);
    // Ends the transition now: the new picture shows, the target is released, the completion
    // callback runs once. Nothing when idle.
    void finish();
    void pause();
    void resume();
    // Called by the target while it paints itself, with the canvas's target image (its origin
    // at the target's (0, 0)). False while a capture runs or without a target; otherwise draws
    // the current direct-drawn frame, or the output image while suspended, and returns true.
    bool drawOverlay(kelp::image::ImageBitmap* canvasImage);

    // Lets the target go without a transition (the graph area's detach): a suspended target
    // gets its flags back and the listeners are told. Captures, state and progress stay.
    void detachTarget();
    // Makes the old picture opaque black and marks it captured (the frozen state of a load).
    void captureBlackOld();

    kelp::imagecompo::Component* getTarget() const { return target_.get(); }
    int32_t getState() const { return state_; }
    int32_t getInterval() const { return interval_; }
    bool isSuspended() const { return suspended_; }
    bool isOldCaptured() const { return oldCaptured_; }
    bool isNewCaptured() const { return newCaptured_; }
    bool isPrepared() const { return prepared_; }
    bool isDirectDraw() const { return directDraw_; }
    int32_t getType() const { return type_; }
    int32_t getProgress() const { return progress_; }
    int32_t getTotal() const { return total_; }
    int32_t getSoftness() const { return softness_; }
    bool hasRuleImage() const { return ruleImage_ != nullptr; }

    // Replaces the completion callback; it is called once at the end of the next finish.
    void setCompletionCallback(std::function<void()> callback);
    // Appends the listener unless it is already registered (and ignores null).
    void addListener(std::shared_ptr<Listener> listener);

    const std::shared_ptr<kelp::image::ImageBRGB>& oldImage() const { return old_; }
    const std::shared_ptr<kelp::image::ImageBRGB>& newImage() const { return new_; }
    const std::shared_ptr<kelp::image::ImageBRGB>& outputImage() const { return output_; }
    const std::shared_ptr<kelp::image::ImageBS>& maskImage() const { return mask_; }

    // The number of steps of a step-counted type for a target of w x h, -1 for a timed type,
    // 0 for an instant one.
    static int32_t stepCount(int32_t type, int32_t w, int32_t h);
    // The generator of the noise dissolves: one value per drawn row, carried over from one
    // transition to the next. Tests set its state.
    static void setNoiseState(uint32_t state);
    static uint32_t nextNoise();

    // The timer-task tick.
    void run() override;

private:
    // One step; true when the transition has ended. next asks for progress + 1.
    bool step(int32_t requested, bool next);
    void complete();
    void restoreTargetFlags();
    void releaseTarget();
    void drawFrame();
    void drawDirect(kelp::image::ImageBitmap* canvasImage);
    void repaintTarget(const Rect& rect);
    void repaintAll();
    void blackOut();
    void copyNew(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy,
                 bool repaint = true);
    void copyOld(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy);
    void drawSpiralBlock(int32_t p);
    void drawDissolveRows(const kelp::image::ImageBRGB& source, int32_t amplitude, int32_t opacity,
                          bool wave, double phase);
    void updateRuleMask();
    int32_t scaled(int64_t a, int64_t b) const; // a * b / total, truncated

    kelp::imagecompo::ComponentHandle<kelp::imagecompo::Component> target_;
    std::shared_ptr<kelp::image::ImageBRGB> old_;
    std::shared_ptr<kelp::image::ImageBRGB> new_;
    std::shared_ptr<kelp::image::ImageBRGB> output_;
    bool suspended_ = false;
    bool oldCaptured_ = false;
    bool newCaptured_ = false;
    bool capturing_ = false;
    bool savedOpaque_ = false;
    bool savedChildrenVisible_ = true;
    bool directDraw_ = false;
    bool prepared_ = false;
    int32_t type_ = -1;
    int32_t total_ = 0;
    int32_t progress_ = 0;
    int32_t previousProgress_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::shared_ptr<const kelp::image::Image> ruleImage_;
    int32_t softness_ = 0;
    std::shared_ptr<kelp::image::ImageBS> mask_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    int32_t state_ = kIdle;
    bool stepMode_ = false;
    int32_t interval_ = 0;
    int32_t elapsed_ = 0;
    std::function<void()> completion_;
    // Kept between captures so that a capture with depth-tested layers allocates only once.
    std::shared_ptr<kelp::screen2d::DepthBuffer> captureDepth_;
};

} // namespace nov
