#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/usercmd.h"
#include "layers/managedlayer.h"
#include "scenario/contextholder.h"
#include "screen/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nov {

class ExecSpeed;
class FrameHider;
class LayerManager;
class PauseState;

// Hears that a hide or show started by a call has completed.
class FrameHiderNotify {
public:
    virtual ~FrameHiderNotify() = default;
    virtual void onFramesHidden(FrameHider& hider) = 0;
    virtual void onFramesShown(FrameHider& hider) = 0;
};

// Counted hiding of the scenario's frame layers (the windows in front of the picture): the
// frames are hidden while the count is positive, so they come back only when every party that
// hid them has shown them again. immediate asks to complete at once (restoring saved state, or
// under fast forward); an implementation may complete inside the call.
class FrameHider {
public:
    virtual ~FrameHider() = default;

    bool isHidden() const { return count_ > 0; }
    std::int32_t hideCount() const { return count_; }
    // Raises the count; from 0 it hides (doHide) and answers true, else false (notify is not
    // called).
    bool hide(FrameHiderNotify* notify, bool immediate);
    // Lowers the count; from 1 it shows (doShow) and answers true, else false. A show at count
    // 0 has no hide to undo: it changes nothing, is logged and answers false.
    bool show(FrameHiderNotify* notify, bool immediate);

    virtual bool addFrame(kelp::imagecompo::Component* component) = 0;
    virtual bool removeFrame(kelp::imagecompo::Component* component) = 0;
    // Completes a hide or show still in progress.
    virtual void finishNow() = 0;

protected:
    virtual void doHide(FrameHiderNotify* notify, bool immediate) = 0;
    virtual void doShow(FrameHiderNotify* notify, bool immediate) = 0;

private:
    std::int32_t count_ = 0;
};

// Hides and shows its frames at once by their visible flags. Frames are held weakly: a
// component that is destroyed leaves the list by itself.
class NovFrameHider : public FrameHider {
public:
    // False for null and for a component already held. Visibility is not touched.
    bool addFrame(kelp::imagecompo::Component* component) override;
    // False for null and for a component not held. Visibility is not touched.
    bool removeFrame(kelp::imagecompo::Component* component) override;
    void finishNow() override {}
    // The live frames in list order.
    std::vector<kelp::imagecompo::Component*> frames() const;

protected:
    void doHide(FrameHiderNotify* notify, bool immediate) override;
    void doShow(FrameHiderNotify* notify, bool immediate) override;

private:
    void dropDead();
    std::vector<kelp::imagecompo::ComponentHandle<kelp::imagecompo::Component>> frames_;
};

// The scenario's frame commands: 80 configures (frames visible, "HideFrames" enabled, frame
// layers added and removed), 81 shows and 82 hides the frames. A command waits until the
// hider has completed. Layers that are deleted leave the frames.
//
// Record (no tag, little-endian): frames-visible byte, "HideFrames"-enabled byte, u32 n and n
// layer ids (i32).
class FrameHiderCmdExecutor : public CodeCmdExecutorImpl<FrameHiderCmdExecutor>,
                              public FrameHiderNotify,
                              public ContextHolder,
                              public ManagedLayerDeleteListener {
public:
    static const CodeCmdEntry<FrameHiderCmdExecutor> kCommandTable[];
    static constexpr std::uint32_t kMaxFrameLayers = 65536;

    FrameHiderCmdExecutor(FrameHider& hider, std::shared_ptr<UserCmd> hideFramesCommand,
                          ExecSpeed* speed, LayerManager* layers);
    ~FrameHiderCmdExecutor() override;
    FrameHiderCmdExecutor(const FrameHiderCmdExecutor&) = delete;
    FrameHiderCmdExecutor& operator=(const FrameHiderCmdExecutor&) = delete;

    void addFrameLayer(std::int32_t id);
    void removeFrameLayer(std::int32_t id, ManagedLayer* layer = nullptr);
    const std::vector<std::int32_t>& frameLayerIds() const { return frameLayerIds_; }
    bool framesVisible() const { return framesVisible_; }
    bool userCmdEnabled() const { return userCmdEnabled_; }
    bool isWaiting() const { return waiting_; }

    // CodeCmdExecutor
    void skipCommand() override;
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    // FrameHiderNotify
    void onFramesHidden(FrameHider& hider) override;
    void onFramesShown(FrameHider& hider) override;
    // ManagedLayerDeleteListener
    void onLayerDeleted(std::int32_t id, ManagedLayer* layer) override;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    void configure();
    void showFrames();
    void hideFrames();
    // Stores the scenario's request and hides or shows; true when the command now waits for
    // the hider.
    bool request(bool visible, bool immediate);
    void applyUserCmdEnabled(bool enabled);
    void endIfHeld();
    bool fastForwarding() const;

    FrameHider& hider_;
    std::shared_ptr<UserCmd> hideFrames_;
    ExecSpeed* speed_;
    LayerManager* layers_;
    bool framesVisible_ = true;
    bool userCmdEnabled_ = true;
    bool waiting_ = false;
    UserCmdDisabler disabler_;
    std::vector<std::int32_t> frameLayerIds_;
};

class ClickCatcher;

// Told when the click catcher closes (the player clicked).
class ClickCatcherListener {
public:
    virtual ~ClickCatcherListener() = default;
    virtual void onClickCatcherClosed(ClickCatcher& catcher) = 0;
};

// The full-screen window that "HideFrames" shows over the game while the frames are hidden:
// it closes on the player's click and may show a hint message.
class ClickCatcher {
public:
    virtual ~ClickCatcher() = default;
    virtual void show() = 0;
    virtual bool hasMessage() const = 0;
    // Starts the hint ("Please click to return...").
    virtual void startMessage() = 0;
};

// Makes the click catcher of "HideFrames" (the in-game windows provide it).
class ClickCatcherFactory {
public:
    virtual ~ClickCatcherFactory() = default;
    virtual std::unique_ptr<ClickCatcher> create(ClickCatcherListener& listener,
                                                 bool messageVisible) = 0;
};

// "HideFrames": hides the frames, pauses the scenario and shows the click catcher; the
// player's click shows the frames again (unless the scenario still hides them), resumes and
// finishes. Without a click catcher it cannot wait for the click: it finishes at once with
// false and leaves the frames as they were.
class UserCmdHideFrames : public UserCmd, public FrameHiderNotify, public ClickCatcherListener {
public:
    UserCmdHideFrames(FrameHider& hider, PauseState& pause, bool messageVisible);

    void setClickCatcherFactory(std::shared_ptr<ClickCatcherFactory> factory) {
        factory_ = std::move(factory);
    }
    void run() override;

    void onFramesHidden(FrameHider& hider) override;
    void onFramesShown(FrameHider& hider) override;
    void onClickCatcherClosed(ClickCatcher& catcher) override;

    bool messageVisible() const { return messageVisible_; }
    ClickCatcher* catcher() const { return catcher_.get(); }

private:
    void startMessage();

    FrameHider& hider_;
    PauseState& pause_;
    bool messageVisible_;
    std::shared_ptr<ClickCatcherFactory> factory_;
    std::unique_ptr<ClickCatcher> catcher_;
    bool hidePending_ = false;
    bool messageStarted_ = false;
};

} // namespace nov
