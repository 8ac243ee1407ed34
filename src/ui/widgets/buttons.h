#pragma once

#include "platform/frame/eventmessage.h"
#include "platform/frame/timertask.h"
#include "screen/inputevents.h"
#include "ui/widgets/uicomponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {

class ButtonView;

// State bits of a button.
inline constexpr int32_t kButtonEnabled = 1;
inline constexpr int32_t kButtonArmed = 2;
inline constexpr int32_t kButtonPressed = 4;
inline constexpr int32_t kButtonRollover = 8;
inline constexpr int32_t kButtonSelected = 16;
inline constexpr int32_t kButtonFocused = 32;

// The state of a button (or of a thumb): six flags, told to the change listeners as
// {source, 0, changed bits, new bits} whenever one changes, and the action posted with the
// three command words when a press ends while armed.
class ButtonModel {
public:
    explicit ButtonModel(void* source) : source_(source) {}
    virtual ~ButtonModel() = default;

    void fireStateChanged();
    void fireActionPerformed();

    // Rollover and pressed change only while enabled; releasing while armed fires the action.
    void setRollover(bool b);
    void setPressed(bool b);
    void setArmed(bool b);
    void setSelected(bool b);
    void setFocused(bool b);
    // Stores the flag (disabling also clears armed, pressed and rollover) without telling
    // anyone; the caller fires the state change.
    void storeEnabled(bool b) {
        enabled_ = b;
        if (!b) {
            armed_ = pressed_ = rollover_ = false;
        }
    }
    // Stores the flag and fires the state change when it differs; true when it did.
    bool updateEnabled(bool b) {
        if (enabled_ == b) {
            return false;
        }
        storeEnabled(b);
        fireStateChanged();
        return true;
    }

    void addChangeListener(kelp::core::ChangeListener* listener);
    void removeChangeListener(kelp::core::ChangeListener* listener);
    void addActionListener(kelp::core::ActionListener* listener);
    // Stores the words and turns action events on.
    void setActionCommand(int32_t word1, int32_t word2, int32_t word3);

    // 6 disabled, 5 selected and pressed, 4 selected and hovered, 3 selected, 2 pressed,
    // 1 hovered, 0 normal.
    int32_t getStateIndex() const;
    int32_t stateBits() const;

    bool modelEnabled() const { return enabled_; }
    bool isArmed() const { return armed_; }
    bool isPressed() const { return pressed_; }
    bool isRollover() const { return rollover_; }
    bool isSelected() const { return selected_; }
    bool isFocused() const { return focused_; }
    void* source() const { return source_; }
    void setSource(void* source) { source_ = source; }
    const std::vector<kelp::core::ChangeListener*>& changeListeners() const {
        return changeListeners_;
    }

private:
    std::vector<kelp::core::ChangeListener*> changeListeners_;
    std::vector<kelp::core::ActionListener*> actionListeners_;
    std::array<int32_t, 3> command_{};
    bool actionEventsOn_ = false;
    bool enabled_ = true;
    bool armed_ = false;
    bool pressed_ = false;
    bool rollover_ = false;
    bool selected_ = false;
    bool focused_ = false;
    int32_t lastPostedBits_ = kButtonEnabled;
    void* source_;
};

