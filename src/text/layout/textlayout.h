#pragma once

#include "text/layout/charclass.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The text layout engine: lays out inline items (characters and inline objects) into display
// lines of a given width with Japanese line breaking and spacing, tab stops, hanging indents,
// justification and alignment, ruby over base characters and line metrics. It draws nothing:
// it tells each item where it goes through Inline::place, and the owner draws.
//
// Coordinates run along the line (x, in the writing direction) and across lines (y, from the
// first line to the last); owners rotate them for vertical writing. All sizes are pixels.
namespace kelp::textlayout {

class RubyText;

// One item of text. Owners fill the fields and append the item to a logical line.
class Inline {
public:
    virtual ~Inline() = default;

    // Stores the position the layouter gives the item; subclasses may do more.
    virtual void place(std::int32_t newX, std::int32_t newY, std::int32_t newDisplayLine) {
        x = newX;
        y = newY;
        displayLine = newDisplayLine;
    }

    std::int32_t emSize = 0;  // the font size used for spacing
    std::int32_t advance = 0; // natural width along the line
    std::int32_t ascent = 0;  // from the item's top to its baseline
    std::int32_t height = 0;
    // The character code (a double-byte character as one 16-bit code, lead byte high), or -1
    // for an item that is no character.
    std::int32_t code = -1;
    // The line-breaking class used when the code is -1.
    std::int32_t charClass = kClassIdeograph;
    // The ruby this item is a base character of.
    std::shared_ptr<RubyText> ruby;
    // 0 top, 1 centred, 2 on the baseline, 3 bottom; anything else puts the top on the baseline.
    std::int32_t verticalAlignment = 2;
    // Set by place: x along the line, y of the baseline, display line over the whole text.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t displayLine = 0;
};

// The group token of ruby texts made by one request over several base words.
class Ruby {};

// The ruby over one base text.
class RubyText {
public:
    std::vector<std::shared_ptr<Inline>> characters; // in reading order
    std::shared_ptr<Ruby> group;                     // shared by the pairs of one group
    std::int32_t totalAdvance = 0;                   // sum of the characters' advances

    // Appends a ruby character and adds its advance to the total.
    void append(std::shared_ptr<Inline> character);
};

// The format of a logical line.
struct LineMode {
    std::int32_t firstLineIndent = 0;
    std::int32_t continuationIndent = 0;
    std::int32_t endIndent = 0;
    // 0 justify (the last line start-aligned), 1 start, 2 end, 3 centre, 4 justify every line.
    std::int32_t alignment = 0;
    std::int32_t spaceAbove = 0;
    std::int32_t spaceBelow = 0;
    std::int32_t lineGap = 0;      // between two display lines of one logical line
    std::int32_t paragraphGap = 0; // after each logical line but the last
};

enum LineAlignment : std::int32_t {
    kAlignJustify = 0,
    kAlignStart = 1,
    kAlignEnd = 2,
    kAlignCentre = 3,
    kAlignJustifyAll = 4,
};

// Tab stop positions in the order given.
struct TabSet {
    std::vector<std::int32_t> stops;
};

// How an indent mark (code 31) sets the hanging indent: mode 0 none (under the mark),
// 1 absolute, 2 relative to the mark; extra is added for the continuation lines.
struct AutoIndent {
    std::int32_t mode = 0;
    std::int32_t amount = 0;
    std::int32_t extra = 0;
};

// One paragraph.
class LogicalLine {
public:
    std::vector<std::shared_ptr<Inline>> items;
    std::shared_ptr<const LineMode> lineMode;
    std::shared_ptr<const TabSet> tabSet;
    std::shared_ptr<const AutoIndent> autoIndent;
    // The tallest character appended and its ascent (kept by the owner).
    std::int32_t contentHeight = 0;
    std::int32_t contentAscent = 0;
    // -1: use the content height and ascent.
    std::int32_t nominalHeight = -1;
    std::int32_t nominalAscent = -1;
};

namespace detail {

// One item in a laid-out line. Box i lies between gap i and gap i + 1.
struct LayoutBox {
    std::shared_ptr<Inline> item;
    std::int32_t charClass = kClassIdeograph;
    std::int32_t naturalRight = 0;
    std::int32_t minimumRight = 0;
    std::int32_t actualRight = 0;
    // The widths computed with the latest positions.
    std::int32_t naturalWidth = 0;
    std::int32_t minimumWidth = 0;
    std::int32_t rubyLeftPad = 0;
    std::int32_t rubyRightPad = 0;
    std::int32_t adjustment = 0;
    std::int32_t baselineOffset = 0; // from the line's baseline to the item's
};

// The space between two boxes, or before the first and after the last.
struct LayoutGap {
    std::int32_t naturalSpacing = 0;
    std::int32_t minimumSpacing = 0;
    std::int32_t dotAmount = 0;
    std::int32_t bracketAmount = 0;
    std::int32_t mixedAmount = 0;
    bool breakAllowed = false;
    bool expansionAllowed = false;
    bool isBreak = false; // a display line ends here
    std::int32_t naturalRightBefore = 0;
    std::int32_t minimumRightBefore = 0;
    std::int32_t actualRightBefore = 0;
    std::int32_t naturalStart = 0;
    std::int32_t minimumStart = 0;
    std::int32_t actualStart = 0;
    // Where a display line that starts here begins (hanging indents).
    std::int32_t lineStartOffset = 0;
    std::int32_t adjustment = 0; // added to the spacing by justification

