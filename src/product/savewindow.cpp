/*
 * Runs the save/load window. The constructor finds the newest dated normal save, builds the
 * header, the page selector, the slot panels and the close button, then opens on that save's page.
 * Turning a page rereads each visible slot's file summaries into its button. A slot click goes
 * through one confirmation at a time, tracked by confirmationState_ (idle, confirming, reporting
 * failure), and pendingConfirm_ and pendingPath_ carry the choice until the confirmation frame
 * closes. Rollover and focus changes on slot buttons place the info tip and schedule it to appear
 * after a delay.
 */
#include "product/savewindow.h"

#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "product/saveconfirmwindow.h"
#include "product/saveslotbutton.h"
#include "services/contextcmdexecutor.h"
#include "services/contextmanager.h"
#include "services/contextsummary.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/textlabel.h"
#include "ui/widgets/uiimages.h"

#include <algorithm>
#include <cstdio>

namespace quavensys {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::imagecompo::RoutedList;
using kelp::rux::Panel;
using kelp::rux::RadioButton;

namespace {

// Formats n into a 16-byte buffer, so "page%02d" with 3 gives "page03".
std::string twoDigits(const char* format, int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, format, int(n));
    return text;
}

// A page button that keeps its own tree reference for as long as the group holds it.
std::shared_ptr<kelp::rux::AbstractButton> shareButton(const Ref<RadioButton>& button) {
    // The extra reference is dropped by the deleter, so the button lives while either the tree or
    // the group still holds it.
    RadioButton* raw = button.get();
    raw->addRef();
    return std::shared_ptr<kelp::rux::AbstractButton>(
        raw, [](kelp::rux::AbstractButton* b) { b->release(); });
}

// The style property holds an image number, and kNoImage is used when the style leaves it unset.
std::shared_ptr<kelp::image::Image> loadStyleImage(kelp::rux::UIComponent* component,
                                                   const char* property) {
    return kelp::rux::loadImage(
        kelp::rux::getStyleValue<int32_t>(component, property, kelp::rux::kNoImage));
}

} // namespace

// newestSlot_ must be known before selectPage. Integer division maps it to a page, so slot 30
// gives page 2 and -1 (no dated save) gives 0. The clamp keeps the result within the normal pages,
// so the window never opens on the special page.
SaveWindow::SaveWindow(InputableComponent* parent, bool saveMode,
                       const std::string& exitSaveFileName, nov::UserSaveLoadProxy* proxy,
                       nov::MessageBoxFactory* messageBoxes)
    : Frame(parent, saveMode ? "save-window" : "load-window", "nov-save"), saveMode_(saveMode),
      proxy_(proxy), messageBoxes_(messageBoxes), exitSaveFileName_(exitSaveFileName),
      windowParent_(parent) {
    setKeyEnabled(true);
    addKeyListener(this);
    addRoutedListener(RoutedList::RightButtonDown, this);
    noDataEnabledImage_ = loadStyleImage(this, "image-nodata-thumb-normal");
    noDataDisabledImage_ = loadStyleImage(this, "image-nodata-thumb-disable");
    newestSlot_ = findNewestNormalSave();
    buildContents();
    selectPage(std::clamp(newestSlot_ / kSlotsPerPage, 0, kPageCount - 1));
}

SaveWindow::~SaveWindow() {
    // The failure box and any pending confirmation go first, so neither can call back into a
    // window being torn down.
    failureBox_.reset();
    if (pendingConfirm_) {
        kelp::rux::discardFrame(pendingConfirm_.get());
        pendingConfirm_.reset();
    }
    // The children go now, while this window can still hear (and drop) what they tell it on
    // their way out; the group hears nothing more.
    if (pageGroup_) {
        for (const auto& button : pageGroup_->buttons()) {
            button->ButtonModel::removeChangeListener(pageGroup_.get());
        }
        pageGroup_->removeChangeListener(this);
        pageGroup_->removeAllButtons();
        pageGroup_.reset();
    }
    // Slot buttons stop reporting to this window before removeAllChildren, so their changes on the
    // way out reach no half-destroyed state.
    for (const auto* buttons : {&normalButtons_, &specialButtons_}) {
        for (const auto& button : *buttons) {
            button->ButtonModel::removeChangeListener(this);
        }
    }
    removeAllChildren();
    normalButtons_.clear();
    specialButtons_.clear();
    // The tip is a child of windowParent_, not of this window, so it must be unscheduled and
    // detached from that parent explicitly.
    if (infoTip_) {
        kelp::core::TimerTask::cancel(infoTip_.get());
        if (kelp::imagecompo::Component* p = infoTip_->parent()) {
            p->removeChild(infoTip_.get());
        }
        infoTip_.reset();
    }
    closeButton_.reset();
    specialSlots_.reset();
    normalSlots_.reset();
    body_.reset();
    pageSelector_.reset();
    header_.reset();
}

