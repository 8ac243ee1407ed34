#pragma once

#include "imagemodel/rect.h"
#include "screen/ref.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kelp::screen2d {
class Canvas;
}

namespace kelp::imagecompo {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

// A point mapped between coordinate spaces; on failure, the point as far as the mapping got.
struct MappedPoint {
    Point point;
    bool ok = false;
};

// Shared between a component and the handles to it; cleared when the component is destroyed.
struct ComponentLife {
    bool alive = true;
};

class Component;

// A non-owning handle to a component that knows when the component is gone: get() answers null
// from the moment the component's destruction begins, so a handle kept across events never
// reaches a destroyed component, nor a new one that happens to reuse its address. Removing the
// component from the tree does not clear the handle.
template <class T>
class ComponentHandle {
public:
    ComponentHandle() = default;
    explicit ComponentHandle(T* component);

    T* get() const { return life_ && life_->alive ? component_ : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    // The handle names this live component.
    bool refersTo(const Component* component) const {
        return component != nullptr && get() == component;
    }
    void reset() {
        component_ = nullptr;
        life_.reset();
    }

private:
    T* component_ = nullptr;
    std::shared_ptr<const ComponentLife> life_;
};

// A node of the tree that the screen paints. It keeps its children ordered by descending z (the
// first child is the furthest back and is painted first), holds one counted reference per child,
// and has integer geometry: a position in the parent's child space and bounds in its own
// coordinates. Changes invalidate the area they touch; the areas travel up to the root, filtered
// by clipping and by opaque components in front.
//
// A new component has a count of 1 that belongs to its creator (makeComponent hands it over as a
// Ref). A count that drops to 0 destroys the component. Main thread only.
class Component {
public:
    // Bits of pendingMask.
    static constexpr int32_t kPendingX = 0x01;
    static constexpr int32_t kPendingY = 0x02;
    static constexpr int32_t kPendingBounds = 0x04;
    static constexpr int32_t kPendingVisible = 0x08;
    static constexpr int32_t kPendingChildrenVisible = 0x10;

    Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // --- Overridable operations ---

    // Called on the parent just before one of its children is detached.
    virtual void childRemoved(Component* child);
    // Called after childRemoved on the parent and then on every ancestor, with the detached child.
    virtual void descendantRemoved(Component* component);
    // Hides the component (reporting its area), detaches and releases every child, and leaves
    // the parent when it still has one.
    virtual ~Component();
    // Applies the pending values together; true when the component's own area changed and was
    // invalidated through invalidateRect. See the .cpp for the order of the reports.
    virtual bool commitPendingChanges();
    // A changed area in own coordinates: passed to the parent's childInvalidated (moved into the
    // parent's child space) when non-empty, visible and attached.
    virtual void invalidateRect(const Rect& rect);
    // A child reports a changed area in child space: dropped when the children are hidden, cut
    // to the bounds when the children are clipped, dropped when empty or covered by opaque
    // content in front of the child; otherwise passed to invalidateRect.
    virtual void childInvalidated(const Rect& rect, Component* child);
    // Paints the component and its subtree under the canvas's clip. marker, when given, points
    // at the component where painting starts (nothing is drawn before the walk reaches it; the
    // walk then clears it); null marker or a cleared one paints everything.
    virtual void paintTree(screen2d::Canvas& canvas, Component** marker);
    // Draws the component's own content. The target's clip is the visible part of the bounds in
    // target pixels and its origin is the component's origin.
    virtual void paintSelf(screen2d::Canvas& canvas);
    virtual Point localToParent(Point point) const;
    virtual Point parentToLocal(Point point) const;
    // Mapping between own coordinates and the children's space; the identity here. Components
    // that transform their children override both. A failure makes hit testing skip the children.
    virtual MappedPoint mapToChildSpace(Point point) const;
    virtual MappedPoint mapFromChildSpace(Point point) const;

    // --- Counting ---

    void addRef() { ++refCount_; }
    void release();
    int32_t refCount() const { return refCount_; }

    // --- Children ---

    // Attaches a parentless child at its place by z, in front of siblings with the same z. A
    // null child, one that has a parent, and this component or one of its ancestors are ignored.
    void addChild(Component* child);
    // Detaches a child, with notifications; anything else is ignored.
    void removeChild(Component* child);
    // Detaches every child, with notifications; every child stays alive until the list is empty.
    void removeAllChildren();
    // Puts the child in front of its siblings of equal z (detaching with notifications). A
    // parentless component is attached by it; one of another parent is left alone.
    void bringChildToFront(Component* child);
    // Moves a child whose z changed to its place, without notifications.
    void restackChild(Component* child);
    bool isChild(const Component* component) const;
    bool isSelfOrDescendant(const Component* component) const;
    const std::vector<Ref<Component>>& children() const { return children_; }
    Component* parent() const { return parent_; }

