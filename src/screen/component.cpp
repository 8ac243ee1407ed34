/*
 * Implements a tree of painted components whose child lists hold Ref entries, with change reports,
 * cover tests and painting. Each child list runs from highest z to lowest, and later entries count
 * as lying above earlier ones: they paint later, and cover tests walk the list from its end. A
 * geometry change reports an area upward. invalidateInParent moves the rectangle into the parent's
 * coordinates by x_ and y_. The parent's childInvalidated then clips it, drops it if siblings
 * above cover it, and passes it on through invalidateRect. Painting skips everything walked before
 * the topmost opaque component that covers the clip.
 */
#include "screen/component.h"

#include "screen/canvas.h"
#include "screen/rectops.h"

#include <algorithm>

namespace kelp::imagecompo {

Component::Component() = default;

Component::~Component() {
    // Holders of the shared life object can tell from it that the component is gone.
    if (life_) {
        life_->alive = false;
    }
    // A visible component reports its area one last time.
    setVisible(false);
    // Children are taken off while parent_ still links this component upward, so their reports can
    // still reach the tree.
    removeAllChildren();
    if (parent_ != nullptr) {
        // Destroyed while the parent still holds it (a component not made through the count):
        // the parent's reference is dropped without destroying it a second time.
        refCount_ = -1000;
        parent_->removeChild(this);
    }
}

// Deletes only when the count lands exactly on 0; a count already driven negative, as in the
// destructor, never does.
void Component::release() {
    if (--refCount_ == 0) {
        delete this;
    }
}

// Made on first request; every later call returns the same shared object.
const std::shared_ptr<ComponentLife>& Component::life() {
    if (!life_) {
        life_ = std::make_shared<ComponentLife>();
    }
    return life_;
}

// --- Overridable operations, base behaviour ---

void Component::childRemoved(Component* /*child*/) {}

void Component::descendantRemoved(Component* /*component*/) {}

void Component::paintSelf(screen2d::Canvas& /*canvas*/) {}

// The sum is taken in 64 bits before saturate32 narrows it, so a coordinate near the int32 limits
// cannot wrap.
Point Component::localToParent(Point point) const {
    return Point{saturate32(int64_t(point.x) + x_), saturate32(int64_t(point.y) + y_)};
}

Point Component::parentToLocal(Point point) const {
    return Point{saturate32(int64_t(point.x) - x_), saturate32(int64_t(point.y) - y_)};
}

// Identity mapping that always succeeds; mapPointIntoChild returns a result with ok false
// unchanged.
MappedPoint Component::mapToChildSpace(Point point) const {
    return MappedPoint{point, true};
}

MappedPoint Component::mapFromChildSpace(Point point) const {
    return MappedPoint{point, true};
}

// --- Children ---

bool Component::isSelfOrAncestor(const Component* component) const {
    for (const Component* c = this; c != nullptr; c = c->parent_) {
        if (c == component) {
            return true;
        }
    }
    return false;
}

void Component::addChild(Component* child) {
    // Attaching an ancestor would close a cycle.
    if (child == nullptr || child->parent_ != nullptr || isSelfOrAncestor(child)) {
        return;
    }
    // Every sibling whose z is greater than or equal to the child's stays before it.
    auto at = std::partition_point(children_.begin(), children_.end(),
                                   [&](const Ref<Component>& c) { return c->z_ >= child->z_; });
    // Example: siblings with z 5, 3, 3, 1 and a new child of z 3 give insertion index 3. The child
    // goes after its equals, so it paints later and lies above them.
    children_.insert(at, Ref<Component>(child));
    child->parent_ = this;
    // This runs after parent_ is set, because invalidateInParent reports nothing without a parent.
    child->invalidate();
}

void Component::detachQuietly(Component* child) {
    // Reported before parent_ is cleared, so the area still reaches this parent. No removal
    // callbacks run here.
    child->invalidate();
    child->parent_ = nullptr;
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const Ref<Component>& c) { return c.get() == child; });
    if (it == children_.end()) {
        return;
    }
    // Out of the list first, then the reference is dropped (which may destroy the child).
    Ref<Component> dropped = std::move(*it);
    children_.erase(it);
}

