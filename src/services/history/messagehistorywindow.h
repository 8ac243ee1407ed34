#pragma once

#include "imagemodel/pixeltypes.h"
#include "platform/frame/eventmessage.h"
#include "platform/frame/timertask.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "services/history/messagehistorylayout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/frame.h"
#include "ui/widgets/scrollbar.h"
#include "ui/widgets/textlabel.h"
#include "ui/widgets/uicomponent.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kelp::core {
class Clipboard;
}
namespace kelp::image {
class Image;
}

namespace nov {

class AudioManager;
class MessageHistoryBuffer;

// Plays the voices recorded with history pages again, through the audio manager: at most the
// first 20, as sounds first id, first id + 1 ... (replacing the sounds of an earlier replay), all
// started together.
class MessageHistoryVoicePlayer {
public:
    static constexpr std::size_t kMaxVoices = 20;

    MessageHistoryVoicePlayer(AudioManager* audio, std::int32_t defaultAudioClass,
                              std::int32_t firstSoundId, std::int32_t volume)
        : audio_(audio), defaultClass_(defaultAudioClass), firstSoundId_(firstSoundId),
          volume_(volume) {}

    void play(const std::vector<MessageHistoryPage::Voice>& voices);

private:
    AudioManager* audio_;
    std::int32_t defaultClass_;
    std::int32_t firstSoundId_;
    std::int32_t volume_;
};

// The narrow bar beside the pages of one numbered message: a click replays the voices of all of
// them.
class MessageHistoryMsgSyncButton : public kelp::rux::PushButton {
public:
    explicit MessageHistoryMsgSyncButton(kelp::imagecompo::InputableComponent* parent)
        : PushButton(parent, "", "nov-msghist-msgsync-button") {}

    std::int32_t bookX = 0; // of the bar in the book
    std::int32_t bookY = 0;
    std::int32_t firstPage = 0; // the pages [first, end) of the message
    std::int32_t endPage = 0;
};

// One page of the history as a flat button: its text with ruby, and a voice mark when voices
// were recorded with it.
class MessageHistoryPageButton : public kelp::rux::PushButton {
public:
    struct Look {
        MessageHistoryBook::Padding padding;
        std::shared_ptr<kelp::rux::TextRenderer> text;
        std::shared_ptr<kelp::rux::TextRenderer> ruby;
        kelp::image::Argb textColor = 0xFFFFFFFFu;
        std::int32_t voiceMarkX = 0;
        std::int32_t voiceMarkY = 0;
        std::shared_ptr<kelp::image::Image> voiceMark;
    };

    MessageHistoryPageButton(kelp::imagecompo::InputableComponent* parent, std::string className,
                             std::int32_t pageIndex, const MessageHistoryPage* page, Look look)
        : PushButton(parent, "", std::move(className)), pageIndex_(pageIndex), page_(page),
          look_(std::move(look)) {}

    void paintSelf(kelp::screen2d::Canvas& canvas) override;

    std::int32_t pageIndex() const { return pageIndex_; }
    const MessageHistoryPage* page() const { return page_; }
    const kelp::imagecompo::Ref<MessageHistoryMsgSyncButton>& msgSyncButton() const {
        return msgSync_;
    }
    void setMsgSyncButton(kelp::imagecompo::Ref<MessageHistoryMsgSyncButton> button) {
        msgSync_ = std::move(button);
    }

private:
    std::int32_t pageIndex_;
    const MessageHistoryPage* page_;
    Look look_;
    kelp::imagecompo::Ref<MessageHistoryMsgSyncButton> msgSync_;
};

// The scrolled list of pages ("MessageHistoryBox"): lays the history out once and gives widgets
// only to the pages in view. Page buttons send {1, page, 0}, message-number bars {2, first, end}.
class MessageHistoryBox : public kelp::rux::UIComponentWithBG, public kelp::core::ActionListener {
public:
    static constexpr std::int32_t kPageCommand = 1;
    static constexpr std::int32_t kMessageCommand = 2;

    MessageHistoryBox(kelp::imagecompo::InputableComponent* parent, std::string id,
                      std::string className, const MessageHistoryBuffer* buffer, bool copyEnabled);
    ~MessageHistoryBox() override;

    kelp::rux::Size getPreferredSize() override;
    void onAction(const kelp::core::ActionEvent& event) override;

    // Book height - box height, or 0 when the book fits.
    std::int32_t maxScroll() const;
    // The page exists and has voices, or copying is enabled.
    bool isPageActive(std::int32_t index) const;
    // The pages [first, end) whose boxes meet the view.
    std::pair<std::int32_t, std::int32_t> visiblePageRange() const;
    // Gives widgets to the pages in view and releases those of the pages out of view.
    void updateVisiblePages();
    void setScrollY(std::int32_t y);
    std::int32_t scrollY() const { return scrollY_; }
    // Lays the history out again with lines short enough for the book to fit the box's width,
    // when it is narrower than the book, and shows the end of it.
    void fitLinesToWidth();

