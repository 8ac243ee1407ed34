#pragma once

#include "platform/frame/eventmessage.h"
#include "platform/frame/timertask.h"
#include "screen/ref.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/uicomponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::rux {
class TextLabel;
}

namespace nov {

class UserSettingManager;
class VirtualFontNameTable;

// A sample message on the configuration window, revealed character by character at the user's
// message speed and then held for the auto-click wait before it starts again, so that the
// player sees what the speed settings do while changing them. It reveals the text by cutting
// the label's text to the revealed part; it can show the face chosen for a virtual font name
// and follows changes of that choice.
class MessagePreviewPanel : public kelp::rux::Panel,
                            public kelp::core::TimerTask,
                            public kelp::core::ChangeListener {
public:
    enum State : std::int32_t { kIdle = 0, kRevealing = 1, kWaiting = 2 };
    static constexpr std::int32_t kDefaultCharInterval = 15;

    MessagePreviewPanel(kelp::imagecompo::InputableComponent* parent, std::string id,
                        std::string className);
    ~MessagePreviewPanel() override;

    void setSettingManager(std::shared_ptr<UserSettingManager> settings);
    // Milliseconds per character at 100 % message speed.
    void setCharInterval(std::int32_t ms) { baseInterval_ = ms; }
    // Shows the text in the face the name resolves to; nothing for an empty table or name.
    void setPreviewFont(std::shared_ptr<VirtualFontNameTable> table, std::string virtualName);
    void setPreviewText(std::string text);
    bool isRunning() const { return state_ != kIdle; }
    // Reveals the text from its start, the first character after delayMs.
    void startPreview(std::uint32_t delayMs);
    void stopPreview();
    // -1 runs for ever, 0 stops after the current run, n > 0 runs n more times.
    void setRepeatCount(std::int32_t count) { repeatCount_ = count; }

    // The interval between two characters: the base interval scaled by the message speed
    // percentage of "UserMessageSpeed".
    std::int32_t charInterval() const;
    // 300 ms plus the "AutoClickWait" per character; 500 ms without that setting.
    std::int32_t autoClickWait() const;

    void run() override;
    void onChange(const kelp::core::ChangeEvent& event) override;

    std::int32_t state() const { return state_; }
    std::int32_t position() const { return position_; }
    std::int32_t interval() const { return interval_; }
    std::int32_t repeatCount() const { return repeatCount_; }
    const std::string& text() const { return text_; }
    kelp::rux::TextLabel* label() const { return label_.get(); }

private:
    void showRevealed();
    void revealStep();
    void applyPreviewFont();
    // Bytes of the character at pos: 2 for a lead byte followed by a non-zero byte, else 1.
    std::size_t charLength(std::size_t pos) const;

    std::shared_ptr<UserSettingManager> settings_;
    std::int32_t baseInterval_ = kDefaultCharInterval;
    std::shared_ptr<VirtualFontNameTable> fonts_;
    std::string virtualFont_;
    std::string text_;
    std::int32_t state_ = kIdle;
    std::int32_t position_ = 0;
    std::int32_t interval_ = 10;
    std::int32_t repeatCount_ = -1;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> label_;
};

// The first preview panel at or below the component, depth first in child order; null when
// there is none.
MessagePreviewPanel* findMessagePreviewPanel(kelp::imagecompo::Component* component);

// A button that restarts the preview found under its target: command word 0 plays it once,
// 1 twice.
class MessagePreviewControlButton : public kelp::rux::PushButton,
                                    public kelp::core::ActionListener {
public:
    MessagePreviewControlButton(kelp::imagecompo::InputableComponent* parent, std::string id,
                                std::string className);

    // Not owned: the component under which the preview is looked for.
    void setTarget(kelp::imagecompo::Component* target) { target_ = target; }
    void onAction(const kelp::core::ActionEvent& event) override;

private:
    kelp::imagecompo::Component* target_ = nullptr;
};

} // namespace nov