nov::ContextManager& SaveWindow::manager() const {
    return proxy_->manager();
}

std::string SaveWindow::specialSlotCaption(int32_t k) {
    // Index k is the special slot number, with quick save at 0 and exit save at 1; entries 2 to 5
    // belong to the four numbered automatic saves.
    static const char* const kCaptions[kSpecialSlotCount] = {
        "クイックセーブ",   "終了時自動セーブ", "日付頭自動セーブ",
        "調教前自動セーブ", "調教前自動セーブ", "調教前自動セーブ",
    };
    if (k < 0 || k >= kSpecialSlotCount) {
        return {};
    }
    return kelp::utf8ToAcp(kCaptions[k]);
}

std::string SaveWindow::specialSlotPath(int32_t k) const {
    // Special slot 0 is the first quick save file listed, and slot 1 is the exit save file when a
    // name was given. Slots 2 to 5 are files named "0" to "3", so k = 4 gives makePath("2"). Empty
    // means the slot has no file.
    switch (k) {
    case 0: {
        std::vector<nov::ContextManager::QuickSaveFile> quick = manager().listQuickSaveFiles();
        return quick.empty() ? std::string() : quick.front().path;
    }
    case 1:
        return exitSaveFileName_.empty() ? std::string() : manager().makePath(exitSaveFileName_);
    case 2:
    case 3:
    case 4:
    case 5:
        return manager().makePath(std::to_string(k - 2));
    default:
        return {};
    }
}

std::string SaveWindow::slotFilePath(int32_t slot) const {
    // Special slots use indices -1000 to -995 and normal slots 0 to 119, so the two ranges cannot
    // overlap.
    if (slot >= kSpecialSlotBase && slot < kSpecialSlotBase + kSpecialSlotCount) {
        return specialSlotPath(slot - kSpecialSlotBase);
    }
    if (slot >= 0 && slot < kSlotCount) {
        return manager().slotFileName(slot);
    }
    return {};
}

// A slot replaces the best one only with a strictly later date. Ties keep the lower slot, undated
// or unreadable slots are skipped, and times not above 0 never count.
int32_t SaveWindow::findNewestNormalSave() {
    int64_t best = 0;
    int32_t index = -1;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        std::shared_ptr<nov::ContextSummary> summary = manager().readSlotSummaries(slot, nullptr);
        if (!summary) {
            continue;
        }
        auto date = std::dynamic_pointer_cast<nov::ContextSummaryDate>(
            nov::findSummaryItem(summary.get(), "date"));
        if (date && date->time > best) {
            best = date->time;
            index = slot;
        }
    }
    return index;
}

void SaveWindow::buildContents() {
    // The tip is parented to windowParent_ rather than this window and starts at the origin. It
    // stays hidden until a timer run shows it.
    infoTip_ = makeComponent<SaveInfoTip>(
        windowParent_, saveMode_ ? "save-info-tip" : "load-info-tip", "nov-save-info-tip");
    infoTip_->setZ(-100);
    infoTip_->setPosition(0, 0);

    header_ = makeComponent<Panel>(this, "header", "nov-save-header");
    header_->setVisible(true);
    buildPageSelector();

    body_ = makeComponent<Panel>(this, "body", "nov-save-body");
    body_->setVisible(true);
    buildNormalSlots();
    if (!saveMode_) {
        buildSpecialSlots();
    }

    closeButton_ = makeComponent<kelp::rux::PushButton>(this, "close-button", "nov-save-close");
    closeButton_->setText(kelp::MessageCatalog::translate("Close"));
    closeButton_->setActionCommand(kCloseAction, 0, 0);
    closeButton_->addActionListener(this);
    closeButton_->setVisible(true);
}