    // --- Geometry and flags ---

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t z() const { return z_; }
    const Rect& bounds() const { return bounds_; }
    bool isVisible() const { return visible_; }
    bool childrenVisible() const { return childrenVisible_; }
    bool childrenTakeInputWhenHidden() const { return childrenTakeInputWhenHidden_; }
    bool clipChildren() const { return clipChildren_; }
    bool isOpaque() const { return opaque_; }

    // Each of these invalidates what it changes at once.
    void setPosition(int32_t x, int32_t y);
    void setBounds(const Rect& rect);
    void setSizeAndPosition(int32_t width, int32_t height, int32_t x, int32_t y);
    void setVisible(bool visible);
    void setChildrenVisible(bool visible);
    // Stores z and restacks the component in its parent.
    void setZ(int32_t z);
    // Plain stores: the owner repaints when what shows changes.
    void setClipChildren(bool clip) { clipChildren_ = clip; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    void setChildrenTakeInputWhenHidden(bool take) { childrenTakeInputWhenHidden_ = take; }

    // --- Pending changes (each stores the value and sets its bit) ---

    void setPendingX(int32_t x);
    void setPendingY(int32_t y);
    void setPendingPosition(int32_t x, int32_t y);
    void setPendingBounds(const Rect& rect);
    void setPendingVisible(bool visible);
    void setPendingChildrenVisible(bool visible);
    int32_t pendingMask() const { return pendingMask_; }

    // --- Invalidation and painting ---

    // The area the component paints in own coordinates: empty when hidden, the bounds when the
    // children are clipped or hidden, else the bounds united with the children's extents.
    Rect paintExtent() const;
    // Reports the paint extent to the parent.
    void invalidate();
    // repaintRect(rect), or of the bounds without a rect.
    void repaint(std::optional<Rect> rect = std::nullopt);
    // For a change of own content: the part inside the bounds, unless own children cover it.
    void repaintRect(const Rect& rect);
    // The base invalidateRect: to the parent when non-empty, visible and attached.
    void invalidateInParent(const Rect& rect);
    bool isRectCovered(const Rect& rect) const;
    // Covered by a child in front of stop (by any child without stop).
    bool isRectCoveredAbove(const Rect& rect, const Component* stop) const;
    // The frontmost visible opaque component of the subtree whose visible part contains target:
    // where painting of target starts. Null when there is none.
    Component* findOpaqueCover(const Rect& target, Rect region);
    // Paints the part of the subtree under the canvas's current clip, starting at the opaque
    // component that covers it.
    void paintVisible(screen2d::Canvas& canvas);
    // For opaque components in paintSelf: resets the canvas's depth buffer (when there is one)
    // under the current clip.
    void resetDepthUnder(screen2d::Canvas& canvas) const;

    // --- Mapping ---

    MappedPoint mapPointIntoChild(const Component* child, Point point) const;
    MappedPoint mapFromAncestor(const Component* target, Point point) const;
    // Adds to dx, dy the translation from the coordinates of from to those of to (positions
    // only); false, leaving them alone, when the two are not in one tree.
    static bool offsetBetween(const Component* from, const Component* to, int32_t& dx, int32_t& dy);
    // The part of the bounds that the clipping ancestors leave visible, in own coordinates.
    Rect visibleRectInSelf() const;

    // The liveness record that handles share.
    const std::shared_ptr<ComponentLife>& life();

private:
    // Steps of detaching one child after the notifications: a last report while the parent is
    // still set, then the parent cleared and the list's reference dropped.
    void detachQuietly(Component* child);
    // Whether component is this component or one of its ancestors.
    bool isSelfOrAncestor(const Component* component) const;

    std::vector<Ref<Component>> children_;
    Component* parent_ = nullptr;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t z_ = 0;
    Rect bounds_;
    bool visible_ = false;
    bool childrenVisible_ = true;
    bool childrenTakeInputWhenHidden_ = false;
    bool clipChildren_ = true;
    bool opaque_ = false;
    int32_t pendingX_ = 0;
    int32_t pendingY_ = 0;
    Rect pendingBounds_;
    bool pendingVisible_ = false;
    bool pendingChildrenVisible_ = false;
    int32_t pendingMask_ = 0;
    int32_t refCount_ = 1;
    std::shared_ptr<ComponentLife> life_;
};

template <class T>
ComponentHandle<T>::ComponentHandle(T* component) : component_(component) {
    if (component != nullptr) {
        life_ = component->life();
    }
}

// Makes a component and hands its creator's reference over to a Ref.
template <class T, class... Args>
Ref<T> makeComponent(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace kelp::imagecompo
