#pragma once

#include "screen/inputablecomponent.h"
#include "screen/ref.h"
#include "ui/widgets/layoutproperty.h"
#include "ui/widgets/stylerules.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::screen2d {
class Canvas;
}

namespace kelp::rux {

class Layout;
class Shape;
class ToolTip;

// Focus directions.
enum FocusDirection : int32_t {
    kFocusNone = 0,
    kFocusLeft = 1,
    kFocusUp = 2,
    kFocusRight = 3,
    kFocusDown = 4,
    kFocusHome = 5,
    kFocusEnd = 6,
    kFocusNext = 7,
    kFocusPrev = 8,
};

// The base of every widget: a type name, an id and a class that style rules match; geometry
// read from the matching rules at construction ("width", "height" and their limits in pixels,
// percent or automatic, "left"/"top" with relative or absolute positioning, margins, paddings,
// springs, "z-index", "opacity"); a layout for the children; an optional tool tip; and keyboard
// focus movement between widgets. Built hidden; the concrete widgets decide their visibility.
class UIComponent : public kelp::imagecompo::InputableComponent {
public:
    // Joins the parent (when given) and reads the style properties.
    UIComponent(kelp::imagecompo::InputableComponent* parent, std::string id,
                std::string className, std::string typeName);
    ~UIComponent() override;

    // --- Overridable operations ---

    virtual void sizeChanged() {}
    virtual Size getPreferredSize() = 0;
    virtual Insets getInsets() = 0;
    virtual bool isEnabled() { return false; }
    // The first of the "Basic." direction, home, end and tab commands that the event is.
    virtual int32_t keyToFocusDirection(const kelp::imagecompo::KeyEvent& event);
    virtual bool isFocusNavigationKey(const kelp::imagecompo::KeyEvent& event);
    virtual void navigateByKey(const kelp::imagecompo::KeyEvent& event);
    // Moves the focus to findFocusTarget(direction), only while this component has it.
    virtual void moveFocus(int32_t direction);
    virtual UIComponent* findFocusTarget(int32_t direction);

    // --- Names ---

    const std::string& id() const { return id_; }
    const std::string& className() const { return className_; }
    const std::string& typeName() const { return typeName_; }

    // --- Layout and size ---

    const std::shared_ptr<Layout>& getLayout() const { return layout_; }
    // Stored; nothing is laid out until the next setSize.
    void setLayout(std::shared_ptr<Layout> layout) { layout_ = std::move(layout); }

    // Computes the size against the parent's bounds (640 x 480 without a parent) and applies it.
    void updateSize();
    // Clamps, stores the reference size, sets the bounds' size, lays out the children and calls
    // sizeChanged.
    void setSize(Size size, Size reference);
    Size computeSize(Size reference);
    Size preferredSizeFor(Size available);
    Size layoutPreferredSize(Size available);
    int32_t clampWidth(int32_t width, Size reference) const;
    int32_t clampHeight(int32_t height, Size reference) const;
    // {left, top, computed width, computed height}.
    Rect computeBounds(Size reference);
    Insets getMargins(Size reference) const;
    Insets getSprings() const;
    // The shape insets (edges of kNoLimit or more as 0) plus the paddings.
    Insets getContentInsets(Size reference);
    Size referenceSize() const { return referenceSize_; }

    // Places the component by "position", "left" and "top"; nothing without a parent.
    void setLocation(int32_t x, int32_t y);
    void centerInParent();

    // --- Style values read at construction ---

    const LayoutProperty& width() const { return width_; }
    const LayoutProperty& minWidth() const { return minWidth_; }
    const LayoutProperty& maxWidth() const { return maxWidth_; }
    const LayoutProperty& height() const { return height_; }
    const LayoutProperty& minHeight() const { return minHeight_; }
    const LayoutProperty& maxHeight() const { return maxHeight_; }
    const LayoutProperty& zIndex() const { return zIndex_; }
    const LayoutProperty& position() const { return position_; }
    const LayoutProperty& left() const { return left_; }
    const LayoutProperty& top() const { return top_; }
    const LayoutProperty& opacity() const { return opacity_; }
    bool isAbsolute() const { return position_.isAbsolute(); }