// In load mode the special button goes in first, so group index 0 is the special page and page n
// sits at n + 1. In save mode page n sits at n.
void SaveWindow::buildPageSelector() {
    pageSelector_ = makeComponent<Panel>(header_.get(), "page-selector", "nov-save-page-panel");
    pageSelector_->setVisible(true);
    pageGroup_ = std::make_unique<kelp::rux::ButtonGroup>();
    if (!saveMode_) {
        auto special =
            makeComponent<RadioButton>(pageSelector_.get(), "page-special", "nov-save-page-button");
        special->setText(kelp::MessageCatalog::translate("Special"));
        special->setVisible(true);
        pageGroup_->insertButton(pageGroup_->count(), shareButton(special));
    }
    for (int32_t n = 0; n < kPageCount; ++n) {
        auto page = makeComponent<RadioButton>(pageSelector_.get(), twoDigits("page%02d", n),
                                               "nov-save-page-button");
        page->setText(std::to_string(n + 1));
        page->setVisible(true);
        pageGroup_->insertButton(pageGroup_->count(), shareButton(page));
    }
    pageGroup_->addChangeListener(this);
}

void SaveWindow::buildNormalSlots() {
    normalSlots_ = makeComponent<Panel>(body_.get(), "normal-slots", "nov-save-normal-slots");
    normalSlots_->setVisible(true);
    for (int32_t i = 0; i < kSlotsPerPage; ++i) {
        auto button = makeComponent<SaveSlotButton>(normalSlots_.get(), twoDigits("slot%02d", i),
                                                    "nov-save-slot", false);
        // Normal slot commands are 7 to 18, so they clash neither with close (6) nor with the
        // special slots (0 to 5).
        button->setActionCommand(kFirstNormalSlotAction + i, 0, 0);
        button->addActionListener(this);
        button->ButtonModel::addChangeListener(this);
        button->setVisible(true);
        normalButtons_.push_back(button);
    }
}

// The panel stays hidden until the special page is chosen, and every special button shares one id.
void SaveWindow::buildSpecialSlots() {
    specialSlots_ = makeComponent<Panel>(body_.get(), "special-panel", "nov-save-special-slots");
    specialSlots_->setVisible(false);
    for (int32_t k = 0; k < kSpecialSlotCount; ++k) {
        auto button = makeComponent<SaveSlotButton>(specialSlots_.get(), "special-slot-button",
                                                    "nov-save-slot", true);
        button->setCaption(specialSlotCaption(k));
        button->setActionCommand(k, 0, 0);
        button->addActionListener(this);
        button->ButtonModel::addChangeListener(this);
        button->setVisible(true);
        specialButtons_.push_back(button);
    }
}

void SaveWindow::show(bool takeFocus) {
    updateSize();
    centerInParent();
    setVisible(true);
    if (takeFocus) {
        requestFocus();
    }
}

void SaveWindow::selectPage(int32_t page) {
    if (!((page >= 0 && page < kPageCount) || page == kSpecialPage)) {
        return;
    }
    // Besides skipping needless rereads, this guard ends the loop in which setSelected below fires
    // onChange, which calls selectPage again with the same page.
    if (page == currentPage_) {
        return;
    }
    currentPage_ = page;
    refreshPage();
    // Turns the page into the group's index, for example page 2 in load mode gives index 3 and the
    // special page gives 0.
    const int32_t index = saveMode_ ? page : (page == kSpecialPage ? 0 : page + 1);
    if (pageGroup_ && index != pageGroup_->selectedIndex && index >= 0 &&
        index < pageGroup_->count()) {
        pageGroup_->buttons()[size_t(index)]->setSelected(true);
        pageGroup_->buttons()[size_t(index)]->fireStateChanged();
    }
}

void SaveWindow::refreshPage() {
    if (currentPage_ == kSpecialPage) {
        for (size_t k = 0; k < specialButtons_.size(); ++k) {
            refreshSlotButton(*specialButtons_[k], kSpecialSlotBase + int32_t(k),
                              specialSlotPath(int32_t(k)));
        }
        if (specialSlots_) {
            specialSlots_->setVisible(true);
        }
        normalSlots_->setVisible(false);
    } else if (currentPage_ >= 0 && currentPage_ < kPageCount) {
        for (int32_t i = 0; i < kSlotsPerPage; ++i) {
            // Page 3, button 5 shows slot 41, labelled 42.
            const int32_t slot = currentPage_ * kSlotsPerPage + i;
            refreshSlotButton(*normalButtons_[size_t(i)], slot, manager().slotFileName(slot));
        }
        normalSlots_->setVisible(true);
        if (specialSlots_) {
            specialSlots_->setVisible(false);
        }
    }
    // Resized and recentred because swapping panel visibility can change the window's size.
    updateSize();
    centerInParent();
    repaint();
}

