#pragma once

#include "platform/frame/eventmessage.h"
#include "screen/ref.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/scrollbar.h"
#include "ui/widgets/uicomponent.h"

#include <memory>
#include <string>

namespace kelp::rux {

// List-box events: {list box, 0, code, row index}.
inline constexpr int32_t kListSelectionChanged = 1;
inline constexpr int32_t kListRolloverChanged = 2;

// A vertical list of selectable rows ("ListBox") with a vertical scroll bar: each row is a
// RadioButton ("-rux-listbox-item-button") in a content panel ("-rux-listbox-content") that moves
// behind the list box's bounds to scroll; the rows form one ButtonGroup. Tells its listeners
// {list box, 0, 1, index} when the selected row changes and {list box, 0, 2, index} when the row
// under the pointer (or with the focus) changes. The wheel scrolls three rows a notch.
class ListBox : public UIComponentWithBG,
                public kelp::core::ChangeListener,
                public kelp::imagecompo::RoutedMouseEventListener {
public:
    ListBox(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
    ~ListBox() override;

    // Appends a one-column row; nothing is laid out until layoutItems.
    void addItem(const std::string& text);
    // A row of two labels ("-rux-listbox-item-text1" and "-text2") inserted at the index.
    void addTwoColumnItem(const std::string& text1, const std::string& text2, int32_t index,
                          bool relayout);
    void insertItem(int32_t index, std::shared_ptr<AbstractButton> row, bool relayout);
    // Restacks the rows in order, sizes the list box again and updates the scroll range.
    void layoutItems();
    void updateScrollRange();
    std::string getItemText(int32_t index) const;
    // Selects the row (when in range), lays out and scrolls it into view.
    void setSelectedIndex(int32_t index);
    // Scrolls so that the row is visible (at the top when alignTop).
    void scrollToItem(int32_t index, bool alignTop);
    void addChangeListener(kelp::core::ChangeListener* listener);
    void removeChangeListener(kelp::core::ChangeListener* listener);
    int32_t getItemCount() const { return rows_.count(); }
    int32_t getSelectedIndex() const { return rows_.selectedIndex; }
    int32_t getRolloverIndex() const { return rows_.rolloverIndex; }
    // Takes the row out (a selection of it becomes -1 with its event; later rows move up).
    void removeItem(int32_t index, bool relayout);
    // No row selected.
    void clearSelection();
    // Empties the list (a selection becomes -1 with its event).
    void removeAllItems();

    Panel* content() const { return content_.get(); }
    Scrollbar* scrollbar() const { return scrollbar_.get(); }
    AbstractButton* row(int32_t index) const;

    void sizeChanged() override;
    void onChange(const kelp::core::ChangeEvent& event) override;
    void onMouseWheel(kelp::imagecompo::RoutedMouseEventArgs& args) override;

private:
    kelp::imagecompo::Ref<Panel> content_;
    kelp::imagecompo::Ref<Scrollbar> scrollbar_;
    ButtonGroup rows_;
};

} // namespace kelp::rux
