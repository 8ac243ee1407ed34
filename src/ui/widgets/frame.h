#pragma once

#include "platform/frame/eventmessage.h"
#include "screen/inputevents.h"
#include "ui/widgets/uicomponent.h"

#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {

class Frame;
class FrameView;

// Told to a frame's listeners: kind 0, the frame has been closed.
struct FrameEvent {
    Frame* frame = nullptr;
    int32_t kind = 0;
};

using FrameEventInvoker = kelp::core::MemFun1InvokerImpl<FrameEvent>;

// The toolkit's window: a top-level widget, hidden until shown, drawn with its background and
// the client shape of its FrameView ("view"), and telling its listeners when it closes. Derived
// windows override show and close (calling these).
class Frame : public UIComponentWithBG {
public:
    // Moves the focus into the frame when another key listener of the frame claims a
    // navigation key: to the last focus target for up, left and end, else to the first.
    class FrameKeyListener : public kelp::imagecompo::KeyListener {
    public:
        void keyDown(const kelp::imagecompo::KeyEvent& event) override;
        bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;
    };

    Frame(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
    ~Frame() override;

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    Size getPreferredSize() override;

    // Makes the frame visible, and asks for the focus when takeFocus is set.
    virtual void show(bool takeFocus);
    // Once only: gives up the focus and the mouse capture, hides the frame, leaves the parent
    // (the owner's own reference keeps it alive) and posts a FrameEvent to every listener.
    virtual void close();

    void setView(std::shared_ptr<FrameView> view);
    const std::shared_ptr<FrameView>& view() const { return view_; }
    // A record with a null object, or one equal to a stored one, is not added.
    void addFrameListener(const FrameEventInvoker& invoker);
    bool isOpen() const { return open_; }

private:
    std::shared_ptr<FrameView> view_;
    bool open_ = true;
    std::vector<FrameEventInvoker> frameListeners_;
    FrameKeyListener keyListener_;
};

// Takes a frame off the screen without telling its listeners: hidden, focus and mouse capture
// released, out of its parent. The caller's reference then destroys it. Null is ignored.
void discardFrame(Frame* frame);

} // namespace kelp::rux