// Acts only on direct children. childRemoved runs on this component, then descendantRemoved runs
// on it and on every ancestor.
void Component::removeChild(Component* child) {
    if (child == nullptr || !isChild(child)) {
        return;
    }
    Ref<Component> hold(child); // alive through the callbacks, whatever they do
    childRemoved(child);
    for (Component* a = this; a != nullptr; a = a->parent_) {
        a->descendantRemoved(child);
    }
    // A callback may already have detached or reparented the child, so it is detached only if it
    // is still here.
    if (child->parent_ == this) {
        detachQuietly(child);
    }
}

void Component::removeAllChildren() {
    // Every child keeps a reference until the list has been emptied, so the callbacks and the
    // reports below never meet a destroyed entry.
    std::vector<Ref<Component>> keep = children_;
    for (const Ref<Component>& child : keep) {
        childRemoved(child.get());
        for (Component* a = this; a != nullptr; a = a->parent_) {
            a->descendantRemoved(child.get());
        }
        // Reported before parent_ is cleared, for the same reason as in detachQuietly.
        child->invalidate();
        child->parent_ = nullptr;
    }
    children_.clear();
    // Children whose count reaches 0 are destroyed here, in list order.
    for (Ref<Component>& child : keep) {
        child.reset();
    }
}

// Removal and re-adding put the child after every sibling of equal or greater z. If a callback
// gave it another parent, it is not re-added. A child with no parent at all is added here as well.
void Component::bringChildToFront(Component* child) {
    if (child == nullptr) {
        return;
    }
    Ref<Component> hold(child);
    removeChild(child);
    if (child->parent_ == nullptr) {
        addChild(child);
    }
}

void Component::restackChild(Component* child) {
    if (child == nullptr) {
        return;
    }
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const Ref<Component>& c) { return c.get() == child; });
    if (it == children_.end()) {
        return;
    }
    // The child is out of place if its predecessor has a lower z, or if any later sibling's z is
    // equal or greater. Example: in 5, [6], 2 the predecessor 5 is below 6, so the child moves to
    // the front.
    bool outOfPlace = it != children_.begin() && (*(it - 1))->z_ < child->z_;
    for (auto after = it + 1; !outOfPlace && after != children_.end(); ++after) {
        outOfPlace = (*after)->z_ >= child->z_;
    }
    if (!outOfPlace) {
        return;
    }
    // Keeps the child alive while detachQuietly drops the list's reference.
    Ref<Component> hold(child);
    detachQuietly(child);
    addChild(child);
}

void Component::setZ(int32_t z) {
    if (z == z_) {
        return;
    }
    // Restacking uses the new z, so the field is written first.
    z_ = z;
    if (parent_ != nullptr) {
        parent_->restackChild(this);
    }
}

bool Component::isChild(const Component* component) const {
    return component != nullptr &&
           std::any_of(children_.begin(), children_.end(),
                       [&](const Ref<Component>& c) { return c.get() == component; });
}

bool Component::isSelfOrDescendant(const Component* component) const {
    if (component == nullptr) {
        return false;
    }
    if (component == this) {
        return true;
    }
    // Searches the whole subtree recursively, not only direct children.
    return std::any_of(children_.begin(), children_.end(),
                       [&](const Ref<Component>& c) { return c->isSelfOrDescendant(component); });
}

// --- Geometry and visibility ---

void Component::setVisible(bool visible) {
    if (visible == visible_) {
        return;
    }
    // The report is made while the component is visible.
    if (visible) {
        visible_ = true;
        invalidate();
    } else {
        invalidate();
        visible_ = false;
    }
}

// The extent includes children only while childrenVisible_ is true. Showing sets the flag before
// the report and hiding clears it after, so the area reported covers the children either way.
void Component::setChildrenVisible(bool visible) {
    if (visible == childrenVisible_) {
        return;
    }
    if (visible) {
        childrenVisible_ = true;
    }
    const Rect e = paintExtent();
    if (!e.isEmpty()) {
        invalidateRect(e);
    }
    childrenVisible_ = visible;
}

void Component::setBounds(const Rect& rect) {
    const Rect oldExtent = paintExtent();
    bounds_ = rect;
    const Rect newExtent = paintExtent();
    // Overlapping old and new areas give one report of their union. Otherwise each non-empty area
    // is reported on its own.
    if (oldExtent.intersects(newExtent)) {
        const Rect u = unionOf(oldExtent, newExtent);
        if (!u.isEmpty()) {
            invalidateRect(u);
        }
        return;
    }
    if (!oldExtent.isEmpty()) {
        invalidateRect(oldExtent);
    }
    if (!newExtent.isEmpty()) {
        invalidateRect(newExtent);
    }
}

