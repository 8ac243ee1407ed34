#pragma once

#include "platform/frame/eventmessage.h"
#include "platform/frame/timertask.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "services/contextsummary.h"
#include "ui/widgets/frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {
class DropDownList;
class EditBox;
class ImageLabel;
class Panel;
class PushButton;
class TextLabel;
} // namespace kelp::rux

namespace nov {
class ContextManager;
}

namespace quavensys {

// Asks the user to confirm one save or one load and shows what will be saved or loaded: the
// thumbnail, chapter, comment and date, a place text, a message line and OK and Cancel. In save
// mode the comment is an edit box of at most 24 characters and the date line runs as a clock;
// in load mode the comment is plain text, and with several candidate files a drop-down list of
// their dates replaces the date line. The window never saves or loads: its owner fills it,
// listens for its FrameEvent and reads the answer after the close.
class SaveConfirmWindow : public kelp::rux::Frame,
                          public kelp::core::TimerTask,
                          public kelp::core::ActionListener,
                          public kelp::core::ChangeListener,
                          public kelp::imagecompo::KeyListener,
                          public kelp::imagecompo::RoutedMouseEventListener {
public:
    static constexpr int32_t kCommentMaxChars = 24;
    static constexpr uint32_t kClockIntervalMs = 200;
    static constexpr int32_t kActionOk = 1;
    static constexpr int32_t kActionCancel = 2;

    struct Candidate {
        std::string fileName;
        std::shared_ptr<nov::ContextSummary> summary;
    };

    SaveConfirmWindow(kelp::imagecompo::InputableComponent* parent, bool saveMode, bool warning);
    ~SaveConfirmWindow() override;

    // The current game's summaries (saving); false when there are none.
    bool showCurrentSummaries(nov::ContextManager& manager);
    // The summaries of a file (loading); false when it has none.
    bool showFileSummaries(nov::ContextManager& manager, const std::string& path);
    // Files to choose from, the newest first; only the first list given counts.
    void setCandidates(const std::vector<Candidate>& candidates);
    void selectCandidate(int32_t index);
    void showCandidate(int32_t index);

    // Sizes and centres the window, shows it, captures the mouse (not exclusively), starts the
    // clock in save mode and gives the comment box the focus.
    void show(bool takeFocus) override;
    // Releases the mouse capture, then closes.
    void close() override;

    bool accepted() const { return accepted_; }
    bool noData() const { return noData_; }
    bool saveMode() const { return saveMode_; }
    // The comment typed (save mode) or shown (load mode), in the system code page.
    std::string getComment() const;
    // The selected candidate's file name, or empty.
    std::string getSelectedPath() const;
    int32_t selectedCandidate() const { return selectedCandidate_; }
    int32_t shownCandidate() const { return shownCandidate_; }

    void onAction(const kelp::core::ActionEvent& event) override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return true; }
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    // The clock: the current time in the date line.
    void run() override;

    kelp::rux::TextLabel* captionLabel() const { return caption_.get(); }
    kelp::rux::TextLabel* placeLabel() const { return place_.get(); }
    kelp::rux::TextLabel* messageLabel() const { return message_.get(); }
    kelp::rux::TextLabel* chapterLabel() const { return chapter_.get(); }
    kelp::rux::TextLabel* commentLabel() const { return commentLabel_.get(); }
    kelp::rux::EditBox* commentEdit() const { return commentEdit_.get(); }
    kelp::rux::TextLabel* dateLabel() const { return date_.get(); }
    kelp::rux::DropDownList* dateList() const { return dateList_.get(); }
    kelp::rux::ImageLabel* thumbnail() const { return thumbnail_.get(); }
    kelp::rux::PushButton* okButton() const { return ok_.get(); }
    kelp::rux::PushButton* cancelButton() const { return cancel_.get(); }
    kelp::rux::Panel* infoPanel() const { return infoPanel_.get(); }

private:
    void buildContents();
    void applySummaries(const nov::ContextSummary* summary);
    void answer(bool accept);

    bool saveMode_;
    bool warning_;
    bool noData_ = false;
    bool accepted_ = false;
    kelp::imagecompo::Ref<kelp::rux::Panel> header_;
    kelp::imagecompo::Ref<kelp::rux::Panel> footer_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> caption_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> ok_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> cancel_;
    kelp::imagecompo::Ref<kelp::rux::ImageLabel> thumbnail_;
    kelp::imagecompo::Ref<kelp::rux::Panel> infoPanel_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> place_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> chapter_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> commentLabel_;
    kelp::imagecompo::Ref<kelp::rux::EditBox> commentEdit_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> date_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> message_;
    kelp::imagecompo::Ref<kelp::rux::DropDownList> dateList_;
    std::vector<Candidate> candidates_;
    int32_t selectedCandidate_ = -1;
    int32_t shownCandidate_ = -1;
};

// The text of a summary list's "date" item, or the dashed form without one.
std::string formatSummaryDate(const nov::ContextSummary* summary);
// The text of a summary list's string item, or empty.
std::string summaryText(const nov::ContextSummary* summary, const char* name);

} // namespace quavensys