// The common behaviour of the three button kinds: the mouse (a press and release over the button
// is a click), "Basic.Enter" while focused, focus, and drawing with the ButtonView of its style
// ("view") in the state's shape, text colour and offsets.
class AbstractButton : public UIComponent,
                       public ButtonModel,
                       public kelp::core::ChangeListener,
                       public kelp::imagecompo::RoutedMouseEventListener,
                       public kelp::imagecompo::KeyListener,
                       public kelp::imagecompo::FocusListener {
public:
    static constexpr int32_t kLineSpacing = 2;

    AbstractButton(kelp::imagecompo::InputableComponent* parent, std::string id,
                   std::string className, std::string typeName);
    ~AbstractButton() override;

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    bool acceptsMouseAt(int32_t x, int32_t y) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;
    Size getPreferredSize() override;
    Insets getInsets() override;
    bool isEnabled() override { return modelEnabled(); }

    // Releases the old view's shapes and acquires the new one's.
    void setView(std::shared_ptr<ButtonView> view);
    const std::shared_ptr<ButtonView>& view() const { return view_; }
    // The caption; the owner repaints after changing it.
    void setText(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }

    void onChange(const kelp::core::ChangeEvent& event) override;
    void onMouseEnter(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeftButtonUp(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    void keyUp(const kelp::imagecompo::KeyEvent& event) override;
    void focusGained(const kelp::imagecompo::FocusEvent& event) override;
    void focusLost(const kelp::imagecompo::FocusEvent& event) override;

protected:
    // Whether "Basic.Enter" pressed the button (enabled); for the kinds that add to it.
    bool pressByEnter(const kelp::imagecompo::KeyEvent& event);

private:
    bool textAllowed();

    std::shared_ptr<ButtonView> view_;
    std::string text_;
    int32_t pressKey_ = 0;
    // The key whose "Basic.Enter" key-down this button claimed and has not seen released yet:
    // its key-up is claimed too, even when it is routed before the key-down is delivered.
    int32_t claimedKey_ = 0;
};

class PushButton : public AbstractButton {
public:
    PushButton(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className)
        : AbstractButton(parent, std::move(id), std::move(className), "PushButton") {}
};

// Flips its selected flag at every press.
class ToggleButton : public AbstractButton {
public:
    ToggleButton(kelp::imagecompo::InputableComponent* parent, std::string id,
                 std::string className)
        : AbstractButton(parent, std::move(id), std::move(className), "ToggleButton") {}
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
};

// Becomes selected at a click (or "Basic.Enter") and never deselects itself.
class RadioButton : public AbstractButton {
public:
    RadioButton(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className)
        : AbstractButton(parent, std::move(id), std::move(className), "RadioButton") {}
    void onMouseLeftButtonUp(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
};

// Keeps at most one member selected and tells which member is selected and which one the
// pointer or the focus is on: {source, 0, code, index}.
class ButtonGroup : public kelp::core::ChangeListener {
public:
    void insertButton(int32_t index, std::shared_ptr<AbstractButton> button);
    void removeButtonAt(int32_t index);
    void removeAllButtons();
    void clearSelection();
    void setSelectedIndex(int32_t index);
    void setRolloverIndex(int32_t index);
    void onChange(const kelp::core::ChangeEvent& event) override;
    void addChangeListener(kelp::core::ChangeListener* listener);
    void removeChangeListener(kelp::core::ChangeListener* listener);

    const std::vector<std::shared_ptr<AbstractButton>>& buttons() const { return buttons_; }
    int32_t count() const { return int32_t(buttons_.size()); }

    int32_t selectedIndex = -1;
    int32_t rolloverIndex = -1;
    int32_t selectedIndexCode = 0;
    int32_t rolloverIndexCode = 0;
    bool rolloverEventsOn = false;
    void* eventSource = nullptr;

private:
    void* sourceOrSelf() { return eventSource != nullptr ? eventSource : this; }

    std::vector<kelp::core::ChangeListener*> changeListeners_;
    std::vector<std::shared_ptr<AbstractButton>> buttons_;
};

// A shared pointer for a button group that holds one tree reference on the button for as long
// as the group (or any copy) holds it; the last holder takes the button out of its parent.
std::shared_ptr<AbstractButton> shareButton(kelp::imagecompo::Ref<AbstractButton> button);

// Repeats a held button: an action at the press, another 500 ms later and then every 66 ms
// until the button is no longer pressed.
class ButtonRepeater : public kelp::core::TimerTask, public kelp::core::ChangeListener {
public:
    static constexpr uint32_t kFirstDelayMs = 500;
    static constexpr uint32_t kIntervalMs = 66;

    ~ButtonRepeater() override;
    void setButton(AbstractButton* button);
    void onChange(const kelp::core::ChangeEvent& event) override;
    void run() override;
    void addActionListener(kelp::core::ActionListener* listener);

    bool actionEventsOn = false;
    std::array<int32_t, 3> command{};

private:
    AbstractButton* button_ = nullptr;
    std::vector<kelp::core::ActionListener*> actionListeners_;
};

} // namespace kelp::rux
