#pragma once

#include "screen/component.h"
#include "screen/inputevents.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelp::imagecompo {

// The eighteen routed listener lists of a component: enter, leave, then for each event its
// preview list followed by its bubble list.
enum class RoutedList : int32_t {
    MouseEnter,
    MouseLeave,
    PreviewLeftButtonDown,
    LeftButtonDown,
    PreviewLeftButtonUp,
    LeftButtonUp,
    PreviewRightButtonDown,
    RightButtonDown,
    PreviewRightButtonUp,
    RightButtonUp,
    PreviewMiddleButtonDown,
    MiddleButtonDown,
    PreviewMiddleButtonUp,
    MiddleButtonUp,
    PreviewMouseMove,
    MouseMove,
    PreviewMouseWheel,
    MouseWheel,
};
inline constexpr int32_t kRoutedListCount = 18;

// The listener operation that the listeners of a list receive.
RoutedMouseEventMessage::Operation routedOperation(RoutedList list);

// Bits of the hit-test kind mask (and of mouseTransparentSpecs).
inline constexpr int32_t kHitPosition = 1;
inline constexpr int32_t kHitWheel = 2;
inline constexpr int32_t kHitLeftButton = 4;
inline constexpr int32_t kHitRightButton = 8;
inline constexpr int32_t kHitMiddleButton = 16;

// Results of requestFocus and requestFocusForChild.
inline constexpr int32_t kFocusRefused = 0;
inline constexpr int32_t kFocusGainedNow = 1;
inline constexpr int32_t kFocusAlreadyHeld = 2;

// A component that takes input: deep hit testing, mouse capture requests passed up to the root,
// keyboard focus along a chain of focused children with focus events, key strokes previewed
// down the focus chain and handled back up, the input method's position passed up to the root,
// and the listener lists through which other objects receive the component's events.
class InputableComponent : public Component {
public:
    InputableComponent();
    // The lists are released without telling their listeners.
    ~InputableComponent() override;

    // Forgets the child as the focused child (no focus event).
    void childRemoved(Component* child) override;

    // --- Overridable operations ---

    // Whether the component takes a hit at (x, y) of its bounds; always here.
    virtual bool acceptsMouseAt(int32_t x, int32_t y);
    // Passed up to the parent while it is an InputableComponent; false at the end of the chain.
    virtual bool captureMouse(InputableComponent* component, bool exclusive);
    virtual void releaseMouseCapture(InputableComponent* component);
    // Visible, key-enabled, and either parentless or the focused child of a parent that has it.
    virtual bool hasFocus();
    // kFocusRefused, kFocusGainedNow (a gained event goes to own focus listeners) or
    // kFocusAlreadyHeld.
    virtual int32_t requestFocus();
    // Makes child the focused child and asks for this component's focus; the previous focused
    // child's chain hears of the loss when this component already had the focus.
    virtual int32_t requestFocusForChild(InputableComponent* child);
    // The parent gives its focus away from this component, to the frontmost other visible
    // key-enabled sibling or to nobody.
    virtual void releaseFocus();
    // Ask the key listeners in order; the first true answer consumes the stroke.
    virtual bool previewKeyStroke(const KeyEvent& event);
    virtual bool handleKeyStroke(const KeyEvent& event);
    // Where the input method composes: the caret's rectangle in own coordinates, passed up to
    // the root (its size mapped with it), so that the candidate list leaves the line free.
    virtual void setImePosition(int32_t x, int32_t y, int32_t width, int32_t height);

    // --- Hit testing and keys ---

    // The frontmost, deepest component under (x, y) (own coordinates) for the kinds in mask, or
    // null; outX and outY (optional) receive the point in its coordinates.
    InputableComponent* hitTestDeep(int32_t x, int32_t y, int32_t* outX, int32_t* outY,
                                    int32_t mask);
    // Previews the stroke from here down the focus chain and handles it back up; the component
    // that consumed it, or null.
    InputableComponent* routeKeyStroke(const KeyEvent& event);
    // Posts a focus event of kind to component and to every component down its focus chain.
    static void notifyFocusChain(InputableComponent* component, int32_t kind);

    // --- Flags ---

    bool mouseEnabled() const { return mouseEnabled_; }
    bool mouseTransparent() const { return mouseTransparent_; }
    int32_t mouseTransparentSpecs() const { return mouseTransparentSpecs_; }
    bool keyEnabled() const { return keyEnabled_; }
    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    void setMouseTransparent(bool transparent) { mouseTransparent_ = transparent; }
    void setMouseTransparentSpecs(int32_t specs) { mouseTransparentSpecs_ = specs; }
    void setKeyEnabled(bool enabled) { keyEnabled_ = enabled; }
    // The child the focus passes to, after dropping one that is no longer a child.
    InputableComponent* focusedChild();

    // --- Listener lists (an add ignores null and duplicates; a remove keeps the order) ---

    void addMouseListener(MouseListener* listener);
    void removeMouseListener(MouseListener* listener);
    void addKeyListener(KeyListener* listener);
    void removeKeyListener(KeyListener* listener);
    void addFocusListener(FocusListener* listener);
    void removeFocusListener(FocusListener* listener);
    void addRoutedListener(RoutedList list, RoutedMouseEventListener* listener);
    void removeRoutedListener(RoutedList list, RoutedMouseEventListener* listener);

    const std::vector<MouseListener*>& mouseListeners() const { return mouseListeners_; }
    const std::vector<KeyListener*>& keyListeners() const { return keyListeners_; }
    const std::vector<FocusListener*>& focusListeners() const { return focusListeners_; }
    const std::vector<RoutedMouseEventListener*>& routedListeners(RoutedList list) const {
        return routedListeners_[size_t(list)];
    }

    // Posts one routed message per listener of the list, each with this component as sender
    // and one reference on args.
    void postRoutedEvent(RoutedList list, const Ref<RoutedMouseEventArgs>& args) const;

private:
    void validateFocusedChild();
    InputableComponent* inputableParent() const;

    bool mouseEnabled_ = true;
    bool mouseTransparent_ = false;
    int32_t mouseTransparentSpecs_ = 0;
    bool keyEnabled_ = false;
    InputableComponent* focusedChild_ = nullptr; // always one of the children once validated
    std::vector<MouseListener*> mouseListeners_;
    std::vector<KeyListener*> keyListeners_;
    std::vector<FocusListener*> focusListeners_;
    std::array<std::vector<RoutedMouseEventListener*>, kRoutedListCount> routedListeners_;
};

} // namespace kelp::imagecompo