void Component::setPosition(int32_t x, int32_t y) {
    // Differences in 64 bits, so a move across the whole int32 range does not overflow.
    const int64_t dx = int64_t(x) - x_;
    const int64_t dy = int64_t(y) - y_;
    x_ = x;
    y_ = y;
    const Rect e = paintExtent();
    // Example: a move from x 10 to x 30 gives dx 20. An extent of {0, 0, 50, 50} gives o = {-20,
    // 0, 50, 50}. They overlap, and the union {-20, 0, 70, 50} shifted by x_ 30 becomes {10, 0,
    // 70, 50} in the parent, which spans both the old and the new place.
    const Rect o = offsetRect(e, -dx, -dy); // the old area in the new own coordinates
    // The position is stored even when hidden or parentless; only the reports are skipped.
    if (!visible_ || parent_ == nullptr) {
        return;
    }
    if (o.intersects(e)) {
        const Rect u = unionOf(o, e);
        if (!u.isEmpty()) {
            parent_->childInvalidated(offsetRect(u, x_, y_), this);
        }
    } else if (!e.isEmpty()) {
        parent_->childInvalidated(offsetRect(o, x_, y_), this);
        // The first report may have run arbitrary overrides; the second needs the parent still.
        if (parent_ != nullptr) {
            parent_->childInvalidated(offsetRect(e, x_, y_), this);
        }
    }
}

void Component::setSizeAndPosition(int32_t width, int32_t height, int32_t x, int32_t y) {
    // The move happens at the smaller of the two sizes.
    if (areaOf(Rect{0, 0, bounds_.width, bounds_.height}) >= int64_t(width) * height) {
        setBounds(Rect{bounds_.x, bounds_.y, width, height});
        setPosition(x, y);
    } else {
        setPosition(x, y);
        setBounds(Rect{bounds_.x, bounds_.y, width, height});
    }
}

// --- Pending changes ---

void Component::setPendingX(int32_t x) {
    // Each pending setter only records its value and mask bit; nothing changes or is reported
    // until commitPendingChanges.
    pendingX_ = x;
    pendingMask_ |= kPendingX;
}

void Component::setPendingY(int32_t y) {
    pendingY_ = y;
    pendingMask_ |= kPendingY;
}

void Component::setPendingPosition(int32_t x, int32_t y) {
    setPendingX(x);
    setPendingY(y);
}

void Component::setPendingBounds(const Rect& rect) {
    pendingBounds_ = rect;
    pendingMask_ |= kPendingBounds;
}

void Component::setPendingVisible(bool visible) {
    pendingVisible_ = visible;
    pendingMask_ |= kPendingVisible;
}

void Component::setPendingChildrenVisible(bool visible) {
    pendingChildrenVisible_ = visible;
    pendingMask_ |= kPendingChildrenVisible;
}

