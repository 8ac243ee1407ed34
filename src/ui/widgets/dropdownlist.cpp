/*
 * Implements a drop-down list: a label shows the selected text, and a push button's action opens a
 * ListBox pop-up on the input root of the tree, just below the widget. While the pop-up is open,
 * this list listens to the pop-up's change events, left and right presses and keys. A changed
 * selection selects that row and closes the pop-up, a press delivered through the pop-up closes
 * it, and the keys move the focused row, choose it or close. openPopup first closes any open
 * pop-up, and closePopup and the destructor detach all four listeners before the pop-up is
 * dropped. Changes reach the list's own listeners as {list, 0, code, value}.
 */
#include "ui/widgets/dropdownlist.h"

#include "ui/widgets/keycommands.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/textlabel.h"
#include "ui/widgets/widgetevents.h"

#include <algorithm>

namespace kelp::rux {

using kelp::imagecompo::Component;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::KeyEvent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;

DropDownList::DropDownList(InputableComponent* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "DropDownList") {
    setKeyEnabled(true);
    setVisible(true);
    label_ = makeComponent<TextLabel>(this, "", "-rux-dropdownlist-selected-text");
    button_ = makeComponent<PushButton>(this, "", "-rux-dropdownlist-button");
    // Setting the command words also turns the button's action events on. onAction ignores the
    // words and only opens the pop-up.
    button_->setActionCommand(1, 0, 0);
    button_->addActionListener(this);
}

DropDownList::~DropDownList() {
    if (popup_) {
        // Released without an event. Something else may still hold the pop-up for a moment (the
        // tree while it is being emptied): it must not tell this list anything afterwards.
        detachPopup(*popup_);
        popup_->setVisible(false);
        popup_->releaseFocus();
        popup_->releaseMouseCapture(popup_.get());
        popup_.reset();
    }
}

void DropDownList::detachPopup(ListBox& list) {
    list.removeChangeListener(this);
    list.removeRoutedListener(RoutedList::LeftButtonDown, this);
    list.removeRoutedListener(RoutedList::RightButtonDown, this);
    list.removeKeyListener(this);
}

void DropDownList::addItem(const std::string& text) {
    items_.push_back(text);
}

int32_t DropDownList::indexOfItem(const std::string& text) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == text) {
            return int32_t(i);
        }
    }
    // A miss returns one past the last index, so passing it to setSelectedIndex or getItemText is
    // treated as out of range.
    return int32_t(items_.size());
}

std::string DropDownList::getItemText(int32_t index) const {
    if (index < 0 || size_t(index) >= items_.size()) {
        return {};
    }
    return items_[size_t(index)];
}

void DropDownList::setSelectedIndex(int32_t index) {
    if (index < 0 || size_t(index) >= items_.size()) {
        return;
    }
    label_->setText(items_[size_t(index)]);
    selectedIndex_ = index;
    // Posted even when the index equals the current selection.
    post(kDropDownSelectionSet, index);
}

void DropDownList::addChangeListener(kelp::core::ChangeListener* listener) {
    if (listener != nullptr) {
        changeListeners_.push_back(listener);
    }
}

void DropDownList::post(int32_t what, int32_t value) {
    postChangeEvent(changeListeners_,
                    kelp::core::ChangeEvent{static_cast<UIComponent*>(this), 0, what, value});
}

void DropDownList::openPopup() {
    // A pop-up that is still open is closed first, so that it holds neither the focus nor the
    // mouse capture once it is gone.
    closePopup();
    Component* root = this;
    while (root->parent() != nullptr) {
        root = root->parent();
    }
    // The pop-up has to hang on an input-capable root; without one, nothing opens and nothing is
    // posted.
    auto* inputRoot = dynamic_cast<InputableComponent*>(root);
    if (inputRoot == nullptr) {
        return;
    }
    auto list = makeComponent<ListBox>(inputRoot, id() + "--" + className() + "--dropbox",
                                       "-rux-dropdownlist-listbox");
    ListBox* raw = list.get();
    // The extra reference is given back by the deleter, which also takes the list out of its
    // parent. Whichever holder drops the pop-up last removes it from the tree.
    raw->addRef();
    popup_ = std::shared_ptr<ListBox>(raw, [](ListBox* l) {
        if (Component* p = l->parent()) {
            p->removeChild(l);
        }
        l->release();
    });
    for (const std::string& item : items_) {
        popup_->addItem(item);
    }
    popup_->layoutItems();
    // With no items, the initial index 0 fails this test, so no row is marked and the pop-up does
    // not scroll.
    if (size_t(selectedIndex_) < items_.size()) {
        if (AbstractButton* row = popup_->row(selectedIndex_)) {
            row->setSelected(true);
        }
        popup_->layoutItems();
        popup_->scrollToItem(selectedIndex_, false);
    }
    // The widget's bottom-left corner plus the positions of this widget and each ancestor below
    // the root. The sum is kept in 64 bits so it cannot wrap before clampedSum brings it back into
    // range.
    int64_t x = bounds().x;
    int64_t y = int64_t(bounds().y) + bounds().height;
    for (const Component* c = this; c != nullptr && c != root; c = c->parent()) {
        x += c->x();
        y += c->y();
    }
    popup_->setPosition(clampedSum(x), clampedSum(y));
    popup_->requestFocus();
    // Focus and capture are taken here, and closePopup gives both back.
    popup_->captureMouse(popup_.get(), false);
    popup_->addChangeListener(this);
    popup_->addRoutedListener(RoutedList::LeftButtonDown, this);
    popup_->addRoutedListener(RoutedList::RightButtonDown, this);
    popup_->addKeyListener(this);
    post(kDropDownPopupChanged, 1);
    focusRow_ = -1;
    // The keyboard focus starts on the selected row; with 5 items and selection 2 that is row 2,
    // and with an invalid selection it is row 0.
    focusPopupRow(size_t(selectedIndex_) < items_.size() ? selectedIndex_ : 0);
}