    // Computes the spacing amounts and permissions between two boxes (either may be missing).
    void measure(const LayoutBox* before, const LayoutBox* after);
};

struct LineExtent {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
};

// The laid-out form of one logical line.
struct LayoutedLogicalLine {
    std::shared_ptr<LogicalLine> line;
    std::vector<LayoutGap> gaps; // boxes.size() + 1
    std::vector<LayoutBox> boxes;
    std::int32_t width = 0;
    // Gap indices where display lines end, in order; the last entry is the last gap.
    std::vector<std::int32_t> breaks;
    std::vector<LineExtent> extents; // one per display line
    std::int32_t startY = 0;
    std::int32_t endY = 0;

    std::int32_t displayLineCount() const {
        return breaks.empty() ? 1 : static_cast<std::int32_t>(breaks.size());
    }
};

} // namespace detail

// The class an item takes before the classes of its line are settled.
std::int32_t inlineBreakClass(const Inline& item);

struct DisplayLineLocation {
    std::int32_t logicalLine = 0;
    std::int32_t displayLine = 0; // within the logical line
};

class TextLayouter {
public:
    static constexpr std::int32_t kAutoWidthFirst = 400;
    static constexpr std::int32_t kAutoWidthNarrow = 350;
    static constexpr std::int32_t kAutoWidthWide = 450;
    static constexpr std::int32_t kShortLineThreshold = 120;

    TextLayouter();

    // Drops everything and starts one new empty logical line.
    void clear();
    // Appends a logical line with the current default formats and nominal metrics.
    void newLogicalLine();

    // Defaults for logical lines created later.
    void setLineMode(std::shared_ptr<const LineMode> mode);
    void setTabSet(std::shared_ptr<const TabSet> tabs);
    void setAutoIndent(std::shared_ptr<const AutoIndent> indent);
    void setNominalHeight(std::int32_t height, std::int32_t ascent);
    // Formats of the last logical line.
    void setCurrentLineMode(const LineMode& mode);
    void setCurrentTabSet(const TabSet& tabs);
    void setCurrentAutoIndent(const AutoIndent& indent);

    const std::shared_ptr<const LineMode>& lineMode() const { return lineMode_; }
    const std::shared_ptr<const TabSet>& tabSet() const { return tabSet_; }
    const std::shared_ptr<const AutoIndent>& autoIndent() const { return autoIndent_; }

    // A negative limit asks for an automatic width.
    void setWidthLimit(std::int32_t limit) { widthLimit_ = limit; }
    std::int32_t widthLimit() const { return widthLimit_; }
    // The width limit, or the chosen width when the limit is negative.
    std::int32_t layoutWidth() const { return widthLimit_ < 0 ? chosenWidth_ : widthLimit_; }
    std::int32_t chosenWidth() const { return chosenWidth_; }
    std::int32_t totalHeight() const { return totalHeight_; }

    // Lays out everything and places every item. Call after items, formats or the width
    // change, before reading positions.
    void layout();

    std::vector<std::shared_ptr<LogicalLine>>& logicalLines() { return logicalLines_; }
    const std::vector<std::shared_ptr<LogicalLine>>& logicalLines() const { return logicalLines_; }
    LogicalLine& currentLine() { return *logicalLines_.back(); }
    const std::vector<std::unique_ptr<detail::LayoutedLogicalLine>>& layoutedLines() const {
        return layouted_;
    }

    DisplayLineLocation locateDisplayLine(std::int32_t n) const;
    std::int32_t displayLineTop(std::int32_t n) const;
    std::int32_t displayLineStart(std::int32_t n) const;
    std::int32_t displayLineFreeSpace(std::int32_t n) const;

    // The automatic width: scores the candidates over the unbroken paragraphs and picks one.
    std::int32_t chooseAutoWidth();
    double scoreWidth(std::int32_t candidate) const;

private:
    std::shared_ptr<const LineMode> lineMode_;
    std::shared_ptr<const TabSet> tabSet_;
    std::shared_ptr<const AutoIndent> autoIndent_;
    std::int32_t nominalHeight_ = -1;
    std::int32_t nominalAscent_ = -1;
    std::int32_t widthLimit_ = -1;
    std::int32_t chosenWidth_ = 100;
    std::int32_t totalHeight_ = 0;
    std::vector<std::shared_ptr<LogicalLine>> logicalLines_;
    std::vector<std::unique_ptr<detail::LayoutedLogicalLine>> layouted_;
};

// The number of display lines over all laid-out lines (each counts at least one).
std::int32_t countDisplayLines(const TextLayouter& layouter);

} // namespace kelp::textlayout