// Returns false when nothing is pending. Otherwise it returns true only when the bounds or the
// children's visibility actually changed; moves and own visibility changes report but return
// false.
bool Component::commitPendingChanges() {
    if (pendingMask_ == 0) {
        return false;
    }
    Rect oldExtent = paintExtent();
    int64_t dx = 0;
    int64_t dy = 0;
    if ((pendingMask_ & kPendingX) != 0 && pendingX_ != x_) {
        dx = int64_t(pendingX_) - x_;
        x_ = pendingX_;
    }
    if ((pendingMask_ & kPendingY) != 0 && pendingY_ != y_) {
        dy = int64_t(pendingY_) - y_;
        y_ = pendingY_;
    }
    bool boundsChanged = false;
    if ((pendingMask_ & kPendingBounds) != 0 && pendingBounds_ != bounds_) {
        bounds_ = pendingBounds_;
        boundsChanged = true;
    }
    const bool visibleChanges =
        (pendingMask_ & kPendingVisible) != 0 && pendingVisible_ != visible_;
    const bool childrenChange = (pendingMask_ & kPendingChildrenVisible) != 0 &&
                                pendingChildrenVisible_ != childrenVisible_;

    // What appears is applied before the new area is measured, what disappears after the
    // reports, so the reported area covers what was and what will be drawn.
    bool deferVisible = false;
    bool deferChildren = false;
    if (visibleChanges) {
        if (pendingVisible_) {
            visible_ = true;
            if (childrenChange) {
                childrenVisible_ = pendingChildrenVisible_;
            }
        } else {
            deferVisible = true;
            deferChildren = childrenChange;
        }
    } else if (childrenChange) {
        if (pendingChildrenVisible_) {
            childrenVisible_ = true;
        } else {
            deferChildren = true;
        }
    }

    // The old extent was measured in the old own coordinates. Shifting it by minus the move
    // expresses it in the new ones, as setPosition does.
    oldExtent = offsetRect(oldExtent, -dx, -dy);
    const Rect newExtent = paintExtent();
    bool result = false;
    if (boundsChanged || childrenChange) {
        if (oldExtent.intersects(newExtent)) {
            const Rect u = unionOf(oldExtent, newExtent);
            if (!u.isEmpty()) {
                invalidateRect(u);
            }
        } else {
            if (!oldExtent.isEmpty()) {
                invalidateRect(oldExtent);
            }
            if (!newExtent.isEmpty()) {
                invalidateRect(newExtent);
            }
        }
        result = true;
    } else if (dx != 0 || dy != 0 || visibleChanges) {
        if (newExtent.intersects(oldExtent)) {
            invalidateInParent(unionOf(newExtent, oldExtent));
        } else {
            invalidateInParent(oldExtent);
            invalidateInParent(newExtent);
        }
    }

    if (deferVisible) {
        visible_ = false;
    }
    if (deferChildren) {
        childrenVisible_ = pendingChildrenVisible_;
    }
    // The mask is cleared even when every pending value matched the current state.
    pendingMask_ = 0;
    return result;
}

// --- Invalidation ---

Rect Component::paintExtent() const {
    // Recursive: the bounds plus each visible child's extent moved by the child's position, in own
    // coordinates. Clipping or hidden children limit it to the bounds.
    if (!visible_) {
        return Rect{};
    }
    if (clipChildren_ || !childrenVisible_) {
        return bounds_;
    }
    Rect extent = bounds_;
    for (const Ref<Component>& child : children_) {
        const Rect e = child->paintExtent();
        if (!e.isEmpty()) {
            extent = unionOf(extent, offsetRect(e, child->x_, child->y_));
        }
    }
    return extent;
}

void Component::invalidate() {
    invalidateInParent(paintExtent());
}

void Component::invalidateInParent(const Rect& rect) {
    // Nothing is reported while hidden or parentless. Otherwise the rectangle moves from own to
    // parent coordinates.
    if (!rect.isEmpty() && visible_ && parent_ != nullptr) {
        parent_->childInvalidated(offsetRect(rect, x_, y_), this);
    }
}

void Component::invalidateRect(const Rect& rect) {
    invalidateInParent(rect);
}

void Component::repaint(std::optional<Rect> rect) {
    // Without a rectangle the whole bounds are repainted.
    repaintRect(rect ? *rect : bounds_);
}

void Component::repaintRect(const Rect& rect) {
    const Rect r = Rect::makeIntersection(rect, bounds_);
    // A null stop checks every child, so an area fully covered by any child is not reported.
    if (!r.isEmpty() && !isRectCoveredAbove(r, nullptr)) {
        invalidateRect(r);
    }
}

// The rectangle is in this component's coordinates, already moved out of the child's.
void Component::childInvalidated(const Rect& rect, Component* child) {
    if (!childrenVisible_) {
        return;
    }
    Rect r = clipChildren_ ? Rect::makeIntersection(rect, bounds_) : rect;
    // Only siblings after the reporting child in the list, the ones above it, can hide its change.
    if (r.isEmpty() || isRectCoveredAbove(r, child)) {
        return;
    }
    invalidateRect(r);
}

// The rectangle is in own coordinates. It is covered if this component is opaque and its bounds
// contain it, or if some child, checked from the top down, covers it.
bool Component::isRectCovered(const Rect& rect) const {
    if (!visible_) {
        return false;
    }
    if (bounds_.containsRect(rect)) {
        if (opaque_) {
            return true;
        }
    } else if (clipChildren_) {
        return false; // clipped children cannot cover what sticks out
    }
    if (!childrenVisible_) {
        return false;
    }
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        const Component& child = **it;
        if (child.isRectCovered(offsetRect(rect, -int64_t(child.x_), -int64_t(child.y_)))) {
            return true;
        }
    }
    return false;
}

