/*
 * Builds and drives a confirmation dialog for a single save or load. The constructor builds every
 * widget, choosing between an edit box and a label for the comment by mode. The owner then fills
 * the dialog either with one summary list, through showCurrentSummaries or showFileSummaries, or
 * with candidate files through setCandidates. Only setCandidates and the drop-down feed
 * showCandidate, which is the one path that redraws a candidate's summaries. Enter, Escape, a
 * right click or the two buttons all end in answer(), which records acceptance and closes. The
 * owner reads accepted(), getComment() and getSelectedPath() after the close.
 */
#include "product/saveconfirmwindow.h"

#include "platform/text/messagecatalog.h"
#include "services/contextmanager.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/imagelabel.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/textlabel.h"
#include "ui/widgets/uicomponent.h"

namespace quavensys {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::RoutedList;
using kelp::rux::Panel;
using kelp::rux::TextLabel;

// A missing "date" item, or one of another type, reaches the formatter as a null pointer.
std::string formatSummaryDate(const nov::ContextSummary* summary) {
    auto item =
        std::dynamic_pointer_cast<nov::ContextSummaryDate>(nov::findSummaryItem(summary, "date"));
    return nov::formatContextSummaryDate(item.get());
}

// Gives an empty string both when the item is absent and when it is not a string item.
std::string summaryText(const nov::ContextSummary* summary, const char* name) {
    auto item =
        std::dynamic_pointer_cast<nov::ContextSummaryString>(nov::findSummaryItem(summary, name));
    return item ? item->text : std::string();
}

SaveConfirmWindow::SaveConfirmWindow(InputableComponent* parent, bool saveMode, bool warning)
    : Frame(parent, saveMode ? "save-confirm-window" : "load-confirm-window", "nov-saveconfirm"),
      saveMode_(saveMode), warning_(warning) {
    // Builds the widgets before any listener is registered, so no event can reach a half-built
    // window.
    buildContents();
    setKeyEnabled(true);
    // Once registered, Enter and Escape are handled by keyDown below.
    addKeyListener(this);
    // A right click anywhere inside the window is routed to onMouseRightButtonDown, which cancels.
    addRoutedListener(RoutedList::RightButtonDown, this);
}

SaveConfirmWindow::~SaveConfirmWindow() {
    // Stops the save-mode clock first, so run() cannot write into the date label while it is being
    // torn down.
    kelp::core::TimerTask::cancel(this);
    candidates_.clear();
    // The children go now, while this window can still hear (and drop) what they tell it on
    // their way out.
    removeAllChildren();
    // Releases the references in the reverse of the build order, after the children have left the
    // window.
    dateList_.reset();
    message_.reset();
    date_.reset();
    commentEdit_.reset();
    commentLabel_.reset();
    chapter_.reset();
    place_.reset();
    infoPanel_.reset();
    thumbnail_.reset();
    cancel_.reset();
    ok_.reset();
    caption_.reset();
    footer_.reset();
    header_.reset();
}

void SaveConfirmWindow::buildContents() {
    thumbnail_ =
        makeComponent<kelp::rux::ImageLabel>(this, "thumbnail", "nov-saveconfirm-thumbnail");
    thumbnail_->setVisible(true);
    infoPanel_ = makeComponent<Panel>(this, "info-panel", "nov-saveconfirm-info-panel");
    infoPanel_->setKeyEnabled(true);
    infoPanel_->setVisible(true);
    header_ = makeComponent<Panel>(infoPanel_.get(), "header", "nov-saveconfirm-header");
    header_->setVisible(true);
    caption_ =
        makeComponent<TextLabel>(header_.get(), "caption",
                                 saveMode_ ? "nov-saveconfirm-caption" : "nov-loadconfirm-caption");
    // The caption reads the same in both modes; an owner can replace it through captionLabel().
    caption_->setText(kelp::MessageCatalog::translate("Save Confirmation"));
    caption_->setVisible(true);
    place_ = makeComponent<TextLabel>(header_.get(), "place", "nov-saveconfirm-place");
    place_->setVisible(true);
    chapter_ = makeComponent<TextLabel>(infoPanel_.get(), "chapter", "nov-saveconfirm-chapter");
    chapter_->setVisible(true);
    // Only one of commentEdit_ and commentLabel_ ever exists, so later code picks the comment
    // widget by testing which is set.
    if (saveMode_) {
        commentEdit_ = makeComponent<kelp::rux::EditBox>(infoPanel_.get(), "comment",
                                                         "nov-saveconfirm-comment-edit");
        // Limits typed comments to kCommentMaxChars (24) characters.
        commentEdit_->setMaxLength(kCommentMaxChars);
        // Routes the edit box's keys to this window as well, so Enter or Escape typed in the box
        // still answers the dialog.
        commentEdit_->addKeyListener(this);
        commentEdit_->setVisible(true);
    } else {
        commentLabel_ =
            makeComponent<TextLabel>(infoPanel_.get(), "comment", "nov-saveconfirm-comment-text");
        commentLabel_->setVisible(true);
    }
    date_ = makeComponent<TextLabel>(infoPanel_.get(), "date", "nov-saveconfirm-date");
    date_->setVisible(true);
    message_ = makeComponent<TextLabel>(infoPanel_.get(), "message",
                                        warning_ ? "nov-saveconfirm-message-warning"
                                                 : "nov-saveconfirm-message");
    message_->setZ(-2);
    message_->setVisible(true);
    footer_ = makeComponent<Panel>(this, "footer", "nov-saveconfirm-footer");
    footer_->setVisible(true);
    ok_ = makeComponent<kelp::rux::PushButton>(footer_.get(), "ok-button", "nov-saveconfirm-ok");
    ok_->setText(kelp::MessageCatalog::translate(saveMode_ ? "Save" : "Load"));
    // The two command ids let onAction tell the buttons apart, because this window listens to
    // both.
    ok_->setActionCommand(kActionOk, 0, 0);
    ok_->addActionListener(this);
    ok_->setVisible(true);
    cancel_ = makeComponent<kelp::rux::PushButton>(footer_.get(), "cancel-button",
                                                   "nov-saveconfirm-cancel");
    cancel_->setText(kelp::MessageCatalog::translate("Cancel"));
    cancel_->setActionCommand(kActionCancel, 0, 0);
    cancel_->addActionListener(this);
    cancel_->setVisible(true);
}

// Writes only the items the list contains, so a missing item leaves whatever the widget showed
// before. For example, a list without "comment" keeps the previous comment text.
void SaveConfirmWindow::applySummaries(const nov::ContextSummary* summary) {
    if (auto chapter = std::dynamic_pointer_cast<nov::ContextSummaryString>(
            nov::findSummaryItem(summary, "chapter"))) {
        chapter_->setText(chapter->text);
    }
    // The date label is gone once a drop-down of several candidates has replaced it.
    if (date_) {
        date_->setText(formatSummaryDate(summary));
    }
    if (auto comment = std::dynamic_pointer_cast<nov::ContextSummaryString>(
            nov::findSummaryItem(summary, "comment"))) {
        if (commentEdit_) {
            commentEdit_->setText(comment->text);
        } else if (commentLabel_) {
            commentLabel_->setText(comment->text);
        }
    }
    if (auto picture = std::dynamic_pointer_cast<nov::ContextSummaryImage>(
            nov::findSummaryItem(summary, "thumbnail"))) {
        thumbnail_->setImage(picture->image);
        thumbnail_->repaint();
    }
}

// Returns false without touching any widget when the manager has no summaries to give.
bool SaveConfirmWindow::showCurrentSummaries(nov::ContextManager& manager) {
    std::shared_ptr<nov::ContextSummary> summary = manager.makeCurrentSummaries();
    if (!summary) {
        return false;
    }
    applySummaries(summary.get());
    return true;
}

bool SaveConfirmWindow::showFileSummaries(nov::ContextManager& manager, const std::string& path) {
    std::shared_ptr<nov::ContextSummary> summary = manager.readFileSummaries(path, nullptr);
    if (!summary) {
        return false;
    }
    applySummaries(summary.get());
    return true;
}

// Only the first non-empty list is kept; later lists are ignored. An empty list sets only the
// noData flag.
void SaveConfirmWindow::setCandidates(const std::vector<Candidate>& candidates) {
    if (candidates.empty()) {
        noData_ = true;
        return;
    }
    if (!candidates_.empty()) {
        return;
    }
    candidates_ = candidates;
    // With two or more files, a drop-down of their dates replaces the date label, keeping the
    // given order. Index i in the list is candidate i.
    if (candidates_.size() > 1) {
        if (date_) {
            infoPanel_->removeChild(date_.get());
            date_.reset();
        }
        dateList_ = makeComponent<kelp::rux::DropDownList>(infoPanel_.get(), "date-list",
                                                           "nov-saveconfirm-date-list");
        dateList_->setVisible(true);
        for (const Candidate& c : candidates_) {
            dateList_->addItem(formatSummaryDate(c.summary.get()));
        }
        dateList_->setSelectedIndex(0);
        dateList_->addChangeListener(this);
    }
    // selectedCandidate_ starts at -1, so the first list always selects and shows candidate 0.
    if (selectedCandidate_ != 0) {
        selectedCandidate_ = 0;
        showCandidate(0);
    }
}

void SaveConfirmWindow::selectCandidate(int32_t index) {
    // Ignores the current index and any index outside the candidates, so getSelectedPath stays
    // valid.
    if (index != selectedCandidate_ && index >= 0 && index < int32_t(candidates_.size())) {
        selectedCandidate_ = index;
        showCandidate(index);
    }
}

// Displays a candidate without selecting it, which lets the drop-down preview the hovered item.
// Repeating the shown index does nothing.
void SaveConfirmWindow::showCandidate(int32_t index) {
    if (index == shownCandidate_ || index < 0 || index >= int32_t(candidates_.size())) {
        return;
    }
    shownCandidate_ = index;
    applySummaries(candidates_[size_t(index)].summary.get());
    // Summaries of different length can change the layout, so the window is resized before it
    // repaints.
    updateSize();
    repaint();
}

void SaveConfirmWindow::show(bool takeFocus) {
    updateSize();
    centerInParent();
    setVisible(true);
    if (takeFocus) {
        requestFocus();
    }
    captureMouse(this, false);
    if (saveMode_) {
        // In save mode the date line becomes a clock, refreshed by run() every kClockIntervalMs
        // (200 ms).
        kelp::core::TimerTask::scheduleRepeat(this, kClockIntervalMs, kClockIntervalMs);
    }
    if (commentEdit_) {
        // The panel takes focus first, then the edit box inside it takes it, with the caret placed
        // after any comment already filled in.
        infoPanel_->requestFocus();
        commentEdit_->requestFocus();
        commentEdit_->moveCaretToEnd();
    }
}

void SaveConfirmWindow::close() {
    releaseMouseCapture(this);
    Frame::close();
}

// In load mode this returns the label's text, which is the comment from the shown summaries.
std::string SaveConfirmWindow::getComment() const {
    if (commentEdit_) {
        return commentEdit_->getText();
    }
    return commentLabel_ ? commentLabel_->text() : std::string();
}

std::string SaveConfirmWindow::getSelectedPath() const {
    // Before any candidates are set, selectedCandidate_ is -1, so this returns an empty path.
    if (selectedCandidate_ < 0 || selectedCandidate_ >= int32_t(candidates_.size())) {
        return {};
    }
    return candidates_[size_t(selectedCandidate_)].fileName;
}

void SaveConfirmWindow::answer(bool accept) {
    // Guards against a second answer after the window has closed, such as Enter followed by a
    // click.
    if (!isOpen()) {
        return;
    }
    if (accept) {
        // accepted_ is never cleared, so a cancel cannot undo an earlier accept.
        accepted_ = true;
    }
    close();
}

void SaveConfirmWindow::onAction(const kelp::core::ActionEvent& event) {
    if (!isOpen()) {
        return;
    }
    if (event.command == kActionOk) {
        answer(true);
    } else if (event.command == kActionCancel) {
        answer(false);
    }
}

void SaveConfirmWindow::onChange(const kelp::core::ChangeEvent& event) {
    // Only the date drop-down's events count, and it exists only when there are two or more
    // candidates.
    if (!dateList_ || event.source != static_cast<kelp::rux::UIComponent*>(dateList_.get())) {
        return;
    }
    switch (event.what) {
    // A committed choice becomes the selection, which is what getSelectedPath returns.
    case kelp::rux::kDropDownSelectionSet: {
        const int32_t index = dateList_->getSelectedIndex();
        if (index >= 0 && index < dateList_->getItemCount()) {
            selectCandidate(index);
        }
        break;
    }
    // Hovering an item previews it; a negative value carries no item and is skipped.
    case kelp::rux::kDropDownRolloverChanged:
        if (event.value >= 0) {
            showCandidate(event.value);
        }
        break;
    case kelp::rux::kDropDownPopupChanged:
        // When the popup closes (value 0) without a new choice, the display returns to the
        // selected file. For example, after hovering item 2 with item 0 selected, closing shows
        // item 0 again.
        if (event.value == 0) {
            showCandidate(selectedCandidate_);
        }
        break;
    default:
        break;
    }
}

void SaveConfirmWindow::keyDown(const kelp::imagecompo::KeyEvent& event) {
    if (!isOpen()) {
        return;
    }
    // Enter accepts and Escape cancels, both from the window itself and from the comment box.
    if (kelp::rux::isKeyCommand("Basic.Enter", event)) {
        answer(true);
    } else if (kelp::rux::isKeyCommand("Basic.Escape", event)) {
        answer(false);
    }
}

void SaveConfirmWindow::onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    if (!isOpen()) {
        return;
    }
    answer(false);
    // Marks the click as handled so it does not travel further once it has cancelled the dialog.
    args.handled = true;
}

void SaveConfirmWindow::run() {
    // Returns at once when no date label exists, such as after a drop-down replaced it.
    if (!date_) {
        return;
    }
    // Formats the current time the same way as a saved date, so the line reads as the date the
    // save would record.
    const nov::ContextSummaryDate now(nov::ContextSummarizerDate::now());
    date_->setText(nov::formatContextSummaryDate(&now));
}

} // namespace quavensys
