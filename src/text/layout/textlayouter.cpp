/*
 * Breaks logical lines of inline items into display lines, justifies them and gives every item and
 * ruby character a position. buildLine turns each logical line into boxes (one per item) and gaps
 * (one before each box plus one after the last), measuring each gap's spacing from the class pair
 * around it. LineWorker then computes positions left to right, because each gap starts where the
 * previous box ends. It chooses breaks by a badness score, spreads the leftover or missing width
 * over the gaps, and places the items vertically. TextLayouter runs these stages in that order in
 * layout(), passing each logical line's final lineStartOffset into the next line's first gap.
 */
#include "image/textchar.h"
#include "text/layout/textlayout.h"

#include <algorithm>
#include <cfloat>
#include <utility>

namespace kelp::textlayout {

using detail::LayoutBox;
using detail::LayoutedLogicalLine;
using detail::LayoutGap;
using detail::LineExtent;

namespace {

// chooseBreak never keeps a candidate with this badness, and badness returns it for text that
// cannot fit even fully compressed.
constexpr double kWorstBadness = FLT_MAX;
// Boxes with these codes take their width from the tab stops or the auto indent instead of their
// advance. Each one also starts a new segment in badness and justifyDisplayLine.
constexpr std::int32_t kCodeTab = 9;
constexpr std::int32_t kCodeIndentMark = 31;

// Positions are kept in int32; every sum saturates instead of wrapping.
std::int32_t sat(std::int64_t value) {
    // The sum is computed in int64 and then clamped, so INT32_MAX + 1 gives INT32_MAX rather than
    // wrapping to INT32_MIN.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool isTabOrIndentMark(const LayoutBox& box) {
    // The gap right after such a box never expands (expandEligible), and only the text after the
    // last one on a display line is justified.
    return box.item->code == kCodeTab || box.item->code == kCodeIndentMark;
}

const RubyText* rubyOf(const LayoutBox& box) {
    // The pointer is null for a box without ruby; most ruby helpers below rely on a caller having
    // checked this first.
    return box.item->ruby.get();
}

std::int32_t rubyHeight(const RubyText* ruby) {
    // Returns 0 for no ruby or empty ruby. Otherwise it adds the largest ascent to the largest
    // descent, each taken on its own: characters (ascent 8, height 10) and (ascent 6, height 12)
    // give 8 + 6 = 14.
    if (ruby == nullptr || ruby->characters.empty()) {
        return 0;
    }
    std::int64_t ascent = std::numeric_limits<std::int64_t>::min();
    std::int64_t descent = std::numeric_limits<std::int64_t>::min();
    for (const auto& c : ruby->characters) {
        ascent = std::max<std::int64_t>(ascent, c->ascent);
        descent = std::max<std::int64_t>(descent, std::int64_t{c->height} - c->ascent);
    }
    return sat(ascent + descent);
}

// A logical line's formats; a missing one reads as the default.
template <typename T>
const T& orDefault(const std::shared_ptr<const T>& format) {
    // The fallback is built once and lives for the whole program, so the returned reference stays
    // valid whether or not the line has its own format.
    static const T fallback{};
    return format ? *format : fallback;
}

const LineMode& lineModeOf(const LogicalLine& line) {
    return orDefault(line.lineMode);
}

// A ruby unit: the boxes [first, last] whose ruby is placed together.
struct RubyUnit {
    // Both ends are inclusive box indices, so a one-box unit has first == last.
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// The work on one laid-out line: positions, breaking, justification and placement.
class LineWorker {
public:
    // The worker keeps references into the line and its formats, and boxCount_ is read once here.
    // The boxes must not be resized while the worker is in use, and the worker must not outlive
    // the line.
    explicit LineWorker(LayoutedLogicalLine& line)
        : line_(line), gaps_(line.gaps), boxes_(line.boxes), mode_(lineModeOf(*line.line)),
          tabs_(orDefault(line.line->tabSet)), indent_(orDefault(line.line->autoIndent)),
          boxCount_(static_cast<std::int32_t>(line.boxes.size())) {}

    std::int32_t startIndent(bool firstDisplayLine) const {
        // The first display line of a logical line uses firstLineIndent and every later one uses
        // continuationIndent.
        return firstDisplayLine ? mode_.firstLineIndent : mode_.continuationIndent;
    }
    std::int32_t available(std::int32_t width, bool firstDisplayLine) const {
        // The result is floored at 0. Example: width 400, endIndent 10, firstLineIndent 20 gives
        // 370.
        return sat(std::max<std::int64_t>(
            std::int64_t{width} - mode_.endIndent - startIndent(firstDisplayLine), 0));
    }

    void clearBreaks() {
        // The flags must be cleared as well as the list, because atLineStart reads isBreak and
        // would otherwise restart positions at old breaks.
        for (LayoutGap& gap : gaps_) {
            gap.isBreak = false;
        }
        line_.breaks.clear();
    }

    // Recomputes the positions from gap g to the end of its display line.
    void update(std::int32_t g, std::int32_t avail) {
        // Gap g is processed before the loop checks for the end, so the gap after the last box
        // gets its start values too. The loop stops before a break gap, because that gap belongs
        // to the next display line.
        for (;;) {
            process(g, avail);
            if (g >= boxCount_) {
                return;
            }
            ++g;
            if (gaps_[g].isBreak) {
                return;
            }
        }
    }

    void breakLine(std::int32_t width);
    void justify();
    void place(std::int32_t startY, std::int32_t firstDisplayLine);

    // Sum of expansion categories 0-2 over the gaps [from, to).
    std::int64_t expandableAmount(std::int32_t from, std::int32_t to) const;

private:
    bool atLineStart(std::int32_t g) const {
        // A line start also includes a gap after a box whose naturalRight is 0. Such a gap starts
        // from lineStartOffset instead of chaining from that box.
        return g == 0 || gaps_[g].isBreak || boxes_[g - 1].naturalRight == 0;
    }

    void process(std::int32_t g, std::int32_t avail);
    std::int32_t tabTarget(std::int32_t position, std::int32_t avail) const;
    std::int32_t indentTarget(std::int32_t position, std::int32_t avail) const;
    RubyUnit rubyUnit(std::int32_t k) const;
    void computePads(std::int32_t k, bool gapAtLineStart, std::int64_t naturalRight);
    std::int32_t overhangAtStart(std::int32_t k, bool gapAtLineStart) const;
    std::int32_t overhangAtEnd(std::int32_t k, std::int64_t naturalRight) const;
    void placeRuby(const RubyUnit& unit, std::int32_t x, std::int32_t baseY,
                   std::int32_t displayLine) const;

    // Lazy positions while breaking: the gaps before frontier_ are up to date.
    void ensure(std::int32_t g) {
        // Each gap is processed at most once per display line, and the cap stops at the gap after
        // the last box. breakLine resets frontier_ to the display line's start, so positions
        // worked out for an earlier break attempt are redone.
        while (frontier_ <= g && frontier_ <= boxCount_) {
            process(frontier_, frontierAvail_);
            ++frontier_;
        }
    }
    std::int32_t chooseBreak(std::int32_t start, std::int32_t c);
    double badness(std::int32_t start, std::int32_t s, std::int32_t c, bool& dAtSegmentStart);