// Walks the children from the top down and stops at stop, so only those above it count.
bool Component::isRectCoveredAbove(const Rect& rect, const Component* stop) const {
    if (clipChildren_ && !bounds_.containsRect(rect)) {
        return false;
    }
    if (!childrenVisible_) {
        return false;
    }
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        const Component& child = **it;
        if (&child == stop) {
            return false;
        }
        if (child.isRectCovered(offsetRect(rect, -int64_t(child.x_), -int64_t(child.y_)))) {
            return true;
        }
    }
    return false;
}

// Children are searched from the top before this component itself, so the topmost and deepest
// opaque cover wins. Its visible part, region intersected with its bounds, must contain target.
// Clipping ancestors narrow region on the way down.
Component* Component::findOpaqueCover(const Rect& target, Rect region) {
    if (!visible_ || region.isEmpty()) {
        return nullptr;
    }
    const Rect vis = Rect::makeIntersection(region, bounds_);
    if (clipChildren_) {
        region = vis;
    }
    if (childrenVisible_ && !region.isEmpty()) {
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            Component& child = **it;
            const int64_t cx = child.x_;
            const int64_t cy = child.y_;
            if (Component* r = child.findOpaqueCover(offsetRect(target, -cx, -cy),
                                                     offsetRect(region, -cx, -cy))) {
                return r;
            }
        }
    }
    if (opaque_ && !vis.isEmpty() && vis.containsRect(target)) {
        return this;
    }
    return nullptr;
}

// --- Painting ---

void Component::paintVisible(screen2d::Canvas& canvas) {
    // The canvas clip is in target pixels. Subtracting the origin gives it in this component's
    // coordinates.
    const Rect target =
        offsetRect(canvas.clip(), -int64_t(canvas.originX()), -int64_t(canvas.originY()));
    Component* start = findOpaqueCover(target, bounds_);
    paintTree(canvas, &start);
    // The marker is still set when the walk never reached the start, for example because the start
    // was hidden.
    if (start != nullptr) {
        // The walk never reached the start: once more from a fresh search.
        start = findOpaqueCover(target, bounds_);
        paintTree(canvas, &start);
        if (start != nullptr) {
            // Should the search and the walk still disagree, paint the whole area rather than
            // leave it stale.
            paintTree(canvas, nullptr);
        }
    }
}

void Component::paintTree(screen2d::Canvas& canvas, Component** marker) {
    // Reaching the marked component clears the marker. Everything walked after it, itself
    // included, is painted; everything before it is skipped.
    if (marker != nullptr && *marker == this) {
        if (!visible_) {
            return;
        }
        *marker = nullptr; // from here on everything is painted
    }
    if (!visible_) {
        return;
    }
    const bool skipping = marker != nullptr && *marker != nullptr;
    // While skipping, containers are still walked so the start component can be found inside them.
    if (children_.empty() && skipping) {
        return; // a leaf behind the start component
    }
    kelp::image::Image* image = canvas.target.get();
    const Rect saved = image != nullptr ? image->clipRect() : Rect{};
    const int32_t ox = canvas.originX();
    const int32_t oy = canvas.originY();
    const Rect area = Rect::makeIntersection(saved, offsetRect(bounds_, ox, oy));
    // Without clipping, children may lie outside the bounds, so the walk goes on even when this
    // component's area is empty.
    if (area.isEmpty() && clipChildren_) {
        return;
    }
    if (image != nullptr) {
        image->setClipRect(area);
    }
    if (!skipping && !area.isEmpty()) {
        paintSelf(canvas);
    }
    // Unless it clips, children paint under the caller's clip rather than this component's area.
    if (!clipChildren_ && image != nullptr) {
        image->setClipRect(saved);
    }
    if (childrenVisible_) {
        // By index: painting does not change the tree, but the walk must not trust iterators
        // should an override do it anyway.
        for (size_t i = 0; i < children_.size(); ++i) {
            // Held across the child's paint, so the child stays alive even if the list changes.
            Ref<Component> child = children_[i];
            if (image != nullptr) {
                // Each child paints with the origin moved by its position. The parent's origin is
                // restored afterwards.
                image->originX = saturate32(int64_t(ox) + child->x_);
                image->originY = saturate32(int64_t(oy) + child->y_);
            }
            child->paintTree(canvas, marker);
            if (image != nullptr) {
                image->originX = ox;
                image->originY = oy;
            }
        }
    }
    if (clipChildren_ && image != nullptr) {
        image->setClipRect(saved);
    }
}

