/*
 * Shows selectable rows inside a content panel and scrolls them by moving that panel up by the
 * scroll track's value. The rows live in a ButtonGroup that reports selection and rollover changes
 * with the list box as source. Scroll values reach onChange from the scrollbar, while the wheel
 * and scrollToItem set the track value directly; updateScrollRange derives the range from the
 * content panel's bounds. addItem and removeAllItems do no layout, so callers follow them with
 * layoutItems, which restacks, resizes and then updates the range.
 */
#include "ui/widgets/listbox.h"

#include "ui/stylesheet/views.h"
#include "ui/widgets/textlabel.h"

#include <algorithm>

namespace kelp::rux {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;

ListBox::ListBox(InputableComponent* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "ListBox") {
    setKeyEnabled(true);
    setVisible(true);
    addRoutedListener(RoutedList::MouseWheel, this);
    content_ = makeComponent<Panel>(this, "", "-rux-listbox-content");
    scrollbar_ = makeComponent<Scrollbar>(this, "", "-rux-listbox-vscroll");
    // The scrollbar makes itself the track's event source, so onChange receives these changes with
    // the scrollbar, not the track, as source.
    scrollbar_->getTrack()->addChangeListener(this);
    // Group events are sent with the list box as source, using codes 1 for selection and 2 for
    // rollover.
    rows_.eventSource = static_cast<UIComponent*>(this);
    rows_.selectedIndexCode = kListSelectionChanged;
    rows_.rolloverIndexCode = kListRolloverChanged;
    rows_.rolloverEventsOn = true;
}

ListBox::~ListBox() {
    // Empties the group before the members it refers to are destroyed.
    rows_.removeAllButtons();
}

// Every index-taking method uses this bounds check, so out-of-range indexes are ignored.
AbstractButton* ListBox::row(int32_t index) const {
    if (index < 0 || index >= rows_.count()) {
        return nullptr;
    }
    return rows_.buttons()[size_t(index)].get();
}

// Appended at the end with no layout and no scroll-range update.
void ListBox::addItem(const std::string& text) {
    auto row = makeComponent<RadioButton>(content_.get(), "", "-rux-listbox-item-button");
    row->setText(text);
    row->repaint();
    rows_.insertButton(rows_.count(), shareButton(std::move(row)));
}

void ListBox::addTwoColumnItem(const std::string& text1, const std::string& text2, int32_t index,
                               bool relayout) {
    auto row = makeComponent<RadioButton>(content_.get(), "", "-rux-listbox-item-button");
    auto first = makeComponent<TextLabel>(row.get(), "", "-rux-listbox-item-text1");
    first->setText(text1);
    auto second = makeComponent<TextLabel>(row.get(), "", "-rux-listbox-item-text2");
    second->setText(text2);
    insertItem(index, shareButton(std::move(row)), relayout);
}

void ListBox::insertItem(int32_t index, std::shared_ptr<AbstractButton> row, bool relayout) {
    rows_.insertButton(index, std::move(row));
    if (relayout) {
        layoutItems();
    }
}

void ListBox::layoutItems() {
    // Row i gets z -i (0, -1, -2, ...); z is only set where it differs.
    for (int32_t i = 0; i < rows_.count(); ++i) {
        AbstractButton* b = rows_.buttons()[size_t(i)].get();
        if (b->z() != -i) {
            b->setZ(-i);
        }
    }
    // Sizing comes first because the scroll range is read from the new content and list-box
    // bounds.
    updateSize();
    updateScrollRange();
}

void ListBox::updateScrollRange() {
    if (!scrollbar_ || !content_) {
        return; // still being built
    }
    ScrollTrack* track = scrollbar_->getTrack();
    const int32_t value = track->getValue();
    const Rect& cb = content_->bounds();
    // For example, content at y 0 with height 500 in a list box 200 high gives minimum 0, maximum
    // 500 and visible amount 200.
    scrollbar_->setMinimum(cb.y);
    scrollbar_->setMaximum(clampedSum(int64_t(cb.y) + cb.height));
    scrollbar_->setVisibleAmount(bounds().height);
    // The saved value is set again after the range changes, and the panel is then placed from the
    // value the track reports.
    track->setValue(value, true);
    content_->setPosition(content_->x(), clampedSum(-int64_t(track->getValue())));
    if (rows_.count() > 0) {
        // The scroll step is the first row's height, so wheel steps assume rows of equal height.
        track->setUnitIncrement(rows_.buttons()[0]->bounds().height);
    }
}

std::string ListBox::getItemText(int32_t index) const {
    const AbstractButton* b = row(index);
    return b != nullptr ? b->text() : std::string();
}

void ListBox::setSelectedIndex(int32_t index) {
    AbstractButton* b = row(index);
    if (b == nullptr) {
        return;
    }
    if (!b->isSelected()) {
        b->setSelected(true);
    }
    layoutItems();
    scrollToItem(index, false);
}

void ListBox::scrollToItem(int32_t index, bool alignTop) {
    AbstractButton* b = row(index);
    if (b == nullptr) {
        return;
    }
    ScrollTrack* track = scrollbar_->getTrack();
    const int64_t top = int64_t(b->y()) + b->bounds().y;
    int64_t target = top;
    // For example, with value 100 and extent 200, a row at 250 that is 80 high ends at 330, past
    // 300, so the target becomes 130. A row above the value is scrolled to its top, and a row
    // already fully visible causes no change.
    if (!alignTop && top >= track->getValue()) {
        const int64_t bottom = top + b->bounds().height;
        const int64_t visibleEnd = int64_t(track->getValue()) + track->getExtent();
        if (visibleEnd >= bottom) {
            return;
        }
        target = bottom - track->getExtent();
    }
    track->setValue(clampedSum(target), true);
}

void ListBox::addChangeListener(kelp::core::ChangeListener* listener) {
    rows_.addChangeListener(listener);
}

void ListBox::removeChangeListener(kelp::core::ChangeListener* listener) {
    rows_.removeChangeListener(listener);
}

void ListBox::removeItem(int32_t index, bool relayout) {
    if (row(index) == nullptr) {
        return;
    }
    rows_.removeButtonAt(index);
    if (relayout) {
        layoutItems();
    }
}

void ListBox::clearSelection() {
    rows_.clearSelection();
}

void ListBox::removeAllItems() {
    rows_.removeAllButtons();
}

// Recomputing the range keeps the visible amount equal to the current height.
void ListBox::sizeChanged() {
    updateScrollRange();
}

void ListBox::onChange(const kelp::core::ChangeEvent& event) {
    // Only value changes coming from the scrollbar move the content.
    if (event.source != static_cast<UIComponent*>(scrollbar_.get()) ||
        event.what != kValueChanged) {
        return;
    }
    content_->setPosition(content_->x(), clampedSum(-int64_t(event.value)));
    repaint();
}

void ListBox::onMouseWheel(RoutedMouseEventArgs& args) {
    ScrollTrack* track = scrollbar_->getTrack();
    // For example, a unit of 20 and a delta of 120 give a step of 60, which is three rows.
    // Division truncates, so a delta of 30 gives 15.
    int64_t step = int64_t(track->getUnitIncrement()) * args.event.wheelDelta * 3 / 120;
    if (track->view() && track->view()->isInverted()) {
        step = -step;
    }
    track->setValue(clampedSum(int64_t(track->getValue()) - step), true);
    args.handled = true;
}

} // namespace kelp::rux
