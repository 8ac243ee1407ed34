/*
 * Moves keyboard focus among UIComponents. A key command maps to a direction, and the direction
 * picks a target by one of three searches. Arrow directions score components by position, first in
 * the parent and then in each ancestor in turn. Home and End take the first or last target inside
 * the parent. Next and Prev walk the tree in child order and wrap around inside the nearest Frame
 * or the top component. Every search looks inside components that take keys and are visible, even
 * disabled ones, but returns only an enabled one.
 */
#include "ui/widgets/keycommands.h"
#include "ui/widgets/uicomponent.h"

#include <cmath>
#include <limits>

namespace kelp::rux {

using kelp::imagecompo::Component;
using kelp::imagecompo::KeyEvent;

// Table order settles an event that matches several commands, because the first match wins.
int32_t UIComponent::keyToFocusDirection(const KeyEvent& event) {
    static constexpr struct {
        const char* command;
        int32_t direction;
    } kCommands[] = {
        {kBasicDirLeft, kFocusLeft}, {kBasicDirUp, kFocusUp},   {kBasicDirRight, kFocusRight},
        {kBasicDirDown, kFocusDown}, {kBasicHome, kFocusHome},  {kBasicEnd, kFocusEnd},
        {kBasicFocusNext, kFocusNext}, {kBasicFocusPrev, kFocusPrev},
    };
    for (const auto& c : kCommands) {
        if (isKeyCommand(c.command, event)) {
            return c.direction;
        }
    }
    return kFocusNone;
}

bool UIComponent::isFocusNavigationKey(const KeyEvent& event) {
    return keyToFocusDirection(event) != kFocusNone;
}

void UIComponent::navigateByKey(const KeyEvent& event) {
    moveFocus(keyToFocusDirection(event));
}

// Nothing happens unless this component holds the focus, and the focus stays where it is when no
// target is found.
void UIComponent::moveFocus(int32_t direction) {
    if (!hasFocus()) {
        return;
    }
    if (UIComponent* target = findFocusTarget(direction)) {
        target->requestFocus();
    }
}

// The arrow vectors are normalized by findInDirection, so only their axis and sign matter. Home
// and End search the parent, so the result can be this component itself.
UIComponent* UIComponent::findFocusTarget(int32_t direction) {
    switch (direction) {
    case kFocusLeft:
        return findInDirection(-1000, 0);
    case kFocusUp:
        return findInDirection(0, -1000);
    case kFocusRight:
        return findInDirection(1000, 0);
    case kFocusDown:
        return findInDirection(0, 1000);
    case kFocusHome:
        return firstFocusTarget(dynamic_cast<UIComponent*>(parent()));
    case kFocusEnd:
        return lastFocusTarget(dynamic_cast<UIComponent*>(parent()));
    case kFocusNext:
        return nextFocusTarget(this);
    case kFocusPrev:
        return prevFocusTarget(this);
    default:
        return nullptr;
    }
}

bool UIComponent::isFocusTarget(const Component* component) {
    auto* c = dynamic_cast<UIComponent*>(const_cast<Component*>(component));
    return c != nullptr && c->isEnabled() && c->keyEnabled() && c->isVisible();
}

namespace {

// A child that searches may look into: a visible, focusable UIComponent.
UIComponent* searchableChild(Component* child) {
    // Unlike isFocusTarget, this skips the isEnabled check, so a disabled container is still
    // searched for enabled children.
    auto* c = dynamic_cast<UIComponent*>(child);
    return c != nullptr && c->keyEnabled() && c->isVisible() ? c : nullptr;
}

template <bool kForward>
UIComponent* edgeFocusTarget(UIComponent* container) {
    if (container == nullptr || !container->keyEnabled() || !container->isVisible()) {
        return nullptr;
    }
    // A copy: asking isEnabled may not change the list under the walk.
    const std::vector<kelp::imagecompo::Ref<Component>> list = container->children();
    const size_t n = list.size();
    for (size_t k = 0; k < n; ++k) {
        Component* child = list[kForward ? k : n - 1 - k].get();
        UIComponent* c = searchableChild(child);
        if (c == nullptr) {
            continue;
        }
        // An enabled child is returned without looking inside it. A disabled child is searched
        // depth first before the next sibling, so the result is the enabled component nearest that
        // end.
        if (c->isEnabled()) {
            return c;
        }
        if (UIComponent* r = edgeFocusTarget<kForward>(c)) {
            return r;
        }
    }
    return nullptr;
}

// The sibling after (or before) cur in its parent's child order.
Component* adjacentSibling(Component* cur, bool forward) {
    Component* p = cur->parent();
    if (p == nullptr) {
        return nullptr;
    }
    const auto& list = p->children();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == cur) {
            if (forward) {
                return i + 1 < list.size() ? list[i + 1].get() : nullptr;
            }
            return i > 0 ? list[i - 1].get() : nullptr;
        }
    }
    return nullptr;
}

template <bool kForward>
UIComponent* tabFocusTarget(UIComponent* start) {
    Component* cur = start;
    // Each step moves to a later sibling or up to the parent, so the walk ends.
    while (cur != nullptr) {
        auto* curUi = dynamic_cast<UIComponent*>(cur);
        // At the top component or at a Frame, the target is the first (or last) one inside it,
        // which wraps the order around. Example: with children A, B, C of a Frame, moving forward
        // from C finds no sibling, climbs to the Frame and returns A.
        if (dynamic_cast<UIComponent*>(cur->parent()) == nullptr ||
            (curUi != nullptr && curUi->typeName() == "Frame")) {
            return curUi != nullptr ? edgeFocusTarget<kForward>(curUi) : nullptr;
        }
        Component* n = adjacentSibling(cur, kForward);
        if (auto* nUi = dynamic_cast<UIComponent*>(n)) {
            // A sibling's descendants are tried before the sibling itself, so an enabled container
            // with an enabled child yields that child.
            if (UIComponent* r = edgeFocusTarget<kForward>(nUi)) {
                return r;
            }
            if (UIComponent::isFocusTarget(nUi)) {
                return nUi;
            }
        }
        cur = n != nullptr ? n : cur->parent();
    }
    return nullptr;
}