void Component::resetDepthUnder(screen2d::Canvas& canvas) const {
    // Acts only for an opaque component and only when a depth buffer already exists; this never
    // makes one.
    if (!opaque_ || !canvas.depth) {
        return;
    }
    const Rect clip = canvas.clip();
    // Clears the canvas's current clip area in target pixels. clearDepthRect limits it to the
    // buffer.
    screen2d::clearDepthRect(*canvas.depth, clip.x, clip.y, clip.width, clip.height);
}

// --- Mapping ---

MappedPoint Component::mapPointIntoChild(const Component* child, Point point) const {
    // The child's parent may refuse the point through mapToChildSpace; the failure is passed on. A
    // parentless child only has its position removed.
    if (child == nullptr) {
        return MappedPoint{point, false};
    }
    if (child->parent_ != nullptr) {
        const MappedPoint m = child->parent_->mapToChildSpace(point);
        if (!m.ok) {
            return m;
        }
        return MappedPoint{child->parentToLocal(m.point), true};
    }
    return MappedPoint{child->parentToLocal(point), true};
}

// This component is the ancestor. The recursion climbs the target's parents until it meets this,
// then maps down one level at a time. Example: A→B→C maps into B, then into C. The result has ok
// false if the chain reaches a root first.
MappedPoint Component::mapFromAncestor(const Component* target, Point point) const {
    if (target == nullptr) {
        return MappedPoint{point, false};
    }
    if (target == this) {
        return MappedPoint{point, true};
    }
    if (target->parent_ == nullptr) {
        return MappedPoint{point, false};
    }
    if (target->parent_ == this) {
        return mapPointIntoChild(target, point);
    }
    const MappedPoint m = mapFromAncestor(target->parent_, point);
    if (!m.ok) {
        return m;
    }
    return mapPointIntoChild(target, m.point);
}

// Adds to dx and dy what they already hold: the from positions up to the shared root minus the to
// positions. Example: from at (10, 5) and to at (3, 2), both under the root, with dx and dy at 0,
// give 7 and 3. This path does not use mapToChildSpace.
bool Component::offsetBetween(const Component* from, const Component* to, int32_t& dx,
                              int32_t& dy) {
    if (from == to) {
        return true;
    }
    if (from == nullptr || to == nullptr) {
        return false;
    }
    const Component* root = to;
    while (root->parent_ != nullptr) {
        root = root->parent_;
    }
    // Both components must be in the same tree, or the sums would not meet at a shared root.
    if (!root->isSelfOrDescendant(from)) {
        return false;
    }
    int64_t sx = dx;
    int64_t sy = dy;
    for (const Component* c = from; c != root; c = c->parent_) {
        sx += c->x_;
        sy += c->y_;
    }
    for (const Component* c = to; c != root; c = c->parent_) {
        sx -= c->x_;
        sy -= c->y_;
    }
    dx = saturate32(sx);
    dy = saturate32(sy);
    return true;
}

// Empty if this component or any ancestor is hidden, or if an ancestor hides its children.
Rect Component::visibleRectInSelf() const {
    if (!visible_) {
        return Rect{};
    }
    Rect r = bounds_;
    int64_t ox = 0;
    int64_t oy = 0;
    const Component* below = this;
    for (const Component* a = parent_; a != nullptr; below = a, a = a->parent_) {
        if (!a->childrenVisible_ || !a->visible_) {
            return Rect{};
        }
        // r and the running offset are moved into each ancestor's coordinates in turn, so each
        // clipping ancestor's bounds apply in its own space.
        r = offsetRect(r, below->x_, below->y_);
        ox += below->x_;
        oy += below->y_;
        if (a->clipChildren_) {
            r = Rect::makeIntersection(r, a->bounds_);
            if (r.isEmpty()) {
                return Rect{};
            }
        }
    }
    // Moving back by the summed offset returns the result in this component's coordinates.
    return offsetRect(r, -ox, -oy);
}

} // namespace kelp::imagecompo
