#pragma once

#include "platform/frame/eventmessage.h"
#include "screen/ref.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/uicomponent.h"

#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {

class ListBox;
class TextLabel;

// Drop-down list events: {list, 0, code, value}.
inline constexpr int32_t kDropDownSelectionSet = 1;    // value: the index
inline constexpr int32_t kDropDownRolloverChanged = 2; // value: the row of the open pop-up
inline constexpr int32_t kDropDownPopupChanged = 16;   // value: 1 opened, 0 closed

// The selected entry of a list of texts in a label ("-rux-dropdownlist-selected-text") with a
// drop button ("-rux-dropdownlist-button") that opens a pop-up ListBox
// ("-rux-dropdownlist-listbox", id "<id>--<class>--dropbox") below the widget, on the root of the
// tree. Choosing another row selects it and closes the pop-up; a press outside closes it. The
// open pop-up takes the keyboard: the focus starts on the selected row (else the first), the
// arrows, Tab, Home and End move it through the rows, Enter chooses the row and Escape closes the
// pop-up; the pop-up claims these keys.
class DropDownList : public UIComponentWithBG,
                     public kelp::core::ActionListener,
                     public kelp::core::ChangeListener,
                     public kelp::imagecompo::RoutedMouseEventListener,
                     public kelp::imagecompo::KeyListener {
public:
    DropDownList(kelp::imagecompo::InputableComponent* parent, std::string id,
                 std::string className);
    ~DropDownList() override;

    void addItem(const std::string& text);
    // The first equal entry, or the item count when none.
    int32_t indexOfItem(const std::string& text) const;
    std::string getItemText(int32_t index) const;
    std::string getSelectedItem() const { return getItemText(selectedIndex_); }
    int32_t getSelectedIndex() const { return selectedIndex_; }
    int32_t getItemCount() const { return int32_t(items_.size()); }
    // Shows the entry and posts {list, 0, 1, index} (also when unchanged); an index outside the
    // entries is ignored.
    void setSelectedIndex(int32_t index);
    void addChangeListener(kelp::core::ChangeListener* listener);

    void openPopup();
    void closePopup();
    ListBox* popup() const { return popup_.get(); }
    TextLabel* label() const { return label_.get(); }
    PushButton* dropButton() const { return button_.get(); }

    void onAction(const kelp::core::ActionEvent& event) override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    // The pop-up's keys (asked before its rows).
    bool previewKeyStroke(const kelp::imagecompo::KeyEvent& event) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    // The row of the open pop-up that has the keyboard focus, or -1.
    int32_t focusedRow() const { return popup_ ? focusRow_ : -1; }

private:
    enum class PopupKey { None, Previous, Next, First, Last, Choose, Close };
    static PopupKey popupKey(const kelp::imagecompo::KeyEvent& event);
    void focusPopupRow(int32_t index);
    void post(int32_t what, int32_t value);
    void detachPopup(ListBox& list);

    kelp::imagecompo::Ref<TextLabel> label_;
    kelp::imagecompo::Ref<PushButton> button_;
    std::shared_ptr<ListBox> popup_;
    std::vector<std::string> items_;
    int32_t selectedIndex_ = 0;
    int32_t focusRow_ = -1;
    std::vector<kelp::core::ChangeListener*> changeListeners_;
};

} // namespace kelp::rux