// The visible part of the component in its parent's coordinates; the bounds there when the
// visible part is empty.
Rect rectInParent(const Component* c) {
    Rect r = c->visibleRectInSelf();
    if (r.width <= 0 || r.height <= 0) {
        r = c->bounds();
    }
    return Rect{clampedSum(int64_t(r.x) + c->x()), clampedSum(int64_t(r.y) + c->y()), r.width,
                r.height};
}

} // namespace

UIComponent* UIComponent::firstFocusTarget(UIComponent* container) {
    return edgeFocusTarget<true>(container);
}

UIComponent* UIComponent::lastFocusTarget(UIComponent* container) {
    return edgeFocusTarget<false>(container);
}

UIComponent* UIComponent::nextFocusTarget(UIComponent* start) {
    return tabFocusTarget<true>(start);
}

UIComponent* UIComponent::prevFocusTarget(UIComponent* start) {
    return tabFocusTarget<false>(start);
}

UIComponent* UIComponent::findInDirection(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) {
        return nullptr;
    }
    Rect from = rectInParent(this);
    const double length = std::sqrt(double(dx) * dx + double(dy) * dy);
    const double ux = dx / length;
    const double uy = dy / length;
    auto* container = dynamic_cast<UIComponent*>(parent());
    while (container != nullptr) {
        const FocusSearchResult r = searchFocusIn(container, from, ux, uy);
        if (r.best != nullptr) {
            return r.best;
        }
        // When a level holds no candidate, the start rect moves into the grandparent's coordinates
        // and the search repeats there. The first level with any candidate wins.
        from.x = clampedSum(int64_t(from.x) + container->x());
        from.y = clampedSum(int64_t(from.y) + container->y());
        container = dynamic_cast<UIComponent*>(container->parent());
    }
    return nullptr;
}

UIComponent::FocusSearchResult UIComponent::searchFocusIn(UIComponent* container,
                                                          const Rect& from, double ux,
                                                          double uy) {
    FocusSearchResult result{nullptr, std::numeric_limits<double>::max()};
    if (container == nullptr || !container->keyEnabled() || !container->isVisible()) {
        return result;
    }
    const std::vector<kelp::imagecompo::Ref<Component>> list = container->children();
    for (const auto& ref : list) {
        auto* child = dynamic_cast<UIComponent*>(ref.get());
        if (child == nullptr || !child->keyEnabled()) {
            continue;
        }
        const Rect r = rectInParent(child);
        Rect visible = child->visibleRectInSelf();
        if (visible.width <= 0 || visible.height <= 0) {
            continue;
        }
        const int64_t rRight = int64_t(r.x) + r.width;
        const int64_t rBottom = int64_t(r.y) + r.height;
        const int64_t fRight = int64_t(from.x) + from.width;
        const int64_t fBottom = int64_t(from.y) + from.height;
        bool inDirection;
        // Only the dominant axis is tested, and the child must lie wholly beyond the start on it,
        // with touching edges allowed. Example: moving right from x 10..50 accepts a child whose
        // left edge is at 50 or more.
        if (std::fabs(ux) > std::fabs(uy)) {
            inDirection = ux < 0 ? rRight <= from.x : r.x >= fRight;
        } else {
            inDirection = uy < 0 ? rBottom <= from.y : r.y >= fBottom;
        }
        if (!inDirection) {
            continue;
        }
        const double ox = double(int64_t(r.x) + r.width / 2 - from.x - from.width / 2);
        const double oy = double(int64_t(r.y) + r.height / 2 - from.y - from.height / 2);
        const double dist = std::sqrt(ox * ox + oy * oy);
        const double along = ox * ux + oy * uy;
        if (!(along > 0) || dist < 1) {
            continue;
        }
        // Example, moving right: a child 40 ahead and 100 aside scores 4000 + 107.7 = 4107.7. That
        // beats one 50 straight ahead, which scores 5000 + 50 = 5050, so nearness along the axis
        // outweighs sideways offset.
        const double s = along * 100 + dist;
        // A descendant scores this child's s plus a positive fraction, so if the child cannot win,
        // its subtree cannot either, and the recursion is skipped.
        if (!(s < result.score)) {
            continue;
        }
        const Rect inner{clampedSum(int64_t(from.x) - child->x()),
                         clampedSum(int64_t(from.y) - child->y()), from.width, from.height};
        const FocusSearchResult sub = searchFocusIn(child, inner, ux, uy);
        // Subtrees compete by their child's rank, and the scaled fraction only orders descendants
        // within it.
        if (sub.best != nullptr && sub.score * 0.0001 + s < result.score) {
            result = FocusSearchResult{sub.best, sub.score * 0.0001 + s};
        }
        // This is checked after the subtree. An eligible child scores s, below s plus any
        // fraction, so it beats its own descendants, which win only when the child is not a focus
        // target.
        if (isFocusTarget(child) && s < result.score) {
            result = FocusSearchResult{child, s};
        }
    }
    return result;
}

} // namespace kelp::rux