void DropDownList::closePopup() {
    if (!popup_) {
        return;
    }
    focusRow_ = -1;
    // popup_ is emptied before hiding and releasing. Events raised by those steps find no pop-up
    // in onChange or keyDown and are ignored, and a nested closePopup returns at once.
    std::shared_ptr<ListBox> list = std::move(popup_);
    if (list->isVisible()) {
        list->invalidate();
        list->setVisible(false);
    }
    list->releaseFocus();
    list->releaseMouseCapture(list.get());
    detachPopup(*list);
    // If no other holder remains, this runs the deleter, which removes the list from its parent
    // before the close is posted.
    list.reset();
    post(kDropDownPopupChanged, 0);
}

void DropDownList::onAction(const kelp::core::ActionEvent&) {
    openPopup();
}

void DropDownList::onChange(const kelp::core::ChangeEvent& event) {
    // Only events from the pop-up that is open now count.
    if (!popup_ || event.source != static_cast<UIComponent*>(popup_.get())) {
        return;
    }
    if (event.what == kListSelectionChanged) {
        // Choosing the row that is already selected leaves the pop-up open.
        if (event.value != selectedIndex_) {
            setSelectedIndex(event.value);
            closePopup();
        }
    } else if (event.what == kListRolloverChanged) {
        post(kDropDownRolloverChanged, event.value);
    }
}

void DropDownList::onMouseLeftButtonDown(RoutedMouseEventArgs& args) {
    // Any left or right press routed through the open pop-up closes it and is marked handled.
    closePopup();
    args.handled = true;
}

void DropDownList::onMouseRightButtonDown(RoutedMouseEventArgs& args) {
    closePopup();
    args.handled = true;
}

// Only key-downs map to a pop-up key. Key-ups and other kinds give None, so previewKeyStroke does
// not claim them.
DropDownList::PopupKey DropDownList::popupKey(const KeyEvent& event) {
    if (event.kind != kelp::imagecompo::kKeyDown) {
        return PopupKey::None;
    }
    if (isKeyCommand(kBasicEscape, event)) {
        return PopupKey::Close;
    }
    if (isKeyCommand(kBasicEnter, event)) {
        return PopupKey::Choose;
    }
    if (isKeyCommand(kBasicDirUp, event) || isKeyCommand(kBasicDirLeft, event) ||
        isKeyCommand(kBasicFocusPrev, event)) {
        return PopupKey::Previous;
    }
    if (isKeyCommand(kBasicDirDown, event) || isKeyCommand(kBasicDirRight, event) ||
        isKeyCommand(kBasicFocusNext, event)) {
        return PopupKey::Next;
    }
    if (isKeyCommand(kBasicHome, event)) {
        return PopupKey::First;
    }
    if (isKeyCommand(kBasicEnd, event)) {
        return PopupKey::Last;
    }
    return PopupKey::None;
}

void DropDownList::focusPopupRow(int32_t index) {
    if (!popup_ || popup_->getItemCount() == 0) {
        return;
    }
    // The clamp keeps the focus on an end row. With 4 rows, Next from row 3 asks for 4 and stays
    // on 3, and Previous from -1 asks for -2 and lands on 0.
    index = std::clamp<int32_t>(index, 0, popup_->getItemCount() - 1);
    focusRow_ = index;
    if (AbstractButton* row = popup_->row(index)) {
        row->requestFocus();
    }
    popup_->scrollToItem(index, false);
}

bool DropDownList::previewKeyStroke(const KeyEvent& event) {
    // A key is claimed only while a pop-up is open and the key maps to an action, so keyDown
    // handles it before the rows do.
    return popup_ && popupKey(event) != PopupKey::None;
}

void DropDownList::keyDown(const KeyEvent& event) {
    if (!popup_) {
        return;
    }
    switch (popupKey(event)) {
    case PopupKey::Previous:
        focusPopupRow(focusRow_ - 1);
        break;
    case PopupKey::Next:
        focusPopupRow(focusRow_ + 1);
        break;
    case PopupKey::First:
        focusPopupRow(0);
        break;
    case PopupKey::Last:
        focusPopupRow(popup_->getItemCount() - 1);
        break;
    case PopupKey::Choose: {
        // The focused row is read before closePopup resets it to -1. A negative row, or the
        // already selected one, only closes the pop-up.
        const int32_t row = focusRow_;
        closePopup();
        if (row >= 0 && row != selectedIndex_) {
            setSelectedIndex(row);
        }
        break;
    }
    case PopupKey::Close:
        closePopup();
        break;
    case PopupKey::None:
        break;
    }
}

} // namespace kelp::rux