void SaveWindow::refreshSlotButton(SaveSlotButton& button, int32_t slot, const std::string& path) {
    std::shared_ptr<nov::ContextSummary> summary;
    // An empty path, such as a missing quick save, is treated like a slot without data.
    if (!path.empty()) {
        summary = manager().readFileSummaries(path, nullptr);
    }
    if (summary) {
        std::shared_ptr<kelp::image::Image> thumbnail;
        if (auto picture = std::dynamic_pointer_cast<nov::ContextSummaryImage>(
                nov::findSummaryItem(summary.get(), "thumbnail"))) {
            thumbnail = picture->image;
        }
        const bool dated = nov::findSummaryItem(summary.get(), "date") != nullptr;
        // The date text stays empty when the summary has no date item.
        button.setData(thumbnail, dated ? formatSummaryDate(summary.get()) : std::string(),
                       summaryText(summary.get(), "chapter"),
                       summaryText(summary.get(), "comment"));
    } else {
        button.clearData(noDataEnabledImage_, noDataDisabledImage_);
    }
    button.setNumber(slot);

    const bool special = slot < 0;
    // The scenario's load switch greys out every slot of the load window while loading is off.
    const bool loadAllowed = proxy_ != nullptr && proxy_->loadGroup().isEnabled();
    // Saving enables every normal slot, filled or not. Loading enables a slot only if it has data
    // and the proxy's load group is enabled.
    const bool enabled = saveMode_ ? !special : button.hasData() && loadAllowed;
    button.updateEnabled(enabled);
    // Passing the button's own images back re-picks the thumbnail for the enabled flag just set.
    button.setThumbnailImages(button.enabledImage(), button.disabledImage());
    button.repaint();
}

SaveSlotButton* SaveWindow::buttonOfSlot(int32_t slot) const {
    if (slot >= kSpecialSlotBase && slot < kSpecialSlotBase + int32_t(specialButtons_.size())) {
        return specialButtons_[size_t(slot - kSpecialSlotBase)].get();
    }
    // A normal slot has a button only while its page is shown, so slots of other pages give null.
    if (currentPage_ >= 0 && currentPage_ < kPageCount && slot >= currentPage_ * kSlotsPerPage &&
        slot < (currentPage_ + 1) * kSlotsPerPage) {
        return normalButtons_[size_t(slot - currentPage_ * kSlotsPerPage)].get();
    }
    return nullptr;
}

int32_t SaveWindow::slotOfButton(const void* source) const {
    for (size_t k = 0; k < specialButtons_.size(); ++k) {
        if (specialButtons_[k]->source() == source) {
            return kSpecialSlotBase + int32_t(k);
        }
    }
    if (currentPage_ >= 0 && currentPage_ < kPageCount) {
        for (size_t i = 0; i < normalButtons_.size(); ++i) {
            if (normalButtons_[i]->source() == source) {
                return currentPage_ * kSlotsPerPage + int32_t(i);
            }
        }
    }
    return kNoSlot;
}

void SaveWindow::onAction(const kelp::core::ActionEvent& event) {
    // While a confirmation or failure report is open, slot clicks are ignored.
    if (!isOpen() || !ready()) {
        return;
    }
    const int32_t number = event.command;
    int32_t slot = 0;
    if (number == kCloseAction) {
        close();
        return;
    }
    if (number >= 0 && number < kSpecialSlotCount) {
        slot = kSpecialSlotBase + number;
    } else if (number >= kFirstNormalSlotAction &&
               number < kFirstNormalSlotAction + kSlotsPerPage && currentPage_ >= 0 &&
               currentPage_ < kPageCount) {
        // For example, command 9 on page 4 is button 2, slot 50.
        slot = currentPage_ * kSlotsPerPage + (number - kFirstNormalSlotAction);
    } else {
        return;
    }
    askConfirmation(slot);
}