    ToolTip* toolTip() const { return toolTip_.get(); }

    // --- Focus searches ---

    // Visible, focusable, enabled UIComponent.
    static bool isFocusTarget(const kelp::imagecompo::Component* component);
    static UIComponent* firstFocusTarget(UIComponent* container);
    static UIComponent* lastFocusTarget(UIComponent* container);
    static UIComponent* nextFocusTarget(UIComponent* start);
    static UIComponent* prevFocusTarget(UIComponent* start);
    UIComponent* findInDirection(int32_t dx, int32_t dy);
    struct FocusSearchResult {
        UIComponent* best = nullptr;
        double score = 0;
    };
    static FocusSearchResult searchFocusIn(UIComponent* container, const Rect& from, double ux,
                                           double uy);

protected:
    // Makes a tool tip for the text (the text is in the system code page) and installs it.
    void installToolTip(const std::string& text);

private:
    std::string id_;
    std::string className_;
    std::string typeName_;
    std::shared_ptr<Layout> layout_;
    Size referenceSize_;
    LayoutProperty width_;
    LayoutProperty minWidth_;
    LayoutProperty maxWidth_;
    LayoutProperty height_;
    LayoutProperty minHeight_;
    LayoutProperty maxHeight_;
    LayoutProperty zIndex_;
    LayoutProperty position_;
    LayoutProperty left_;
    LayoutProperty top_;
    LayoutProperty margins_[4];
    LayoutProperty paddings_[4];
    LayoutProperty springs_[4];
    LayoutProperty opacity_;
    kelp::imagecompo::Ref<ToolTip> toolTip_;
};

// A component with a background shape drawn behind its content; its hit test and insets are the
// shape's.
class UIComponentWithBG : public UIComponent {
public:
    UIComponentWithBG(kelp::imagecompo::InputableComponent* parent, std::string id,
                      std::string className, std::string typeName);
    ~UIComponentWithBG() override;

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    bool acceptsMouseAt(int32_t x, int32_t y) override;
    Size getPreferredSize() override { return sizeWithInsets(0, 0); }
    Insets getInsets() override;

    // Releases the old shape and acquires the new one.
    void setBackgroundShape(std::shared_ptr<Shape> shape);
    const std::shared_ptr<Shape>& backgroundShape() const { return backgroundShape_; }
    const LayoutProperty& backgroundShapeOpacity() const { return backgroundShapeOpacity_; }
    // The content size plus the content insets, at least the shape's preferred size.
    Size sizeWithInsets(int32_t contentWidth, int32_t contentHeight);
    // The bounds shrunk by the content insets.
    Rect contentRect();
    // "background-shape-opacity" x "opacity" / 255 (each 255 unless a plain number).
    int32_t effectiveBackgroundOpacity() const;

private:
    std::shared_ptr<Shape> backgroundShape_;
    LayoutProperty backgroundShapeOpacity_;
};

// The plain container: focusable and visible from the start; it takes no key strokes itself.
class Panel : public UIComponentWithBG {
public:
    Panel(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return false; }
};

// Listener-list helpers for any input component (null listeners and duplicates are ignored).
void addMouseEnteredListener(kelp::imagecompo::InputableComponent* component,
                             kelp::imagecompo::RoutedMouseEventListener* listener);
void addMouseLeftListener(kelp::imagecompo::InputableComponent* component,
                          kelp::imagecompo::RoutedMouseEventListener* listener);
void addMouseMovedListener(kelp::imagecompo::InputableComponent* component,
                           kelp::imagecompo::RoutedMouseEventListener* listener);
void removeMouseMovedListener(kelp::imagecompo::InputableComponent* component,
                              kelp::imagecompo::RoutedMouseEventListener* listener);
void removeMouseLeftListener(kelp::imagecompo::InputableComponent* component,
                             kelp::imagecompo::RoutedMouseEventListener* listener);

} // namespace kelp::rux
