#pragma once

#include "imagemodel/image.h"
#include "platform/frame/eventmessage.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "services/windows/messagebox.h"
#include "ui/widgets/frame.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {
class ButtonGroup;
class Panel;
class PushButton;
} // namespace kelp::rux

namespace nov {
class ContextManager;
class UserSaveLoadProxy;
} // namespace nov

namespace quavensys {

class SaveConfirmWindow;
class SaveInfoTip;
class SaveSlotButton;

// The product's window for saving and loading: the 120 save slots as 10 pages of 12 slot
// buttons with a page selector, plus, when loading, a special page with the quick save, the
// save on exit and the scenario's four automatic saves. A click on a slot asks for confirmation
// and then saves into the slot's file or loads from it; failures are reported in a message box.
// A load that succeeds closes the window. Escape, a right click and the close button close it.
class SaveWindow : public kelp::rux::Frame,
                   public kelp::core::ActionListener,
                   public kelp::core::ChangeListener,
                   public kelp::imagecompo::KeyListener,
                   public kelp::imagecompo::RoutedMouseEventListener,
                   public kelp::core::MemFunEventListener {
public:
    static constexpr int32_t kPageCount = 10;
    static constexpr int32_t kSlotsPerPage = 12;
    static constexpr int32_t kSlotCount = kPageCount * kSlotsPerPage;
    static constexpr int32_t kSpecialSlotCount = 6;
    static constexpr int32_t kSpecialSlotBase = -1000;
    static constexpr int32_t kSpecialPage = -2;
    static constexpr int32_t kNoPage = -1;
    static constexpr int32_t kNoSlot = INT32_MIN;
    static constexpr int32_t kCloseAction = 6;
    static constexpr int32_t kFirstNormalSlotAction = 7;
    static constexpr uint32_t kInfoTipDelayMs = 200;

    enum ConfirmationState : int32_t { kIdle = 0, kConfirming = 1, kReportingFailure = 2 };

    // Builds the complete window, hidden, and chooses the page of the newest normal save.
    SaveWindow(kelp::imagecompo::InputableComponent* parent, bool saveMode,
               const std::string& exitSaveFileName, nov::UserSaveLoadProxy* proxy,
               nov::MessageBoxFactory* messageBoxes);
    ~SaveWindow() override;

    // Special slot k's caption and file (load mode).
    static std::string specialSlotCaption(int32_t k);
    std::string specialSlotPath(int32_t k) const;
    // The file of a slot index: special slots as above, normal slots their slot file, anything
    // else empty.
    std::string slotFilePath(int32_t slot) const;

    void show(bool takeFocus) override;
    void selectPage(int32_t page);
    void refreshPage();

    void onAction(const kelp::core::ActionEvent& event) override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return true; }
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onConfirmClosed(const kelp::rux::FrameEvent& event);
    void onFailureClosed(const nov::MessageBoxEvent& event);

    bool saveMode() const { return saveMode_; }
    bool ready() const { return confirmationState_ == kIdle; }
    int32_t confirmationState() const { return confirmationState_; }
    int32_t currentPage() const { return currentPage_; }
    int32_t newestSlot() const { return newestSlot_; }
    const std::vector<kelp::imagecompo::Ref<SaveSlotButton>>& normalButtons() const {
        return normalButtons_;
    }
    const std::vector<kelp::imagecompo::Ref<SaveSlotButton>>& specialButtons() const {
        return specialButtons_;
    }
    kelp::rux::ButtonGroup* pageGroup() const { return pageGroup_.get(); }
    SaveInfoTip* infoTip() const { return infoTip_.get(); }
    SaveConfirmWindow* pendingConfirmation() const { return pendingConfirm_.get(); }
    nov::MessageBoxBase* failureBox() const { return failureBox_.get(); }
    kelp::rux::PushButton* closeButton() const { return closeButton_.get(); }
    kelp::rux::Panel* normalSlotsPanel() const { return normalSlots_.get(); }
    kelp::rux::Panel* specialSlotsPanel() const { return specialSlots_.get(); }

private:
    nov::ContextManager& manager() const;
    int32_t findNewestNormalSave();
    void buildContents();
    void buildPageSelector();
    void buildNormalSlots();
    void buildSpecialSlots();
    void refreshSlotButton(SaveSlotButton& button, int32_t slot, const std::string& path);
    // The button that shows the slot now, or null.
    SaveSlotButton* buttonOfSlot(int32_t slot) const;
    int32_t slotOfButton(const void* source) const;
    void askConfirmation(int32_t slot);
    void openConfirmWindow(const std::string& message, int32_t slot, const std::string& place);
    void endConfirmation();
    void showFailure();
    void showInfoTip(int32_t slot);
    void hideInfoTip();

    bool saveMode_;
    nov::UserSaveLoadProxy* proxy_;
    nov::MessageBoxFactory* messageBoxes_;
    std::string exitSaveFileName_;
    std::shared_ptr<kelp::image::Image> noDataEnabledImage_;
    std::shared_ptr<kelp::image::Image> noDataDisabledImage_;
    // The parent of the window, its tip, its confirmations and its message boxes.
    kelp::imagecompo::InputableComponent* windowParent_;
    int32_t confirmationState_ = kIdle;
    int32_t currentPage_ = kNoPage;
    int32_t newestSlot_ = -1;
    kelp::imagecompo::Ref<kelp::rux::Panel> header_;
    kelp::imagecompo::Ref<kelp::rux::Panel> pageSelector_;
    kelp::imagecompo::Ref<kelp::rux::Panel> body_;
    kelp::imagecompo::Ref<kelp::rux::Panel> normalSlots_;
    kelp::imagecompo::Ref<kelp::rux::Panel> specialSlots_;
    std::unique_ptr<kelp::rux::ButtonGroup> pageGroup_;
    std::vector<kelp::imagecompo::Ref<SaveSlotButton>> normalButtons_;
    std::vector<kelp::imagecompo::Ref<SaveSlotButton>> specialButtons_;
    kelp::imagecompo::Ref<SaveInfoTip> infoTip_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> closeButton_;
    kelp::imagecompo::Ref<SaveConfirmWindow> pendingConfirm_;
    std::string pendingPath_;
    std::unique_ptr<nov::MessageBoxBase> failureBox_;
};

} // namespace quavensys