void SaveWindow::askConfirmation(int32_t slot) {
    const SaveSlotButton* button = buttonOfSlot(slot);
    const bool holdsData = button != nullptr && button->hasData();
    // The tail depends on the mode and, when saving, on whether the slot's button already holds
    // data.
    const char* tail = !saveMode_  ? "のデータをロードします。"
                       : holdsData ? "のデータへ上書きします。"
                                   : "のデータへセーブします。";
    std::string place;
    std::string message;
    if (slot >= 0) {
        // Normal slots are named by their 1-based number plus a counter suffix; special slots by
        // their caption.
        place = std::to_string(slot + 1);
        message = place + kelp::utf8ToAcp("番") + kelp::utf8ToAcp(tail);
    } else {
        place = specialSlotCaption(slot - kSpecialSlotBase);
        message = place + kelp::utf8ToAcp(tail);
    }
    openConfirmWindow(message, slot, place);
}

void SaveWindow::openConfirmWindow(const std::string& message, int32_t slot,
                                   const std::string& place) {
    if (!ready()) {
        return;
    }
    // The path is fixed now and kept in pendingPath_, so turning a page later cannot change which
    // file is used.
    const std::string path = slotFilePath(slot);
    const SaveSlotButton* button = buttonOfSlot(slot);
    const bool warning = saveMode_ && button != nullptr && button->hasData();
    auto window = makeComponent<SaveConfirmWindow>(windowParent_, saveMode_, warning);
    window->placeLabel()->setText(place);
    window->captionLabel()->setText(place);
    window->messageLabel()->setText(message);
    const bool filled = saveMode_ ? window->showCurrentSummaries(manager())
                                  : window->showFileSummaries(manager(), path);
    // When the summaries cannot be shown, the window is dropped and the state stays idle, so
    // nothing is asked.
    if (!filled) {
        kelp::rux::discardFrame(window.get());
        return;
    }
    window->addFrameListener(kelp::rux::FrameEventInvoker(this, &SaveWindow::onConfirmClosed));
    window->show(true);

    // Mouse input to this window stays off until endConfirmation, so slots cannot be clicked
    // behind the confirmation.
    setMouseEnabled(false);
    if (pendingConfirm_) {
        kelp::rux::discardFrame(pendingConfirm_.get());
    }
    pendingConfirm_ = window;
    pendingPath_ = path;
    confirmationState_ = kConfirming;
}

void SaveWindow::onConfirmClosed(const kelp::rux::FrameEvent& event) {
    // Closes of stale or unrelated frames are ignored; only the confirmation opened last counts.
    if (!isOpen() || confirmationState_ != kConfirming ||
        !pendingConfirm_ || event.frame != pendingConfirm_.get()) {
        return;
    }
    if (!pendingConfirm_->accepted()) {
        endConfirmation();
        return;
    }
    const bool ok = saveMode_
                        ? proxy_->saveWithComment(pendingConfirm_->getComment(), pendingPath_)
                        : proxy_->loadFromFile(pendingPath_);
    // The page is reread whatever the outcome, so a new save shows its thumbnail and date at once.
    refreshPage();
    if (!ok) {
        // The state is still kConfirming here, which showFailure requires.
        showFailure();
    } else if (!saveMode_) {
        close();
    } else {
        endConfirmation();
    }
}

void SaveWindow::endConfirmation() {
    // Idle means nothing is open, so repeated calls do nothing.
    if (confirmationState_ == kIdle) {
        return;
    }
    if (pendingConfirm_) {
        kelp::rux::discardFrame(pendingConfirm_.get());
        pendingConfirm_.reset();
    }
    failureBox_.reset();
    confirmationState_ = kIdle;
    setMouseEnabled(true);
}

void SaveWindow::showFailure() {
    // The state check keeps a failure report from opening without a confirmation in progress.
    if (confirmationState_ != kConfirming) {
        return;
    }
    std::unique_ptr<nov::MessageBoxBase> box;
    if (messageBoxes_ != nullptr) {
        box = messageBoxes_->create(windowParent_,
                                    kelp::MessageCatalog::translate(
                                        saveMode_
                                            ? "Failed to save game."
                                            : "Failed to load game.\nThe game goes on as it was."),
                                    nov::kMessageBoxOk);
    }
    // With no factory or no box there is nothing to wait for, so the confirmation ends at once.
    if (!box) {
        endConfirmation();
        return;
    }
    box->addListener(nov::MessageBoxEventInvoker(this, &SaveWindow::onFailureClosed));
    box->show();
    setMouseEnabled(false);
    failureBox_ = std::move(box);
    // kReportingFailure keeps ready() false, so clicks, Escape and right clicks stay ignored until
    // the box closes.
    confirmationState_ = kReportingFailure;
}

