/*
 * Shows a sample text in a label and animates it by setting the label to a growing byte prefix of
 * the text. A timer callback drives a small state machine: startPreview enters the revealing state
 * and schedules periodic steps at the speed-scaled interval, each step advances the position by
 * one character, and at the end the panel switches to waiting and schedules one shot after the
 * auto-click wait, whose run either stops or restarts according to the repeat count. The panel
 * also listens to a font name table and reapplies the resolved face when it changes. The control
 * button finds the panel under its target and restarts it.
 */
#include "services/windows/messagepreview.h"

#include "enginecore/virtualfontnametable.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "services/autoclicksettings.h"
#include "services/builtinsettingitems.h"
#include "services/usersettingmanager.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/widgets/textlabel.h"

#include <algorithm>

namespace nov {

using kelp::core::TimerTask;
using kelp::imagecompo::makeComponent;

MessagePreviewPanel::MessagePreviewPanel(kelp::imagecompo::InputableComponent* parent,
                                         std::string id, std::string className)
    : Panel(parent, std::move(id), std::move(className)) {
    label_ = makeComponent<kelp::rux::TextLabel>(this, "", "nov-config-message-preview-text");
    text_ = kelp::MessageCatalog::translate("This is a preview of the message presentation.");
    label_->setText(text_);
    // Starting at the full length makes the idle panel show the whole text; only a running preview
    // shows a shorter prefix.
    position_ = static_cast<std::int32_t>(text_.size());
    showRevealed();
}

MessagePreviewPanel::~MessagePreviewPanel() {
    if (fonts_) {
        fonts_->removeListener(this);
    }
    // Cancelling here keeps the timer from calling run on a destroyed panel.
    TimerTask::cancel(this);
}

void MessagePreviewPanel::setSettingManager(std::shared_ptr<UserSettingManager> settings) {
    settings_ = std::move(settings);
}

void MessagePreviewPanel::setPreviewFont(std::shared_ptr<VirtualFontNameTable> table,
                                         std::string virtualName) {
    if (!table || virtualName.empty()) {
        return;
    }
    if (fonts_ && fonts_ != table) {
        fonts_->removeListener(this);
    }
    fonts_ = std::move(table);
    virtualFont_ = std::move(virtualName);
    // The face is applied once now; later changes arrive through onChange after the listener is
    // added.
    applyPreviewFont();
    fonts_->addListener(this);
}

void MessagePreviewPanel::applyPreviewFont() {
    // A label without a text renderer leaves the face unchanged and nothing is repainted.
    if (!fonts_ || virtualFont_.empty() || !label_->textRenderer()) {
        return;
    }
    kelp::rux::setFaceName(*label_->textRenderer(), fonts_->resolve(virtualFont_));
    label_->repaint();
}

void MessagePreviewPanel::onChange(const kelp::core::ChangeEvent& event) {
    // Only events from the table currently in use reapply the face; other sources are ignored.
    if (fonts_ && event.source == fonts_.get()) {
        applyPreviewFont();
    }
}

void MessagePreviewPanel::setPreviewText(std::string text) {
    text_ = std::move(text);
    label_->setText(text_);
    // While a preview runs, position_ is kept, and the label shows the whole new text until the
    // next reveal step cuts it back to the revealed prefix.
    if (state_ == kIdle) {
        position_ = static_cast<std::int32_t>(text_.size());
        showRevealed();
    }
}

void MessagePreviewPanel::showRevealed() {
    // The position is clamped to 0..size, so a negative position shows nothing and one past the
    // end shows all; for a 10-byte text and position 12, n is 10.
    const std::size_t n = std::min(text_.size(), static_cast<std::size_t>(std::max(position_, 0)));
    label_->setText(text_.substr(0, n));
}

std::size_t MessagePreviewPanel::charLength(std::size_t pos) const {
    const auto c = static_cast<unsigned char>(text_[pos]);
    // A lead byte that is the last byte or is followed by a zero byte counts as one byte, so
    // stepping never passes the end; pos must be below the text size.
    if (kelp::isDbcsLeadByte(c) && pos + 1 < text_.size() && text_[pos + 1] != '\0') {
        return 2;
    }
    return 1;
}

std::int32_t MessagePreviewPanel::charInterval() const {
    if (settings_) {
        auto* speed = dynamic_cast<SettingItemUserMessageSpeed*>(
            settings_->findItem("UserMessageSpeed").get());
        if (speed != nullptr) {
            // The product is taken in 64 bits before dividing; base 15 at 200 % gives 30 ms, at 50
            // % gives 7 ms because the division truncates 7.5.
            return static_cast<std::int32_t>(std::int64_t(baseInterval_) * speed->percentage() /
                                             100);
        }
    }
    return baseInterval_;
}

std::int32_t MessagePreviewPanel::autoClickWait() const {
    if (settings_) {
        auto* wait = dynamic_cast<SettingItemAutoClickWaitPerChar*>(
            settings_->findItem("AutoClickWait").get());
        if (wait != nullptr) {
            std::int64_t chars = 0;
            // Counts characters, not bytes: three single-byte characters and one two-byte
            // character make 5 bytes but 4 characters, so a wait of 50 per character gives 300 +
            // 200 = 500 ms.
            for (std::size_t pos = 0; pos < text_.size(); pos += charLength(pos)) {
                ++chars;
            }
            const std::int64_t ms = 300 + chars * wait->getValue();
            return static_cast<std::int32_t>(std::min<std::int64_t>(ms, INT32_MAX));
        }
    }
    return 500;
}

void MessagePreviewPanel::startPreview(std::uint32_t delayMs) {
    state_ = kRevealing;
    position_ = 0;
    // The interval is read once per run and kept at least 1 ms, so a zero or negative speed result
    // never reaches the timer and a speed change takes effect at the next run.
    interval_ = std::max(1, charInterval());
    TimerTask::schedulePeriodic(this, delayMs, static_cast<std::uint32_t>(interval_));
}

void MessagePreviewPanel::stopPreview() {
    TimerTask::cancel(this);
    state_ = kIdle;
    // Stopping always leaves the whole text visible.
    position_ = static_cast<std::int32_t>(text_.size());
    showRevealed();
}

void MessagePreviewPanel::revealStep() {
    const auto length = static_cast<std::int32_t>(text_.size());
    if (position_ < length) {
        position_ += static_cast<std::int32_t>(charLength(static_cast<std::size_t>(position_)));
    }
    if (position_ < length) {
        // A run that comes an interval or more late is catching up: only the last of such
        // runs is drawn.
        const std::uint64_t late = getFiredNow() - std::min(getFiredNow(), getFiredDue());
        if (late < std::uint64_t(interval_) * 1000000u) {
            showRevealed();
        }
        return;
    }
    // Pinning to the length covers a final step that advanced past the end.
    position_ = length;
    showRevealed();
    state_ = kWaiting;
    // In the waiting state the next run restarts or stops instead of stepping; the wait is at
    // least 33 ms.
    TimerTask::scheduleOnce(this, static_cast<std::uint32_t>(std::max(33, autoClickWait())));
}

void MessagePreviewPanel::run() {
    if (state_ == kRevealing) {
        revealStep();
    } else if (state_ == kWaiting) {
        // A count of 0 stops here; a negative count repeats without being decremented, and a count
        // of 1 allows one more run before it reaches 0 and stops.
        if (repeatCount_ == 0) {
            stopPreview();
            return;
        }
        if (repeatCount_ > 0) {
            --repeatCount_;
        }
        // A restart shows the first character after 10 ms.
        startPreview(10);
    }
}

MessagePreviewPanel* findMessagePreviewPanel(kelp::imagecompo::Component* component) {
    if (component == nullptr) {
        return nullptr;
    }
    if (auto* panel = dynamic_cast<MessagePreviewPanel*>(component)) {
        return panel;
    }
    for (const auto& child : component->children()) {
        if (MessagePreviewPanel* found = findMessagePreviewPanel(child.get())) {
            return found;
        }
    }
    return nullptr;
}

MessagePreviewControlButton::MessagePreviewControlButton(
    kelp::imagecompo::InputableComponent* parent, std::string id, std::string className)
    : PushButton(parent, std::move(id), std::move(className)) {
    addActionListener(this);
}

void MessagePreviewControlButton::onAction(const kelp::core::ActionEvent& event) {
    MessagePreviewPanel* panel = findMessagePreviewPanel(target_);
    if (panel == nullptr) {
        return;
    }
    // Command 0 plays the preview once and command 1 plays it twice; any other command changes
    // nothing.
    if (event.command == 0) {
        panel->setRepeatCount(0);
    } else if (event.command == 1) {
        panel->setRepeatCount(1);
    } else {
        return;
    }
    // A running preview is stopped first so that its timer is cancelled before the restart
    // schedules a new one.
    if (panel->isRunning()) {
        panel->stopPreview();
    }
    panel->startPreview(0);
}

} // namespace nov
