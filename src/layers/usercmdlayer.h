#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/usercmd.h"
#include "layers/imagelayerbase.h"
#include "platform/frame/timertask.h"
#include "screen/component.h"
#include "screen/inputevents.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kelp::image {
class Image;
class ImageBitmap;
} // namespace kelp::image

namespace nov {

class LayerManager;

// The image tool tip that all buttons of a kind share: shown 100 ms after show, at a point of
// the root component, until hide.
class ToolTip : public kelp::imagecompo::Component, public kelp::core::TimerTask {
public:
    static constexpr std::uint32_t kDelayMs = 100;

    ToolTip() = default;
    ~ToolTip() override;

    // Joins the root when it has no parent, hides, then (with an image) takes the image's
    // rectangle at (x, y) and z and becomes visible after the delay.
    void show(kelp::imagecompo::Component* root, std::shared_ptr<kelp::image::Image> image,
              std::int32_t x, std::int32_t y, std::int32_t z);
    void hide();
    const std::shared_ptr<kelp::image::Image>& image() const { return image_; }

    void run() override;
    void paintSelf(kelp::screen2d::Canvas& canvas) override;

private:
    std::shared_ptr<kelp::image::Image> image_;
};

// A button made of images (type "UserCmdLayer", record "UCLy") that runs user commands: it shows
// one of five state images (normal, pressed, rolled over, pressed and rolled over, disabled),
// runs its press command when it goes down and its release command when it comes up, follows
// whether those commands are available, and shows a tool-tip image while the pointer rests on
// it. With both commands it is a toggle: each press flips it, one command switching a function
// on and the other off, and the commands' own states then set which one it shows. Attributes
// 72-76 are the state images and 77 the tool-tip image (resource indexes). The pointer finds the
// button where its normal image is, whatever state it shows, unless HITIMAGE names another.
class UserCmdLayer : public ImageLayerBase,
                     public kelp::imagecompo::RoutedMouseEventListener,
                     public UserCmdStateObserver {
public:
    static constexpr const char* kTypeName = "UserCmdLayer";
    static constexpr std::int32_t kNormal = 72;
    static constexpr std::int32_t kPressed = 73;
    static constexpr std::int32_t kRollover = 74;
    static constexpr std::int32_t kPressedRollover = 75;
    static constexpr std::int32_t kDisabled = 76;
    static constexpr std::int32_t kToolTipImage = 77;
    static constexpr std::int32_t kAttributeEnd = 78;
    enum Role { kPressCommand = 0, kReleaseCommand = 1 };

    UserCmdLayer(const QelReader* reader, Camera3DManager* cameras, UserCmdManager* commands,
                 kelp::imagecompo::Ref<ToolTip> toolTip);
    ~UserCmdLayer() override;

    double getAttribute(std::int32_t id) override;
    void setAttribute(std::int32_t id, double value) override;
    void applyAttributes() override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;
    const char* getTypeName() const override { return kTypeName; }
    void save(kelp::io::OutputStream& out) override;
    // Reads a "UCLy" record and applies it; kelp::io::IOFormatException for a short record, a
    // foreign tag or version, a name over 1 MiB or an unreadable filter sequence.
    void load(kelp::io::InputStream& in);

    void setToggle(bool toggle) { toggle_ = toggle; }
    // Observes the named command in the role (none when no command has the name).
    void setCommand(Role role, const std::string& name);
    void setToolTipImage(std::int32_t index);
    void setToolTipPlace(std::int32_t x, std::int32_t y, std::int32_t z);
    void setPressed(bool pressed);
    // Shows the image of the current state.
    void updateStateImage();

    void onUserCmdStateChanged(UserCmd& command) override;
    // The commands' availability decides enabled and pressed (see the class comment).
    void onStateChanged();

    void onMouseEnter(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeftButtonUp(kelp::imagecompo::RoutedMouseEventArgs& args) override;

    bool isToggle() const { return toggle_; }
    bool isPressed() const { return pressed_; }
    bool isHovered() const { return hovered_; }
    bool isEnabled() const { return enabled_; }
    std::int32_t stateImageIndex(std::int32_t id) const {
        return indexes_[std::size_t(id - kNormal)];
    }
    std::int32_t shownStateImageIndex() const;

private:
    // Makes the normal image the hit image while HITIMAGE names none.
    void keepHitArea();
    static bool available(const std::shared_ptr<UserCmd>& command);
    static void runCommand(const std::shared_ptr<UserCmd>& command);

    UserCmdManager* commands_;
    std::array<double, 6> pending_{};
    std::uint32_t pendingMask_ = 0;
    std::array<std::string, 2> names_;
    std::array<std::shared_ptr<UserCmd>, 2> cmds_;
    bool toggle_ = false;
    bool pressed_ = false;
    bool hovered_ = false;
    bool enabled_ = true;
    std::array<std::int32_t, 5> indexes_{-1, -1, -1, -1, -1};
    std::array<std::shared_ptr<kelp::image::Image>, 5> images_;
    kelp::imagecompo::Ref<ToolTip> toolTip_;
    std::shared_ptr<kelp::image::Image> toolTipImage_;
    std::int32_t toolTipIndex_ = -1;
    std::int32_t toolTipX_ = 0;
    std::int32_t toolTipY_ = 0;
    std::int32_t toolTipZ_ = 0;
};

class UserCmdLayerType : public ManagedLayerType {
public:
    UserCmdLayerType(const QelReader* reader, Camera3DManager* cameras, UserCmdManager* commands,
                     kelp::imagecompo::Ref<ToolTip> toolTip);
    ~UserCmdLayerType() override;

    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return UserCmdLayer::kTypeName; }
    ToolTip* toolTip() const { return toolTip_.get(); }

private:
    const QelReader* reader_;
    Camera3DManager* cameras_;
    UserCmdManager* commands_;
    kelp::imagecompo::Ref<ToolTip> toolTip_;
};

// Command 320 creates a button (under the default text area unless tag 1 names another parent
// layer); command 321 erases layers by id (tag 0) or every button (tag 1 true).
class UserCmdLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<UserCmdLayerCmdExecutor> {
public:
    static const CodeCmdEntry<UserCmdLayerCmdExecutor> kCommandTable[];

    explicit UserCmdLayerCmdExecutor(LayerManager* layers) : layers_(layers) {}

    void cmdCreate();
    void cmdErase();

private:
    LayerManager* layers_;
};

} // namespace nov