void SaveWindow::onFailureClosed(const nov::MessageBoxEvent&) {
    if (isOpen() && confirmationState_ == kReportingFailure) {
        endConfirmation();
    }
}

void SaveWindow::onChange(const kelp::core::ChangeEvent& event) {
    if (!isOpen()) {
        return;
    }
    if (pageGroup_ && event.source == pageGroup_.get()) {
        const int32_t g = pageGroup_->selectedIndex;
        if (g >= 0) {
            // The inverse of the mapping in selectPage: in load mode index 0 is the special page
            // and index g is page g - 1. A negative index, meaning no selection, is ignored.
            selectPage(saveMode_ ? g : (g == 0 ? kSpecialPage : g - 1));
        }
        return;
    }
    const int32_t slot = slotOfButton(event.source);
    if (slot == kNoSlot) {
        return;
    }
    constexpr int32_t kTipBits = kelp::rux::kButtonRollover | kelp::rux::kButtonFocused;
    // what holds the flags that changed and value their new states. The tip shows while either
    // rollover or focus is on and hides once both are off.
    if ((event.what & kTipBits) != 0) {
        if ((event.value & kTipBits) != 0) {
            showInfoTip(slot);
        } else {
            hideInfoTip();
        }
    }
}

void SaveWindow::showInfoTip(int32_t slot) {
    SaveSlotButton* button = buttonOfSlot(slot);
    // A slot without chapter and comment has nothing to tell: no empty tip.
    if (button == nullptr || !button->hasData() ||
        (button->chapter().empty() && button->comment().empty())) {
        hideInfoTip();
        return;
    }
    // Hiding first cancels any tip still waiting to appear for another slot.
    hideInfoTip();
    infoTip_->setTexts(button->chapter(), button->comment());
    int32_t dx = 0;
    int32_t dy = 0;
    kelp::imagecompo::Component* tipParent = infoTip_->parent();
    if (tipParent != nullptr) {
        kelp::imagecompo::Component::offsetBetween(button, tipParent, dx, dy);
    }
    const auto& b = button->bounds();
    const auto& t = infoTip_->bounds();
    // Centres the tip under the button, its top 10 pixels above the button's bottom edge. For
    // example, a button at x 100, width 80, with a tip 120 wide and no offset, gives left 80.
    int32_t left = dx + b.x + b.width / 2 - t.width / 2;
    int32_t top = dy + b.y + b.height - 10;
    auto area = tipParent != nullptr ? tipParent->bounds() : b;
    if (tipParent == nullptr) {
        area = {0, 0, 800, 600};
    }
    // The min clamps come last, so a tip larger than the area keeps its right or bottom edge
    // inside and may cross the left or top edge.
    left = std::max(left, area.x);
    top = std::max(top, area.y);
    left = std::min(left, area.x + area.width - t.width);
    top = std::min(top, area.y + area.height - t.height);
    infoTip_->setPosition(left, top);
    // The tip becomes visible only when its run() fires after kInfoTipDelayMs.
    kelp::core::TimerTask::scheduleOnce(infoTip_.get(), kInfoTipDelayMs);
}

void SaveWindow::hideInfoTip() {
    if (!infoTip_) {
        return;
    }
    kelp::core::TimerTask::cancel(infoTip_.get());
    infoTip_->setVisible(false);
}

void SaveWindow::keyDown(const kelp::imagecompo::KeyEvent& event) {
    // Escape closes only when idle, so it never closes the window behind an open confirmation.
    if (isOpen() && confirmationState_ == kIdle && kelp::rux::isKeyCommand("Basic.Escape", event)) {
        close();
    }
}

void SaveWindow::onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    // During a confirmation the right click is left unhandled and the window stays open.
    if (isOpen() && confirmationState_ == kIdle) {
        close();
        args.handled = true;
    }
}

} // namespace quavensys