    void setVoicePlayer(MessageHistoryVoicePlayer* player) { voicePlayer_ = player; }
    void setClipboard(kelp::core::Clipboard* clipboard) { clipboard_ = clipboard; }
    const MessageHistoryBook* book() const { return book_.get(); }
    // The text renderer's font height (16 without one).
    std::int32_t fontHeight() const;
    const std::vector<kelp::imagecompo::Ref<MessageHistoryPageButton>>& pageButtons() const {
        return pageButtons_;
    }

private:
    kelp::imagecompo::Ref<MessageHistoryPageButton> createPageButton(std::int32_t index);
    kelp::imagecompo::Ref<MessageHistoryMsgSyncButton> createMsgSyncButton(std::int32_t page);
    void releaseButton(const kelp::imagecompo::Ref<MessageHistoryPageButton>& button);
    void layOutBook(std::int32_t lineWidth);
    std::int32_t pageBoxHeight(const MessageHistoryPage& page) const;

    bool copyEnabled_;
    const MessageHistoryBuffer* buffer_;
    std::unique_ptr<MessageHistoryBook> book_;
    MessageHistoryVoicePlayer* voicePlayer_ = nullptr;
    kelp::core::Clipboard* clipboard_ = nullptr;
    std::shared_ptr<kelp::rux::TextRenderer> textRenderer_;
    std::shared_ptr<kelp::rux::TextRenderer> rubyRenderer_;
    kelp::image::Argb textColor_ = 0xFFFFFFFFu;
    MessageHistoryBook::Padding bookPadding_;
    std::int32_t msgSyncX_ = 0;
    std::int32_t msgSyncWidth_ = 0;
    std::int32_t pageSpacing_ = 0;
    MessageHistoryBook::Padding pagePadding_;
    std::int32_t lineGap_ = 0;
    std::int32_t voiceMarkX_ = 0;
    std::int32_t voiceMarkY_ = 0;
    std::shared_ptr<kelp::image::Image> voiceMark_;
    std::int32_t lineWidth_ = 520;
    std::int32_t viewLineCount_ = 16;
    std::vector<kelp::imagecompo::Ref<MessageHistoryPageButton>> pageButtons_;
    std::vector<kelp::imagecompo::Ref<MessageHistoryMsgSyncButton>> msgSyncButtons_;
    std::int32_t scrollX_ = 0;
    std::int32_t scrollY_ = 0;
};

// The modal history window ("Frame.nov-msghist"): a caption, the history box with its scroll
// bar, and a close button. It opens at the end of the history and closes by its button,
// "Basic.Escape", a right click anywhere, or the wheel turned down past the end (the window hides
// at once and closes 300 ms after the last notch down; a notch up brings it back).
class MessageHistoryWindowRux : public kelp::rux::Frame,
                                public kelp::imagecompo::RoutedMouseEventListener,
                                public kelp::imagecompo::KeyListener,
                                public kelp::core::ActionListener,
                                public kelp::core::ChangeListener,
                                public kelp::core::TimerTask {
public:
    static constexpr std::uint32_t kWheelCloseMs = 300;

    MessageHistoryWindowRux(kelp::imagecompo::InputableComponent* parent,
                            const MessageHistoryBuffer* buffer, bool copyEnabled);
    ~MessageHistoryWindowRux() override;

    void show(bool takeFocus) override;
    void close() override;

    void setVoicePlayer(std::unique_ptr<MessageHistoryVoicePlayer> player);

    MessageHistoryBox* box() const { return box_.get(); }
    kelp::rux::Scrollbar* scrollbar() const { return scrollbar_.get(); }
    kelp::rux::PushButton* closeButton() const { return closeButton_.get(); }
    kelp::rux::TextLabel* caption() const { return caption_.get(); }
    bool isWheelClosePending() const { return wheelClosePending_; }

    void beginWheelClose();
    void restartCloseTimer();
    void cancelWheelClose();

    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseWheel(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onAction(const kelp::core::ActionEvent& event) override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    void run() override;

private:
    void buildParts(bool copyEnabled);

    const MessageHistoryBuffer* buffer_;
    kelp::imagecompo::Ref<kelp::rux::Panel> header_;
    kelp::imagecompo::Ref<kelp::rux::Panel> body_;
    kelp::imagecompo::Ref<kelp::rux::Panel> footer_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> caption_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> closeButton_;
    kelp::imagecompo::Ref<MessageHistoryBox> box_;
    kelp::imagecompo::Ref<kelp::rux::Scrollbar> scrollbar_;
    std::unique_ptr<MessageHistoryVoicePlayer> voicePlayer_;
    bool copyEnabled_ = false;
    bool wheelClosePending_ = false;
};

} // namespace nov