    bool shrinkEligible(std::int32_t g) const {
        // Gap 0, break gaps and line-start gaps never receive adjustments, so the start of each
        // display line stays fixed.
        return g > 0 && !gaps_[g].isBreak && !atLineStart(g);
    }
    bool expandEligible(std::int32_t g) const {
        // This also excludes the gap right after a tab or indent mark from stretching.
        return shrinkEligible(g) && !isTabOrIndentMark(boxes_[g - 1]);
    }
    void shrinkAmounts(std::int32_t g, std::int64_t (&a)[4]) const;
    void expandAmounts(std::int32_t g, std::int64_t (&a)[4]) const;
    void distribute(std::int32_t from, std::int32_t to, std::int64_t amount, bool expanding);
    void justifyDisplayLine(std::int32_t a, std::int32_t b, bool firstDisplayLine,
                            bool lastDisplayLine);

    LayoutedLogicalLine& line_;
    std::vector<LayoutGap>& gaps_;
    std::vector<LayoutBox>& boxes_;
    const LineMode& mode_;
    const TabSet& tabs_;
    const AutoIndent& indent_;
    std::int32_t boxCount_;
    // frontier_ is the next gap that ensure has not yet processed in the current display line.
    std::int32_t frontier_ = 0;
    // frontierAvail_ is the available width that ensure passes to process; it differs between
    // first and later display lines.
    std::int32_t frontierAvail_ = 0;
};

std::int32_t LineWorker::tabTarget(std::int32_t position, std::int32_t avail) const {
    // Returns the first stop, in the set's order, that lies right of position, clamped to avail;
    // at position 0 a stop at 0 also counts. Example: stops {0, 80, 160}, position 100, avail 150
    // gives 150. Returns avail when no stop qualifies.
    for (std::int32_t stop : tabs_.stops) {
        if (position == 0 ? stop >= 0 : stop > position) {
            return std::min(stop, avail);
        }
    }
    return avail;
}

std::int32_t LineWorker::indentTarget(std::int32_t position, std::int32_t avail) const {
    // Mode 1 sets the target to amount, mode 2 adds amount to position, and any other mode keeps
    // position. The result is clamped to [0, avail]: mode 2, position 30, amount 20, avail 40
    // gives 40.
    std::int64_t target = position;
    if (indent_.mode == 1) {
        target = indent_.amount;
    } else if (indent_.mode == 2) {
        target = std::int64_t{position} + indent_.amount;
    }
    return sat(std::clamp<std::int64_t>(target, 0, avail));
}

void LineWorker::process(std::int32_t g, std::int32_t avail) {
    // Works in two halves. First it fills gap g's natural, minimum and actual starts from box
    // g-1's right edges plus spacing, or from lineStartOffset at a line start. Then, if a box
    // follows, it sets that box's widths and right edges and hands nextLineStart on to gap g+1.
    // Natural means unjustified, minimum means fully compressed, and actual includes adjustments.
    LayoutGap& gap = gaps_[g];
    const bool start = atLineStart(g);
    if (!start) {
        const LayoutBox& before = boxes_[g - 1];
        gap.naturalRightBefore = before.naturalRight;
        gap.minimumRightBefore = before.minimumRight;
        gap.actualRightBefore = before.actualRight;
        gap.naturalStart = sat(std::int64_t{gap.naturalSpacing} + before.naturalRight);
        gap.minimumStart = sat(std::int64_t{gap.minimumSpacing} + before.minimumRight);
        // Only the actual start includes the gap's adjustment. The adjustment is negative when
        // distribute shrank the gap.
        gap.actualStart =
            sat(std::int64_t{gap.naturalSpacing} + gap.adjustment + before.actualRight);
    } else {
        gap.naturalRightBefore = 0;
        gap.minimumRightBefore = 0;
        gap.actualRightBefore = 0;
        // At a line start the base is lineStartOffset. It comes from the last indent mark before
        // this gap, or for gap 0 from the previous logical line.
        gap.naturalStart = gap.lineStartOffset;
        gap.minimumStart = gap.lineStartOffset;
        gap.actualStart = sat(std::int64_t{gap.lineStartOffset} + gap.adjustment);
    }
    if (g >= boxCount_) {
        return;
    }

    LayoutBox& box = boxes_[g];
    const Inline& item = *box.item;
    std::int64_t naturalWidth = item.advance;
    std::int64_t minimumWidth = item.advance;
    // By default the offset is passed on unchanged, so an indent mark's effect lasts until the
    // next indent mark.
    std::int32_t nextLineStart = gap.lineStartOffset;
    // Only the low five bits of the class are compared with the space classes here.
    const std::int32_t low = box.charClass & 31;
    if (item.code == kCodeIndentMark) {
        // The natural and minimum widths are measured from their own starts, so they can differ.
        // nextLineStart is target + extra, clamped to [0, avail]. Example: naturalStart 30, mode
        // 2, amount 20, extra 5 gives width 20 and nextLineStart 55.
        const std::int32_t target = indentTarget(gap.naturalStart, avail);
        naturalWidth = std::max<std::int64_t>(std::int64_t{target} - gap.naturalStart, 0);
        minimumWidth = std::max<std::int64_t>(
            std::int64_t{indentTarget(gap.minimumStart, avail)} - gap.minimumStart, 0);
        nextLineStart =
            sat(std::clamp<std::int64_t>(std::int64_t{target} + indent_.extra, 0, avail));
    } else if (item.code == kCodeTab) {
        // The width reaches the next tab stop from each start. Example: stops {80}, start 50 gives
        // width 30.
        naturalWidth = std::int64_t{tabTarget(gap.naturalStart, avail)} - gap.naturalStart;
        minimumWidth = std::int64_t{tabTarget(gap.minimumStart, avail)} - gap.minimumStart;
    } else if (low == kClassSpace) {
        // A space at natural position 0 takes no width. Elsewhere it may compress to three
        // quarters of its advance, so advance 20 gives minimum 15.
        if (gap.naturalStart == 0) {
            naturalWidth = 0;
            minimumWidth = 0;
        } else {
            minimumWidth = std::int64_t{item.advance} * 3 / 4;
        }
    } else if (low == kClassIdeoSpace && gap.naturalStart == 0 && g > 0) {
        naturalWidth = 0;
        minimumWidth = 0;
    }
    box.naturalWidth = sat(naturalWidth);
    box.minimumWidth = sat(minimumWidth);

    const std::int64_t naturalRight = std::int64_t{gap.naturalStart} + box.naturalWidth;
    const std::int64_t minimumRight = std::int64_t{gap.minimumStart} + box.minimumWidth;
    const std::int64_t actualRight =
        std::int64_t{gap.actualStart} + box.naturalWidth + box.adjustment;
    // computePads must run after the widths are set, because it sums naturalWidth over the unit
    // and checks the unpadded naturalRight.
    computePads(g, start, naturalRight);
    const std::int64_t pads = std::int64_t{box.rubyLeftPad} + box.rubyRightPad;
    box.naturalRight = sat(naturalRight + pads);
    box.minimumRight = sat(minimumRight + pads);
    box.actualRight = sat(actualRight + pads);

    // gaps_ has boxCount_ + 1 entries, so g + 1 is always a valid index here.
    gaps_[g + 1].lineStartOffset = nextLineStart;
}

// The boxes whose ruby goes together with box k's: the same group (or, without a group, the
// same ruby text), never across a break. Ruby texts of a group that each fit over their own
// base are units of their own.
RubyUnit LineWorker::rubyUnit(std::int32_t k) const {
    // Extends from k in both directions while the neighbours match and no break gap lies between.
    // Before breaking, no gap is flagged, so a unit may span the whole logical line. Example: ruby
    // A over boxes 3-4 (base 40, ruby 30) and ruby B over box 5 (base 20, ruby 18) share a group;
    // both fit, so rubyUnit(4) gives [3, 4].
    const RubyText* key = rubyOf(boxes_[k]);
    auto sameUnit = [key](const LayoutBox& other) {
        const RubyText* ruby = rubyOf(other);
        if (ruby == nullptr) {
            return false;
        }
        return key->group ? ruby->group == key->group : ruby == key;
    };
    RubyUnit unit{k, k};
    while (unit.first > 0 && !gaps_[unit.first].isBreak && sameUnit(boxes_[unit.first - 1])) {
        --unit.first;
    }
    while (unit.last + 1 < boxCount_ && !gaps_[unit.last + 1].isBreak &&
           sameUnit(boxes_[unit.last + 1])) {
        ++unit.last;
    }
    if (!key->group) {
        return unit;
    }
    bool several = false;
    bool allFit = true;
    for (std::int32_t i = unit.first; i <= unit.last;) {
        const RubyText* ruby = rubyOf(boxes_[i]);
        std::int64_t base = 0;
        std::int32_t j = i;
        // The run for one ruby text covers consecutive boxes; its base is the sum of their
        // naturalWidth, compared with that text's totalAdvance.
        for (; j <= unit.last && rubyOf(boxes_[j]) == ruby; ++j) {
            base += boxes_[j].naturalWidth;
        }
        if (i != unit.first) {
            several = true;
        }
        if (base < ruby->totalAdvance) {
            allFit = false;
        }
        i = j;
    }
    if (several && allFit) {
        RubyUnit own{k, k};
        while (own.first > unit.first && rubyOf(boxes_[own.first - 1]) == key) {
            --own.first;
        }
        while (own.last < unit.last && rubyOf(boxes_[own.last + 1]) == key) {
            ++own.last;
        }
        return own;
    }
    return unit;
}

// The ruby texts of a unit, each once, in order.
template <typename Fn>
void forEachRubyText(const std::vector<LayoutBox>& boxes, const RubyUnit& unit, Fn fn) {
    // Compares each box's ruby with the one before, so a text is visited once per run of
    // consecutive boxes. Every box in a unit has ruby (sameUnit rejects null), which makes the
    // dereference valid.
    const RubyText* previous = nullptr;
    for (std::int32_t i = unit.first; i <= unit.last; ++i) {
        const RubyText* ruby = boxes[static_cast<std::size_t>(i)].item->ruby.get();
        if (ruby != previous) {
            fn(*ruby);
            previous = ruby;
        }
    }
}

const Inline* firstRubyCharacter(const std::vector<LayoutBox>& boxes, const RubyUnit& unit) {
    // Returns the first character of the first non-empty ruby text in the unit, or null when all
    // of them are empty.
    const Inline* found = nullptr;
    forEachRubyText(boxes, unit, [&](const RubyText& ruby) {
        if (found == nullptr && !ruby.characters.empty()) {
            found = ruby.characters.front().get();
        }
    });
    return found;
}

const Inline* lastRubyCharacter(const std::vector<LayoutBox>& boxes, const RubyUnit& unit) {
    // Keeps overwriting, so the result is the last character of the last non-empty ruby text, or
    // null.
    const Inline* found = nullptr;
    forEachRubyText(boxes, unit, [&](const RubyText& ruby) {
        if (!ruby.characters.empty()) {
            found = ruby.characters.back().get();
        }
    });
    return found;
}

std::int32_t LineWorker::overhangAtStart(std::int32_t k, bool gapAtLineStart) const {
    // Sets how far the unit's first ruby character may reach left past its base, which reduces the
    // left pad. It is capped by that character's advance and by a positive spacing in the gap
    // before. Without such spacing, the previous box must be a dash, ideographic space or
    // hiragana, and its width is the cap. Example: advance 6, spacing 4 gives 4.
    if (gapAtLineStart) {
        return 0;
    }
    const Inline* first = firstRubyCharacter(boxes_, rubyUnit(k));
    if (first == nullptr) {
        return 0;
    }
    const LayoutGap& gap = gaps_[k];
    if (gap.naturalSpacing > 0) {
        return std::max(std::min(first->advance, gap.naturalSpacing), 0);
    }
    // k > 0 holds here, because gap 0 is always a line start and returns above.
    const LayoutBox& before = boxes_[k - 1];
    const std::int32_t c = before.charClass;
    if (c == kClassDash || c == kClassIdeoSpace || c == kClassHiragana) {
        return std::max(std::min(first->advance, before.naturalWidth), 0);
    }
    return 0;
}

std::int32_t LineWorker::overhangAtEnd(std::int32_t k, std::int64_t naturalRight) const {
    // Mirrors overhangAtStart at the unit's right end. It is zero when the box ends at 0 or the
    // next gap is a break. Following boxes in the listed classes allow the ruby to reach over
    // their width.
    if (naturalRight == 0 || gaps_[k + 1].isBreak) {
        return 0;
    }
    const Inline* last = lastRubyCharacter(boxes_, rubyUnit(k));
    if (last == nullptr) {
        return 0;
    }
    const LayoutGap& gap = gaps_[k + 1];
    if (gap.naturalSpacing > 0) {
        return std::max(std::min(last->advance, gap.naturalSpacing), 0);
    }
    // With no positive spacing, the gap after the last box has no following box to reach over.
    if (k + 1 >= boxCount_) {
        return 0;
    }
    const LayoutBox& after = boxes_[k + 1];
    switch (after.charClass) {
    case kClassClosing:
    case kClassComma:
    case kClassTouten:
    case kClassPeriod:
    case kClassKuten:
    case kClassDash:
    case kClassIdeoSpace:
    case kClassHiragana:
        return std::max(std::min(last->advance, after.naturalWidth), 0);
    default:
        return 0;
    }
}

void LineWorker::computePads(std::int32_t k, bool gapAtLineStart, std::int64_t naturalRight) {
    // When the unit's ruby is wider than its bases, the excess is shared among the unit's boxes;
    // the first excess % count boxes get one extra unit. Each share is split with the smaller half
    // on the left. Example: ruby 50 over three bases totalling 40 gives shares 4, 3, 3 and pads
    // (2,2), (1,2), (1,2) before overhang.
    LayoutBox& box = boxes_[k];
    // The pads are reset on every pass, so repeated process calls do not pile them up.
    box.rubyLeftPad = 0;
    box.rubyRightPad = 0;
    if (rubyOf(box) == nullptr) {
        return;
    }
    const RubyUnit unit = rubyUnit(k);
    std::int64_t rubyWidth = 0;
    forEachRubyText(boxes_, unit, [&](const RubyText& ruby) { rubyWidth += ruby.totalAdvance; });
    std::int64_t baseWidth = 0;
    for (std::int32_t i = unit.first; i <= unit.last; ++i) {
        baseWidth += boxes_[i].naturalWidth;
    }
    // Bases at least as wide as the ruby need no padding.
    if (baseWidth >= rubyWidth) {
        return;
    }
    const std::int64_t count = unit.last - unit.first + 1;
    const std::int64_t index = k - unit.first;
    const std::int64_t excess = rubyWidth - baseWidth;
    const std::int64_t share = excess / count + (index < excess % count ? 1 : 0);
    std::int64_t left = share / 2;
    std::int64_t right = share - left;
    if (k == unit.first) {
        left = std::max<std::int64_t>(left - overhangAtStart(k, gapAtLineStart), 0);
    }
    if (k == unit.last) {
        right = std::max<std::int64_t>(right - overhangAtEnd(k, naturalRight), 0);
    }
    box.rubyLeftPad = sat(left);
    box.rubyRightPad = sat(right);
}

// ---------------------------------------------------------------------------------------
// Line breaking.

void LineWorker::shrinkAmounts(std::int32_t g, std::int64_t (&a)[4]) const {
    const LayoutGap& gap = gaps_[g];
    const LayoutBox& after = boxes_[g];
    // distribute takes the categories in this order: the box's natural minus minimum width, then
    // the dot, bracket and half the mixed compressible spacing.
    a[0] = std::max<std::int64_t>(std::int64_t{after.naturalWidth} - after.minimumWidth, 0);
    // Negative dot, bracket and mixed amounts count as zero.
    a[1] = std::max<std::int32_t>(gap.dotAmount, 0);
    a[2] = std::max<std::int32_t>(gap.bracketAmount, 0);
    a[3] = std::max<std::int32_t>(gap.mixedAmount / 2, 0);
}

void LineWorker::expandAmounts(std::int32_t g, std::int64_t (&a)[4]) const {
    const LayoutGap& gap = gaps_[g];
    const LayoutBox& before = boxes_[g - 1];
    const LayoutBox& after = boxes_[g];
    // The categories are: half the advance of a following space-class box, twice the mixed amount,
    // and, where expansion is allowed, a quarter of the previous item's em size minus the natural
    // spacing. A break opportunity adds the fixed last category. Example: emSize 40, spacing 4
    // gives 6 for the third.
    a[0] = (after.charClass & 31) == kClassSpace ? std::max(after.item->advance / 2, 0) : 0;
    a[1] = std::max<std::int64_t>(std::int64_t{gap.mixedAmount} * 2, 0);
    a[2] =
        gap.expansionAllowed
            ? std::max<std::int64_t>(before.item->emSize / 4 - std::int64_t{gap.naturalSpacing}, 0)
            : 0;
    a[3] = gap.breakAllowed ? 1000 : 0;
}

std::int64_t LineWorker::expandableAmount(std::int32_t from, std::int32_t to) const {
    // Leaves out the last category, so break opportunities add nothing to the stretch that badness
    // counts on.
    std::int64_t total = 0;
    for (std::int32_t g = from; g < to; ++g) {
        if (!expandEligible(g)) {
            continue;
        }
        std::int64_t a[4];
        expandAmounts(g, a);
        total += a[0] + a[1] + a[2];
    }
    return total;
}

double LineWorker::badness(std::int32_t start, std::int32_t s, std::int32_t c,
                           bool& dAtSegmentStart) {
    // d ends up one past the last non-space box before s, and segmentStart one past the last tab
    // or indent mark, so trailing spaces and text before a tab are ignored. Text that does not fit
    // even fully compressed gets the worst value. Compression scores ((h-c)/(h-l))²: h 420, l 380,
    // c 400 gives 0.25. Stretching scores 10·(slack/stretch)²: slack 20, stretch 40 gives 2.5.
    std::int32_t segmentStart = start;
    std::int32_t d = start;
    for (std::int32_t k = start; k < s; ++k) {
        const LayoutBox& box = boxes_[k];
        if (isTabOrIndentMark(box)) {
            segmentStart = k + 1;
        }
        if (!isSpaceClass(box.charClass)) {
            d = k + 1;
        }
    }
    // This flag makes chooseBreak stop walking back, because no non-space text follows the last
    // tab or indent mark before s.
    dAtSegmentStart = d == segmentStart;
    if (dAtSegmentStart) {
        return kWorstBadness;
    }
    const std::int64_t h = boxes_[d - 1].naturalRight;
    const std::int64_t l = boxes_[d - 1].minimumRight;
    // Here c >= l and c < h, so h - l is positive in the division below.
    if (c < l) {
        return kWorstBadness;
    }
    if (c < h) {
        const double t = static_cast<double>(h - c) / static_cast<double>(h - l);
        return t * t;
    }
    // An exact fit costs nothing, and so does the last display line, which is never stretched.
    if (h == c || s == boxCount_) {
        return 0;
    }
    const double slack = static_cast<double>(c - h);
    const std::int64_t u = expandableAmount(segmentStart, d);
    // With no stretch available, the slack is weighted heavily rather than divided by zero.
    const double ratio = u < 1 ? slack * 10000 : slack / static_cast<double>(u);
    return 10 * ratio * ratio;
}

std::int32_t LineWorker::chooseBreak(std::int32_t start, std::int32_t c) {
    // The forward scan finds the first break opportunity whose preceding box is not a space and
    // reaches the width c. If none exists, s is the end of the logical line. Positions are
    // computed only up to that point through ensure.
    const std::int32_t last = boxCount_;
    std::int32_t s = last;
    for (std::int32_t g = start + 1; g < last; ++g) {
        ensure(g - 1);
        const LayoutBox& before = boxes_[g - 1];
        if (gaps_[g].breakAllowed && before.naturalRight >= c && !isSpaceClass(before.charClass)) {
            s = g;
            break;
        }
    }
    ensure(s - 1);

    // Walk back over the break opportunities while the badness improves. A candidate whose
    // text cannot fit even fully compressed is never kept.
    std::int32_t best = -1;
    double bestBadness = 0;
    for (;;) {
        bool dAtSegmentStart = false;
        const double value = badness(start, s, c, dAtSegmentStart);
        // Walking back stops at the first candidate that is not strictly better, so on equal
        // badness the later break is kept.
        if (best >= 0 && !(value < bestBadness)) {
            break;
        }
        if (value < kWorstBadness) {
            best = s;
            bestBadness = value;
            if (value == 0) {
                break;
            }
        }
        if (dAtSegmentStart) {
            break;
        }
        std::int32_t previous = s - 1;
        // previous moves back to the nearest earlier break opportunity. start itself is never a
        // candidate, so each display line holds at least one box.
        while (previous > start && !gaps_[previous].breakAllowed) {
            --previous;
        }
        if (previous <= start) {
            break;
        }
        s = previous;
    }
    if (best >= 0) {
        return best;
    }
    // Nothing fits: cut between any two items, at least one item per display line.
    for (std::int32_t g = start + 1; g < last; ++g) {
        // The fallback breaks before the first box whose minimum right edge exceeds c. If every
        // box fits, it takes the rest of the line.
        ensure(g);
        if (boxes_[g].minimumRight > c) {
            return g;
        }
    }
    return last;
}

void LineWorker::breakLine(std::int32_t width) {
    // Each display line is broken with its own available width: the first uses firstLineIndent and
    // later ones continuationIndent. Marking the chosen gap as a break makes the next round
    // restart positions there. The last recorded break is always boxCount_, so breaks is never
    // empty for a line with boxes.
    clearBreaks();
    line_.width = width;
    if (boxCount_ == 0) {
        // An empty line gets no breaks; its only gap is processed so that its lineStartOffset
        // still carries on.
        update(0, available(width, true));
        return;
    }
    std::int32_t start = 0;
    bool first = true;
    for (;;) {
        const std::int32_t c = available(width, first);
        frontier_ = start;
        frontierAvail_ = c;
        const std::int32_t chosen = chooseBreak(start, c);
        gaps_[chosen].isBreak = true;
        line_.breaks.push_back(chosen);
        if (chosen >= boxCount_) {
            return;
        }
        start = chosen;
        first = false;
    }
}

// ---------------------------------------------------------------------------------------
// Justification and alignment.

void LineWorker::distribute(std::int32_t from, std::int32_t to, std::int64_t amount,
                            bool expanding) {
    // First the eligible gaps' amounts are summed per category. Categories are then used in order
    // 0 to 3 until amount is covered, so earlier ones are used up first. Each gap gets a share of
    // every category in proportion to its part; the remainders carry to the next gap, so the
    // shares add up to exactly what was taken. Example: amount 10, totals [6,0,0,8] takes
    // [6,0,0,4]; a category-3 part of 4 gets 2.
    amount = std::clamp<std::int64_t>(amount, 0, std::numeric_limits<std::int32_t>::max());
    std::int64_t totals[4] = {0, 0, 0, 0};
    for (std::int32_t g = from; g < to; ++g) {
        if (!(expanding ? expandEligible(g) : shrinkEligible(g))) {
            continue;
        }
        std::int64_t a[4];
        if (expanding) {
            expandAmounts(g, a);
        } else {
            shrinkAmounts(g, a);
        }
        for (int i = 0; i < 4; ++i) {
            totals[i] += std::min<std::int64_t>(a[i], std::numeric_limits<std::int32_t>::max());
        }
    }
    // If amount exceeds all four totals together, the rest is left undistributed.
    std::int64_t taken[4];
    std::int64_t rest = amount;
    for (int i = 0; i < 4; ++i) {
        taken[i] = std::min(totals[i], rest);
        rest -= taken[i];
    }
    std::int64_t carried[4] = {0, 0, 0, 0};
    // The second pass recomputes each gap's amounts, because they are not stored. It must use the
    // same eligibility test as the first pass.
    for (std::int32_t g = from; g < to; ++g) {
        if (!(expanding ? expandEligible(g) : shrinkEligible(g))) {
            continue;
        }
        std::int64_t a[4];
        if (expanding) {
            expandAmounts(g, a);
        } else {
            shrinkAmounts(g, a);
        }
        std::int64_t adjustment = 0;
        for (int i = 0; i < 4; ++i) {
            const std::int64_t part =
                std::min<std::int64_t>(a[i], std::numeric_limits<std::int32_t>::max());
            if (part == 0) {
                continue;
            }
            const std::int64_t value = part * taken[i] + carried[i];
            // totals[i] is at least part, which is non-zero here, so the division is defined.
            adjustment += value / totals[i];
            carried[i] = value % totals[i];
        }
        gaps_[g].adjustment = sat(expanding ? adjustment : -adjustment);
    }
}

void LineWorker::justifyDisplayLine(std::int32_t a, std::int32_t b, bool firstDisplayLine,
                                    bool lastDisplayLine) {
    const std::int32_t e = available(line_.width, firstDisplayLine);
    std::int32_t r = a;
    std::int32_t s = a;
    for (std::int32_t k = a; k < b; ++k) {
        if (isTabOrIndentMark(boxes_[k])) {
            r = k + 1;
        }
        if (!isSpaceClass(boxes_[k].charClass)) {
            s = k + 1;
        }
    }
    for (std::int32_t g = a; g <= b; ++g) {
        gaps_[g].adjustment = 0;
    }
    if (r != s) {
        const std::int32_t g = boxes_[s - 1].naturalRight;
        if (g > e) {
            distribute(r, s, std::int64_t{g} - e, false);
        } else if (g < e) {
            const std::int64_t overshoot = std::int64_t{e} - g;
            switch (mode_.alignment) {
            case kAlignJustify:
                if (!lastDisplayLine) {
                    distribute(r, s, overshoot, true);
                }
                break;
            case kAlignJustifyAll:
                distribute(r, s, overshoot, true);
                break;
            case kAlignEnd:
                // End and centre alignment put all or half of the slack on gap r. That moves the
                // whole segment after it, because actual positions chain from that gap.
                gaps_[r].adjustment = sat(overshoot);
                break;
            case kAlignCentre:
                gaps_[r].adjustment = sat(overshoot / 2);
                break;
            default:
                break;
            }
        }
    }
    // Recomputes the actual positions from the display line's first gap, using the new
    // adjustments.
    update(a, e);
}

void LineWorker::justify() {
    // Each display line runs from the previous break to the next one; the last is exempt from
    // plain justify. A line without breaks only has its positions refreshed.
    std::int32_t a = 0;
    const std::size_t count = line_.breaks.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t b = line_.breaks[k];
        justifyDisplayLine(a, b, k == 0, k + 1 == count);
        a = b;
    }
    if (count == 0) {
        update(0, available(line_.width, true));
    }
}

// ---------------------------------------------------------------------------------------
// Vertical placement.

void LineWorker::placeRuby(const RubyUnit& unit, std::int32_t x, std::int32_t baseY,
                           std::int32_t displayLine) const {
    // Ruby characters are placed so the first one's bottom sits on the first base item's top. A
    // narrower ruby starts (spread/2)/characters to the right, and each character then advances by
    // its own advance plus spread/characters, with remainders carried. Example: bases 60, two ruby
    // characters of 20: first at x+5, second at x+35. A wider ruby shifts left by half the excess
    // per box: ((50-40)/2)/2 = 2.
    std::int64_t rubyWidth = 0;
    std::int64_t characters = 0;
    forEachRubyText(boxes_, unit, [&](const RubyText& ruby) {
        rubyWidth += ruby.totalAdvance;
        characters += static_cast<std::int64_t>(ruby.characters.size());
    });
    if (characters == 0) {
        return; // an empty ruby text has nothing to place
    }
    std::int64_t baseWidth = 0;
    for (std::int32_t i = unit.first; i <= unit.last; ++i) {
        baseWidth += boxes_[i].naturalWidth;
    }
    const std::int64_t count = unit.last - unit.first + 1;
    const Inline& base = *boxes_[unit.first].item;
    // This cannot be null, because the unit has at least one ruby character (checked above).
    const Inline& first = *firstRubyCharacter(boxes_, unit);
    const std::int32_t y = sat(std::int64_t{baseY} - base.ascent - first.height + first.ascent);

    std::int64_t position = x;
    std::int64_t spread = 0;
    std::int64_t carried = 0;
    if (rubyWidth < baseWidth) {
        spread = baseWidth - rubyWidth;
        position += (spread / 2) / characters;
        carried = (spread / 2) % characters;
    } else {
        position -= ((rubyWidth - baseWidth) / count) / 2;
    }
    forEachRubyText(boxes_, unit, [&](const RubyText& ruby) {
        for (const auto& c : ruby.characters) {
            c->place(sat(position), y, displayLine);
            const std::int64_t step = spread + carried;
            position += c->advance + step / characters;
            carried = step % characters;
        }
    });
}

void LineWorker::place(std::int32_t startY, std::int32_t firstDisplayLine) {
    // Uses the nominal height and ascent unless nominalHeight is negative, in which case the
    // content metrics are used.
    const LogicalLine& logical = *line_.line;
    std::int64_t h = logical.nominalHeight;
    std::int64_t a = logical.nominalAscent;
    if (logical.nominalHeight < 0) {
        h = logical.contentHeight;
        a = logical.contentAscent;
    }
    // baselineOffset is the item's baseline relative to the line baseline. Case 0 puts the item's
    // top at the nominal top, 1 centres it, 2 shares the baseline and 3 puts its bottom at the
    // nominal bottom. Any other value puts the item's top on the baseline.
    for (LayoutBox& box : boxes_) {
        const Inline& item = *box.item;
        std::int64_t offset = item.ascent;
        switch (item.verticalAlignment) {
        case 0:
            offset = std::int64_t{item.ascent} - a;
            break;
        case 1:
            offset = std::int64_t{item.ascent} + (h - 2 * a) / 2 - item.height / 2;
            break;
        case 2:
            offset = 0;
            break;
        case 3:
            offset = std::int64_t{item.ascent} - a + h - item.height;
            break;
        default:
            break;
        }
        box.baselineOffset = sat(offset);
    }

    line_.startY = startY;
    line_.extents.clear();
    std::int64_t y = startY;
    std::int32_t begin = 0;
    for (std::size_t k = 0; k < line_.breaks.size(); ++k) {
        const std::int32_t end = line_.breaks[k];
        // Each display line starts from the nominal box widened by spaceAbove and spaceBelow. It
        // grows to fit every item and any ruby above it, and its baseline is y minus that top.
        std::int64_t top = -a - mode_.spaceAbove;
        std::int64_t bottom = h - a + mode_.spaceBelow;
        for (std::int32_t i = begin; i < end; ++i) {
            const LayoutBox& box = boxes_[i];
            const std::int64_t itemTop = std::int64_t{box.baselineOffset} - box.item->ascent;
            top = std::min(top, itemTop - rubyHeight(rubyOf(box)));
            bottom = std::max(bottom, itemTop + box.item->height);
        }
        const std::int64_t baseline = y - top;
        line_.extents.push_back({sat(y), sat(y + bottom - top)});
        const std::int32_t number =
            sat(std::int64_t{firstDisplayLine} + static_cast<std::int64_t>(k));
        const std::int32_t indent = startIndent(k == 0);
        for (std::int32_t i = begin; i < end; ++i) {
            const LayoutBox& box = boxes_[i];
            // x adds the display line's start indent and the box's left ruby pad to its actual
            // start.
            const std::int32_t x =
                sat(std::int64_t{indent} + box.rubyLeftPad + gaps_[i].actualStart);
            const std::int32_t itemY = sat(baseline + box.baselineOffset);
            box.item->place(x, itemY, number);
            if (rubyOf(box) != nullptr) {
                const RubyUnit unit = rubyUnit(i);
                // A unit's ruby is placed only once, from its first box.
                if (unit.first == i) {
                    placeRuby(unit, x, itemY, number);
                }
            }
        }
        y = y + (bottom - top) + mode_.lineGap;
        begin = end;
    }
    // The end excludes the last lineGap; a line without display lines ends one nominal height
    // below its start.
    line_.endY = line_.breaks.empty() ? sat(std::int64_t{startY} + h) : sat(y - mode_.lineGap);
}

// The line-breaking classes of a line's items.
void computeClasses(const LogicalLine& logical, std::vector<LayoutBox>& boxes) {
    // Ruby items in a group take one class for the whole run of that group. The class is
    // kRubyGroup if, after the first ruby text's consecutive items, the next item carries a
    // different text of the same group, and kRubySingle otherwise. Ruby without a group gets
    // kRubySingle. Classes at or below 0 or at or above kClassCount become kClassIdeograph.
    const auto& items = logical.items;
    const std::size_t count = items.size();
    std::int32_t groupClass = kClassRubySingle;
    for (std::size_t i = 0; i < count; ++i) {
        const Inline& item = *items[i];
        const RubyText* ruby = item.ruby.get();
        std::int32_t c = inlineBreakClass(item);
        if (ruby != nullptr && ruby->group) {
            const RubyText* previous = i > 0 ? items[i - 1]->ruby.get() : nullptr;
            if (previous == nullptr || previous->group != ruby->group) {
                groupClass = kClassRubySingle;
                for (std::size_t j = i + 1; j < count; ++j) {
                    const RubyText* next = items[j]->ruby.get();
                    if (next != ruby) {
                        if (next != nullptr && next->group == ruby->group) {
                            groupClass = kClassRubyGroup;
                        }
                        break;
                    }
                }
            }
            c = groupClass;
        } else if (ruby != nullptr) {
            c = kClassRubySingle;
        } else if (c <= 0 || c >= kClassCount) {
            c = kClassIdeograph;
        }
        boxes[i].charClass = c;
    }
}

std::unique_ptr<LayoutedLogicalLine> buildLine(const std::shared_ptr<LogicalLine>& logical) {
    // Gap i sits before box i, and gap count after the last box. Classes are computed before the
    // gaps are measured, because measure reads them. Gaps 0 and count keep their defaults, with no
    // spacing and no break allowed.
    auto line = std::make_unique<LayoutedLogicalLine>();
    line->line = logical;
    const std::size_t count = logical->items.size();
    line->boxes.resize(count);
    line->gaps.resize(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        line->boxes[i].item = logical->items[i];
        line->boxes[i].naturalWidth = logical->items[i]->advance;
        line->boxes[i].minimumWidth = logical->items[i]->advance;
    }
    computeClasses(*logical, line->boxes);
    for (std::size_t i = 1; i < count; ++i) {
        line->gaps[i].measure(&line->boxes[i - 1], &line->boxes[i]);
    }
    return line;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Public operations.

void RubyText::append(std::shared_ptr<Inline> character) {
    // totalAdvance saturates, so adding many wide characters cannot wrap it.
    totalAdvance = sat(std::int64_t{totalAdvance} + character->advance);
    characters.push_back(std::move(character));
}

std::int32_t inlineBreakClass(const Inline& item) {
    const std::int32_t code = item.code;
    // Codes 9, 10 and 31 become kClassTab, other codes 0-30 become control, and -1 keeps the
    // item's own class. Ruby bases are half-width when their character value is below 256.
    // Everything else uses the class table.
    if (code == 9 || code == 10 || code == 31) {
        return kClassTab;
    }
    if (code >= 0 && code <= 30) {
        return kClassControl;
    }
    if (code == -1) {
        return item.charClass;
    }
    if (item.ruby) {
        const bool halfWidth = kelp::image::isUnicodeCharCode(code)
                                   ? kelp::image::unicodeOfCharCode(code) < 256
                                   : code < 256;
        return halfWidth ? kClassHalfRubyBase : kClassRubySingle;
    }
    return lookupCharClass(code);
}

void LayoutGap::measure(const LayoutBox* before, const LayoutBox* after) {
    // Null neighbours leave every amount at zero with no break or expansion allowed.
    naturalSpacing = minimumSpacing = dotAmount = bracketAmount = mixedAmount = 0;
    breakAllowed = expansionAllowed = false;
    if (before == nullptr || after == nullptr) {
        return;
    }
    const std::int32_t p = before->charClass;
    const std::int32_t n = after->charClass;
    const std::uint16_t v = spacingTable().get(p, n);
    // The table value holds two signed bytes. The low byte is in 120ths of the previous item's em
    // size and the high byte in 120ths of the next item's. Example: low 30, emSize 48 gives d =
    // 12.
    const std::int64_t lo = static_cast<std::int8_t>(v & 0xFF);
    const std::int64_t hi = static_cast<std::int8_t>(v >> 8);
    const std::int64_t d = lo * before->item->emSize / 120;
    const std::int64_t f = hi * after->item->emSize / 120;
    naturalSpacing = sat(d + f);
    // Only byte values of exactly 30 or 60 next to the listed classes count as compressible.
    // mixedAmount applies where the class crosses 32 between the two items.
    dotAmount = sat((p == kClassMiddleDot && lo == 30 ? d : 0) +
                    (n == kClassMiddleDot && hi == 30 ? f : 0));
    bracketAmount =
        sat((n == kClassOpening && hi == 60 ? f : 0) +
            ((p == kClassClosing || p == kClassComma || p == kClassTouten) && lo == 60 ? d : 0));
    mixedAmount =
        sat((p >= 32 && n < 32 && hi == 30 ? f : 0) + (p < 32 && n >= 32 && lo == 30 ? d : 0));
    // The minimum spacing removes half the mixed amount and all of the bracket and dot amounts,
    // matching what shrinkAmounts can take.
    minimumSpacing =
        sat(std::int64_t{naturalSpacing} - mixedAmount / 2 - bracketAmount - dotAmount);
    const RubyText* rp = before->item->ruby.get();
    const RubyText* rn = after->item->ruby.get();
    const bool sameRubyText = rp != nullptr && rp == rn;
    const bool sameGroup = rp != nullptr && rn != nullptr && rp->group && rp->group == rn->group;
    // Whether a break or expansion is allowed depends on the class pair and on whether both items
    // share a ruby text or ruby group.
    breakAllowed = isBreakAllowed(p, n, sameRubyText);
    expansionAllowed = isExpansionAllowed(p, n, sameRubyText, sameGroup);
}

TextLayouter::TextLayouter()
    : lineMode_(std::make_shared<LineMode>()), tabSet_(std::make_shared<TabSet>()),
      autoIndent_(std::make_shared<AutoIndent>()) {
    // clear() leaves exactly one empty logical line that uses these default formats.
    clear();
}

void TextLayouter::clear() {
    logicalLines_.clear();
    layouted_.clear();
    newLogicalLine();
}

void TextLayouter::newLogicalLine() {
    // The new line shares the layouter's current format pointers. Later calls to setLineMode and
    // the like replace only the layouter's pointer, so existing lines keep their formats.
    auto line = std::make_shared<LogicalLine>();
    line->lineMode = lineMode_;
    line->tabSet = tabSet_;
    line->autoIndent = autoIndent_;
    line->nominalHeight = nominalHeight_;
    line->nominalAscent = nominalAscent_;
    logicalLines_.push_back(std::move(line));
}

void TextLayouter::setLineMode(std::shared_ptr<const LineMode> mode) {
    // A null argument is ignored, so the current format is never null.
    if (mode) {
        lineMode_ = std::move(mode);
    }
}

void TextLayouter::setTabSet(std::shared_ptr<const TabSet> tabs) {
    if (tabs) {
        tabSet_ = std::move(tabs);
    }
}

void TextLayouter::setAutoIndent(std::shared_ptr<const AutoIndent> indent) {
    if (indent) {
        autoIndent_ = std::move(indent);
    }
}

void TextLayouter::setNominalHeight(std::int32_t height, std::int32_t ascent) {
    nominalHeight_ = height;
    nominalAscent_ = ascent;
}

void TextLayouter::setCurrentLineMode(const LineMode& mode) {
    // A fresh copy is made for the current line alone, so other lines that share the old object
    // are unaffected.
    currentLine().lineMode = std::make_shared<LineMode>(mode);
}

void TextLayouter::setCurrentTabSet(const TabSet& tabs) {
    currentLine().tabSet = std::make_shared<TabSet>(tabs);
}

void TextLayouter::setCurrentAutoIndent(const AutoIndent& indent) {
    currentLine().autoIndent = std::make_shared<AutoIndent>(indent);
}

double TextLayouter::scoreWidth(std::int32_t candidate) const {
    // Each line's unbroken natural width is used to estimate how long its last display line would
    // be at the candidate width; lines that fit add nothing. Example: natural 900, candidate 400,
    // no indents: rest 500, then 500 - 400 = 100. If 100 is under kShortLineThreshold, the score
    // gains 23616/10000. Both widths are floored at 10.
    double score = 0;
    for (const auto& line : layouted_) {
        if (line->boxes.empty()) {
            continue;
        }
        const LineMode& mode = lineModeOf(*line->line);
        const std::int64_t natural = line->boxes.back().naturalRight;
        if (natural <= candidate) {
            continue;
        }
        const std::int64_t firstWidth = std::max<std::int64_t>(
            std::int64_t{candidate} - mode.endIndent - mode.firstLineIndent, 10);
        const std::int64_t otherWidth = std::max<std::int64_t>(
            std::int64_t{candidate} - mode.endIndent - mode.continuationIndent, 10);
        std::int64_t rest = natural - firstWidth;
        if (rest > candidate) {
            const std::int64_t more = (rest - candidate + otherWidth - 1) / otherWidth;
            rest -= more * otherWidth;
        }
        if (rest > 0 && rest < kShortLineThreshold) {
            score += 23616.0 / static_cast<double>(rest * rest);
        }
    }
    return score;
}

std::int32_t TextLayouter::chooseAutoWidth() {
    // Every line is laid out without breaks at kAutoWidthFirst, carrying lineStartOffset across
    // lines. Three widths are then scored: the first zero score in the order first, narrow, wide
    // wins. Otherwise first wins only if strictly lowest, then narrow if below wide, else wide.
    std::int32_t lineStart = 0;
    for (auto& line : layouted_) {
        LineWorker worker(*line);
        worker.clearBreaks();
        line->gaps.front().lineStartOffset = lineStart;
        worker.update(0, worker.available(kAutoWidthFirst, true));
        lineStart = line->gaps.back().lineStartOffset;
    }
    const double s400 = scoreWidth(kAutoWidthFirst);
    const double s350 = scoreWidth(kAutoWidthNarrow);
    const double s450 = scoreWidth(kAutoWidthWide);
    if (s400 == 0) {
        chosenWidth_ = kAutoWidthFirst;
    } else if (s350 == 0) {
        chosenWidth_ = kAutoWidthNarrow;
    } else if (s450 == 0) {
        chosenWidth_ = kAutoWidthWide;
    } else if (s400 < s350 && s400 < s450) {
        chosenWidth_ = kAutoWidthFirst;
    } else if (s350 < s450) {
        chosenWidth_ = kAutoWidthNarrow;
    } else {
        chosenWidth_ = kAutoWidthWide;
    }
    return chosenWidth_;
}

void TextLayouter::layout() {
    // Rebuild the laid-out lines whose item count changed.
    if (layouted_.size() > logicalLines_.size()) {
        // Trailing laid-out lines whose logical lines are gone are dropped.
        layouted_.resize(logicalLines_.size());
    }
    for (std::size_t i = 0; i < logicalLines_.size(); ++i) {
        const auto& logical = logicalLines_[i];
        if (i >= layouted_.size()) {
            layouted_.push_back(buildLine(logical));
        } else if (layouted_[i]->line != logical ||
                   layouted_[i]->boxes.size() != logical->items.size()) {
            layouted_[i] = buildLine(logical);
        }
    }

    const bool automatic = widthLimit_ < 0;
    if (automatic) {
        chooseAutoWidth();
    }
    const std::int32_t width = layoutWidth();

    std::int32_t lineStart = 0;
    for (auto& line : layouted_) {
        // Chaining lineStartOffset lets an indent mark's offset carry from one logical line into
        // the next.
        line->gaps.front().lineStartOffset = lineStart;
        LineWorker(*line).breakLine(width);
        lineStart = line->gaps.back().lineStartOffset;
    }

    if (automatic) {
        // After breaking, the width shrinks to the widest display line actually used. Each one
        // counts as its indents plus the smaller of its available width and its last box's natural
        // right edge, capped at width. Example: width 400, no indents, natural 320 gives 320.
        std::int32_t widest = 0;
        for (auto& line : layouted_) {
            const LineMode& mode = lineModeOf(*line->line);
            for (std::size_t k = 0; k < line->breaks.size(); ++k) {
                const std::int32_t b = line->breaks[k];
                // A break at 0 has no box before it to measure.
                if (b == 0) {
                    continue;
                }
                const std::int64_t indent = k == 0 ? mode.firstLineIndent : mode.continuationIndent;
                const std::int64_t avail =
                    std::max<std::int64_t>(std::int64_t{width} - mode.endIndent - indent, 0);
                const std::int64_t natural =
                    line->boxes[static_cast<std::size_t>(b - 1)].naturalRight;
                const std::int64_t used = std::min<std::int64_t>(
                    width, indent + mode.endIndent + std::min(avail, natural));
                widest = std::max(widest, sat(used));
            }
        }
        chosenWidth_ = widest;
        // Every line gets the reduced width, so justification and the free-space queries use it.
        for (auto& line : layouted_) {
            line->width = widest;
        }
    }

    std::int64_t y = 0;
    std::int64_t displayLine = 0;
    // Logical lines are stacked with each one's paragraphGap after it, and display-line numbers
    // keep counting across lines. The last paragraphGap is taken off the total height.
    for (auto& line : layouted_) {
        LineWorker worker(*line);
        worker.justify();
        worker.place(sat(y), sat(displayLine));
        y = std::int64_t{line->endY} + lineModeOf(*line->line).paragraphGap;
        displayLine += line->displayLineCount();
    }
    if (!layouted_.empty()) {
        y -= lineModeOf(*layouted_.back()->line).paragraphGap;
    }
    totalHeight_ = sat(y);
}

std::int32_t countDisplayLines(const TextLayouter& layouter) {
    // The count is summed in int64 and then saturated.
    std::int64_t count = 0;
    for (const auto& line : layouter.layoutedLines()) {
        count += line->displayLineCount();
    }
    return sat(count);
}

DisplayLineLocation TextLayouter::locateDisplayLine(std::int32_t n) const {
    // Subtracts each line's count until n falls inside one. Past the end it returns the line count
    // with the leftover n; a negative n comes back unchanged with index 0.
    std::int32_t index = 0;
    for (const auto& line : layouted_) {
        const std::int32_t count = line->displayLineCount();
        if (n < count) {
            return {index, n};
        }
        n -= count;
        ++index;
    }
    return {index, n};
}

std::int32_t TextLayouter::displayLineTop(std::int32_t n) const {
    // Negative or out-of-range n gives the bottom of the last extent (or the last line's endY),
    // and 0 when there are no lines.
    const DisplayLineLocation at = locateDisplayLine(n);
    if (n >= 0 && static_cast<std::size_t>(at.logicalLine) < layouted_.size()) {
        const auto& line = *layouted_[static_cast<std::size_t>(at.logicalLine)];
        if (line.extents.empty()) {
            // A line without extents has no display lines, so its startY stands in for the top.
            return line.startY;
        }
        return line.extents[static_cast<std::size_t>(at.displayLine)].top;
    }
    if (layouted_.empty()) {
        return 0;
    }
    const auto& last = *layouted_.back();
    return last.extents.empty() ? last.endY : last.extents.back().bottom;
}

std::int32_t TextLayouter::displayLineStart(std::int32_t n) const {
    // Returns the placed x of the display line's first item. A line without breaks, or a break
    // that points past the last box, returns the line's width.
    const DisplayLineLocation at = locateDisplayLine(n);
    if (n < 0 || static_cast<std::size_t>(at.logicalLine) >= layouted_.size()) {
        return layoutWidth();
    }
    const auto& line = *layouted_[static_cast<std::size_t>(at.logicalLine)];
    if (line.breaks.empty()) {
        return line.width;
    }
    const std::int32_t a =
        at.displayLine == 0 ? 0 : line.breaks[static_cast<std::size_t>(at.displayLine - 1)];
    if (static_cast<std::size_t>(a) >= line.boxes.size()) {
        return line.width;
    }
    return line.boxes[static_cast<std::size_t>(a)].item->x;
}

std::int32_t TextLayouter::displayLineFreeSpace(std::int32_t n) const {
    // The free space is the line width minus the last box's right edge, taken as its placed x plus
    // adjustment and natural width. An empty display line returns the full width.
    const DisplayLineLocation at = locateDisplayLine(n);
    if (n < 0 || static_cast<std::size_t>(at.logicalLine) >= layouted_.size()) {
        return layoutWidth();
    }
    const auto& line = *layouted_[static_cast<std::size_t>(at.logicalLine)];
    if (line.breaks.empty()) {
        return line.width;
    }
    const std::int32_t b = line.breaks[static_cast<std::size_t>(at.displayLine)];
    if (b == 0) {
        return line.width;
    }
    const LayoutBox& last = line.boxes[static_cast<std::size_t>(b - 1)];
    return sat(std::int64_t{line.width} -
               (std::int64_t{last.item->x} + last.adjustment + last.naturalWidth));
}

} // namespace kelp::textlayout
