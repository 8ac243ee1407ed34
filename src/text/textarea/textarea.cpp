/*
 * Holds one page of laid-out text and draws it into a backing image. The append methods build
 * characters, inline images and ruby through makeCharacter and makeInlineImage. appendInline files
 * each item under the current logical line and sets layoutDirty_. update() then runs layout,
 * resizes the image, redraws the dirty rectangle and applies layer attributes, in that order.
 * Items report their own moves into charDirty_, which is in text-origin coordinates;
 * redrawDirtyArea shifts it into dirty_, which is in layer coordinates. A periodic timer reveals
 * items one by one with waits taken from waitRanges_. writeBody and readBody save and rebuild the
 * whole state, and their field order must match exactly.
 */
#include "text/textarea/textarea.h"

#include "image/draw.h"
#include "image/textchar.h"
#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "scenario/qelreader.h"
#include "scenario/streamwriters.h"
#include "screen/imageclipscope.h"
#include "text/history/messagehistorybuffer.h"
#include "text/layout/charclass.h"
#include "text/textarea/textservices.h"

#include <algorithm>
#include <limits>

namespace nov::textarealayer {

namespace tl = kelp::textlayout;
using kelp::image::Image;
using kelp::image::ImageBitmap;

namespace {

// Upper limit on the length of any string read back from a record (face names and resource
// references).
constexpr std::uint32_t kMaxStringBytes = 1048576;

// A colour whose top byte is zero is treated as fully transparent. makeCharacter then builds no
// glyph for that layer, and draw skips it.
bool hasAlpha(std::uint32_t colour) {
    return (colour >> 24) != 0;
}

Rect unite(const Rect& a, const Rect& b) {
    Rect out;
    Rect::makeUnion(out, a, b);
    return out;
}

// Saturates a 64-bit sum into 32 bits. For example, 2^31 becomes INT32_MAX, so offsets that are
// added together never wrap.
std::int32_t clampToInt(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Reinterprets the unsigned 32-bit value as signed, so an all-ones word reads back as -1.
std::int32_t readI32(kelp::io::InputStream& in) {
    return static_cast<std::int32_t>(kelp::io::readU32(in));
}

// Positions, sizes and paragraph formats are held to a range in which every sum the layout and
// the drawing form stays inside 32 bits.
constexpr std::int32_t kMaxCoordinate = 1 << 24;

// Holds a value within plus or minus 2^24 (16777216).
std::int32_t clampCoordinate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kMaxCoordinate, kMaxCoordinate));
}

// Values from kAnchorStart to kAnchorEnd are anchor codes and pass through unchanged. Any other
// value is a pixel offset and is clamped like a coordinate.
std::int32_t clampAnchor(std::int32_t v) {
    return v >= TextArea::kAnchorStart && v <= TextArea::kAnchorEnd ? v : clampCoordinate(v);
}

// kAutomatic passes through as the "size from content" marker. A real extent is kept between 0 and
// 2^24.
std::int32_t clampExtent(std::int32_t v) {
    return v == TextArea::kAutomatic ? v : std::clamp(v, 0, kMaxCoordinate);
}

// Clamps every length in a paragraph format. Alignment is forced into the five values 0 to 4,
// whatever a record held.
kelp::textlayout::LineMode clampLineMode(kelp::textlayout::LineMode m) {
    for (std::int32_t* v : {&m.firstLineIndent, &m.continuationIndent, &m.endIndent,
                            &m.spaceAbove, &m.spaceBelow, &m.lineGap, &m.paragraphGap}) {
        *v = clampCoordinate(*v);
    }
    m.alignment = std::clamp(m.alignment, 0, 4);
    return m;
}

kelp::textlayout::TabSet clampTabs(kelp::textlayout::TabSet tabs) {
    for (std::int32_t& stop : tabs.stops) {
        stop = clampCoordinate(stop);
    }
    return tabs;
}

kelp::textlayout::AutoIndent clampIndent(kelp::textlayout::AutoIndent a) {
    a.mode = std::clamp(a.mode, 0, 2);
    a.amount = clampCoordinate(a.amount);
    a.extra = clampCoordinate(a.extra);
    return a;
}

// Rejects a negative count with a format exception, so later read loops never start with a
// negative bound.
std::int32_t readCount(kelp::io::InputStream& in) {
    const std::int32_t n = readI32(in);
    if (n < 0) {
        throw kelp::io::IOFormatException();
    }
    return n;
}

// The image's pixel (0, 0) placed at (x, y).
void drawWhole(ImageBitmap* target, const Image* image, std::int32_t x, std::int32_t y) {
    // A missing image draws nothing, which lets frames and inline images skip an unresolved
    // resource.
    if (image == nullptr) {
        return;
    }
    kelp::image::drawImage(target, image, x, y, -image->originX, -image->originY, image->width,
                           image->height);
}

// Keeps the text before the first zero byte. When there is none, find returns npos and the min
// keeps the whole string.
std::string untilZero(const std::string& text) {
    return text.substr(0, std::min(text.size(), text.find('\0')));
}

// Runs the guarded flag for the length of a block, whatever the outcome.
class FlagScope {
public:
    // Sets the flag to true on entry and to false on exit, including when an exception unwinds. It
    // does not restore the value the flag had before.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

} // namespace

// ---- CharAtr record -----------------------------------------------------------------------

void writeCharAtr(kelp::io::OutputStream& out, const CharAtr& a) {
    // The field order here is the record layout that readCharAtr reads back, one field at a time.
    // The four style flags are each written as a single byte, 0 or 1.
    writeSizedString(out, a.face);
    writeI32(out, a.width);
    writeI32(out, a.size);
    writeI32(out, a.scale);
    writeI32(out, a.weight);
    writeU8(out, a.italic ? 1 : 0);
    writeU8(out, a.fixedPitch ? 1 : 0);
    writeU8(out, a.styleFlag3 ? 1 : 0);
    writeU8(out, a.styleFlag4 ? 1 : 0);
    writeU32(out, a.colour);
    writeI32(out, a.expansionX);
    writeI32(out, a.expansionY);
    writeI32(out, a.strength);
    writeI32(out, a.offsetX);
    writeI32(out, a.offsetY);
    writeU32(out, a.secondColour);
    writeI32(out, a.secondExpansionX);
    writeI32(out, a.secondExpansionY);
    writeI32(out, a.secondStrength);
    writeI32(out, a.secondOffsetX);
    writeI32(out, a.secondOffsetY);
}

CharAtr readCharAtr(kelp::io::InputStream& in) {
    CharAtr a;
    // The face name is read with the same length limit as every other record string.
    a.face = kelp::io::readSizedString(in, kMaxStringBytes);
    a.width = readI32(in);
    a.size = readI32(in);
    a.scale = readI32(in);
    a.weight = readI32(in);
    // Any nonzero byte reads back as true.
    a.italic = kelp::io::readU8(in) != 0;
    a.fixedPitch = kelp::io::readU8(in) != 0;
    a.styleFlag3 = kelp::io::readU8(in) != 0;
    a.styleFlag4 = kelp::io::readU8(in) != 0;
    a.colour = kelp::io::readU32(in);
    a.expansionX = readI32(in);
    a.expansionY = readI32(in);
    a.strength = readI32(in);
    a.offsetX = readI32(in);
    a.offsetY = readI32(in);
    a.secondColour = kelp::io::readU32(in);
    a.secondExpansionX = readI32(in);
    a.secondExpansionY = readI32(in);
    a.secondStrength = readI32(in);
    a.secondOffsetX = readI32(in);
    a.secondOffsetY = readI32(in);
    return a;
}

// ---- items ----------------------------------------------------------------------------------

std::pair<std::int32_t, std::int32_t> Inline::textPosition() const {
    // In vertical text the along-line x becomes screen y, and the line-stacking y becomes negative
    // x, so lines run leftward from the right edge. For example, (x=10, y=20) maps to (-20, 10).
    return vertical ? std::pair{-y, x} : std::pair{x, y};
}

void Inline::place(std::int32_t newX, std::int32_t newY, std::int32_t newDisplayLine) {
    // A visible item that moves unions both its old and its new bounds into the shared dirty
    // rectangle, so the old spot is cleared and the new one painted. Hidden or unmoved items add
    // nothing.
    if (visible && dirty != nullptr && (newX != x || newY != y)) {
        dirty->setUnion(*dirty, bounds());
        tl::Inline::place(newX, newY, newDisplayLine);
        dirty->setUnion(*dirty, bounds());
        return;
    }
    tl::Inline::place(newX, newY, newDisplayLine);
}

Rect Character::bounds() const {
    // With no ink there is nothing to repaint, and the empty rectangle adds nothing to a union.
    if (ink.isEmpty()) {
        return {};
    }
    // The punctuation shift set up in makeCharacter moves the ink along the line: in y for
    // vertical text and in x for horizontal text.
    auto [px, py] = textPosition();
    if (vertical) {
        py += shift;
    } else {
        px += shift;
    }
    return {px + ink.x, py + ink.y, ink.width, ink.height};
}

void Character::draw(ImageBitmap* target, std::int32_t x, std::int32_t y, int pass) const {
    if (!attributes) {
        return;
    }
    // shift only acts along the line direction.
    const std::int32_t sx = vertical ? 0 : shift;
    const std::int32_t sy = vertical ? shift : 0;
    // Position parts are summed in 64 bits and then saturated, so large offsets cannot overflow.
    auto at = [](std::int32_t a, std::int32_t b, std::int32_t c) {
        return clampToInt(std::int64_t{a} + b + c);
    };
    // Pass 0 draws the second layer and pass 1 the main glyph. Because drawItems runs pass 0 over
    // every item first, all second layers sit beneath all main glyphs.
    if (pass == 1 && glyph && hasAlpha(attributes->colour)) {
        kelp::image::drawImageAt(target, at(x, sx, attributes->offsetX),
                                 at(y, sy, attributes->offsetY), attributes->colour, glyph.get());
    } else if (pass == 0 && secondGlyph && hasAlpha(attributes->secondColour)) {
        kelp::image::drawImageAt(target, at(x, sx, attributes->secondOffsetX),
                                 at(y, sy, attributes->secondOffsetY), attributes->secondColour,
                                 secondGlyph.get());
    }
}

// A missing image has no bounds.
Rect InlineImage::bounds() const {
    if (!image) {
        return {};
    }
    auto [px, py] = textPosition();
    // Vertical text moves the image across by ascent. Horizontal text places its top ascent pixels
    // above the baseline.
    if (vertical) {
        return {px - image->originX + ascent, py - image->originY, image->width, image->height};
    }
    return {px - image->originX, py - ascent - image->originY, image->width, image->height};
}

void InlineImage::draw(ImageBitmap* target, std::int32_t x, std::int32_t y, int pass) const {
    // Images are drawn only in the main pass, so they sit above every second-layer glyph.
    if (pass != 1 || !image) {
        return;
    }
    if (vertical) {
        drawWhole(target, image.get(), x - image->originX + ascent, y - image->originY);
    } else {
        drawWhole(target, image.get(), x - image->originX, y - ascent - image->originY);
    }
}

// ---- the text area --------------------------------------------------------------------------

TextArea::TextArea(TextAreaServices services)
    : services_(std::move(services)), textAtr_(std::make_shared<const CharAtr>()),
      rubyAtr_(std::make_shared<const CharAtr>(CharAtr::rubyDefault())),
      textFont_(std::make_unique<kelp::image::FontGlyphSource>()),
      rubyFont_(std::make_unique<kelp::image::FontGlyphSource>()) {
    // history_ must be false before the reset below, because resetTextArea calls clearPage, which
    // records a page break when history is on.
    history_ = false; // the reset below turns it on without writing a page record
    // resetTextArea sets every default, selects the fonts and runs a first update.
    resetTextArea();
}

TextArea::~TextArea() {
    // Cancels any pending reveal timer so that run() is not called on a destroyed area.
    kelp::core::TimerTask::cancel(this);
    // Ranges can outlive the area through their shared pointers. Clearing owner makes rangeRects
    // and rangeContainsPoint reject them from then on.
    for (const auto& range : ranges_) {
        range->owner = nullptr;
    }
}

// Returns no image here, so inline images get no pixels and image frames draw nothing.
std::shared_ptr<Image> TextArea::imageResource(std::int32_t /*resource*/) {
    return nullptr;
}

std::vector<std::int32_t> TextArea::decode(std::string_view text) const {
    // Characters in the system code page: double-byte codes under 932 and 950, tagged code
    // points under 65001. The text ends at its first zero byte or at a lead byte it ends after.
    const std::string terminated(text);
    std::vector<std::int32_t> codes;
    for (std::size_t i = 0; i < terminated.size();) {
        const kelp::image::TextChar c = kelp::image::readTextChar(terminated.c_str() + i);
        // A zero length marks either a zero byte or a lead byte with no trail byte left, and the
        // decoding stops there.
        if (c.length == 0) {
            break;
        }
        codes.push_back(c.code);
        i += c.length;
    }
    return codes;
}

void TextArea::addDirty(const Rect& rect) {
    // dirty_ is kept in layer coordinates, the same space as textRect_ and the backing image.
    dirty_.setUnion(dirty_, rect);
}

void TextArea::setNominalMetricsFromFont() {
    // Gives the line being built the text font's height and ascent. This is done after a line feed
    // or a page clear, so an empty line still takes up the font's height.
    tl::LogicalLine& line = layouter_.currentLine();
    line.nominalHeight = textFont_->getFontHeight();
    line.nominalAscent = textFont_->getAscent();
}

void TextArea::selectFont(kelp::image::FontGlyphSource& source, const CharAtr& atr) {
    // scale is in 1/256 units. For example, width 20 at scale 128 gives 10. A nonzero width that
    // would round to 0 becomes 1 or -1, keeping its sign. size is kept at 1 or more.
    const std::int64_t scale = std::clamp<std::int64_t>(atr.scale, CharAtr::kMinScale,
                                                        CharAtr::kMaxScale);
    std::int64_t width = std::int64_t{atr.width} * scale / 256;
    if (width == 0 && atr.width != 0) {
        width = atr.width > 0 ? 1 : -1;
    }
    width = std::clamp<std::int64_t>(width, -CharAtr::kMaxPixelSize, CharAtr::kMaxPixelSize);
    const std::int64_t size =
        std::clamp<std::int64_t>(scale * atr.size / 256, 1, CharAtr::kMaxPixelSize);
    kelp::image::FontSpec spec;
    // The face goes through the font map when there is one, so the stored attributes keep their
    // own name.
    spec.face = services_.fontMap ? services_.fontMap->resolve(atr.face) : atr.face;
    spec.width = static_cast<std::int32_t>(width);
    spec.size = static_cast<std::int32_t>(size);
    spec.weight = atr.weight;
    spec.flags = (atr.italic ? kelp::image::FontSpec::kItalic : 0) |
                 (atr.fixedPitch ? kelp::image::FontSpec::kFixedPitch : 0) |
                 (vertical_ ? kelp::image::FontSpec::kVertical : 0);
    // Skips rebuilding the font when the spec is unchanged.
    if (source.hasFont() && source.getFontSpec() == spec) {
        return;
    }
    // Expansion and strength are carried over unchanged here. makeCharacter sets them for each
    // glyph.
    source.setFontSpec(spec, source.expansionX(), source.expansionY(), source.strength());
}

std::shared_ptr<Character> TextArea::makeCharacter(std::int32_t code,
                                                   const std::shared_ptr<const CharAtr>& atr,
                                                   kelp::image::FontGlyphSource& source,
                                                   std::int32_t verticalAlignment) {
    // emSize is twice the average character width, the full-width cell that the punctuation rules
    // below halve.
    auto c = std::make_shared<Character>();
    c->emSize = 2 * source.getAverageCharWidth();
    c->ascent = source.getAscent();
    c->height = source.getFontHeight();
    c->code = code;
    c->charClass = 0;
    c->verticalAlignment = verticalAlignment;
    c->vertical = vertical_;
    c->dirty = &charDirty_;
    c->attributes = atr;
    const bool unicode = kelp::image::isUnicodeCharCode(code);
    // Control codes below 32 that are not tagged code points get no glyph and no ink.
    if (!unicode && code < 32) {
        return c;
    }
    auto inkOf = [](const kelp::image::ImageBS* g, std::int32_t ox, std::int32_t oy) -> Rect {
        if (g == nullptr) {
            return {};
        }
        return {clampCoordinate(std::int64_t{ox} - g->originX),
                clampCoordinate(std::int64_t{oy} - g->originY), g->width, g->height};
    };
    // The main glyph is rendered with the main expansion. The second layer selects the same code
    // again with its own expansion, so the two images can differ.
    source.setExpansion(atr->expansionX, atr->expansionY, atr->strength);
    const bool selected = source.selectGlyph(code);
    if (selected) {
        // The advance is lead plus extent plus trail along the line, clamped to the coordinate
        // range.
        c->advance = clampCoordinate(std::int64_t{source.glyphLeadAlongLine()} +
                                     source.glyphExtentAlongLine() +
                                     source.glyphTrailAlongLine());
        // A transparent layer keeps no glyph image.
        if (hasAlpha(atr->colour)) {
            c->glyph = source.getGlyphImage();
        }
        if (hasAlpha(atr->secondColour)) {
            source.setExpansion(atr->secondExpansionX, atr->secondExpansionY,
                                atr->secondStrength);
            if (source.selectGlyph(code)) {
                c->secondGlyph = source.getGlyphImage();
            }
        }
        // The ink is the union of both layers, each moved by its own offset, so bounds() covers
        // whatever draw paints.
        c->ink = unite(inkOf(c->glyph.get(), atr->offsetX, atr->offsetY),
                       inkOf(c->secondGlyph.get(), atr->secondOffsetX, atr->secondOffsetY));
    }
    // Codes above 255 that are full-width punctuation are squeezed to half an em. Opening brackets
    // get shift em/2 - old: with em 24 and old advance 24, the advance is 12 and the shift is -12.
    // Middle dots get shift em*3/4 - old, which is -6 for the same numbers, centring a 24-wide
    // glyph in the 12-wide cell.
    if (unicode ? kelp::image::unicodeOfCharCode(code) > 255 : code > 255) {
        const std::int32_t em = c->emSize;
        const std::int32_t old = c->advance;
        switch (tl::lookupCharClass(code)) {
        case tl::kClassOpening:
            c->advance = em / 2;
            c->shift = em / 2 - old;
            break;
        case tl::kClassClosing:
        case tl::kClassComma:
        case tl::kClassTouten:
        case tl::kClassPeriod:
        case tl::kClassKuten:
            c->advance = em / 2;
            break;
        case tl::kClassMiddleDot:
        case tl::kClassCentred:
            c->shift = em * 3 / 4 - old;
            c->advance = em / 2;
            break;
        default:
            break;
        }
    }
    return c;
}

std::shared_ptr<InlineImage> TextArea::makeInlineImage(std::int32_t resource,
                                                       std::int32_t baselineOffset) {
    // resource is kept even when no image resolves, so the record can still name it.
    auto item = std::make_shared<InlineImage>();
    item->resource = resource;
    item->image = imageResource(resource);
    item->emSize = 2 * textFont_->getAverageCharWidth();
    item->verticalAlignment = verticalAlignment_;
    item->code = -1;
    item->charClass = 0;
    item->vertical = vertical_;
    item->dirty = &charDirty_;
    // The advance is the part of the image past its origin. The height adds any part that lies
    // before the origin across the line.
    if (item->image) {
        const Image& im = *item->image;
        if (vertical_) {
            item->advance = std::max(im.height - im.originY, 0);
            item->height = im.width + std::max(-im.originX, 0);
        } else {
            item->advance = std::max(im.width - im.originX, 0);
            item->height = im.height + std::max(-im.originY, 0);
        }
        // baselineOffset is how far the image reaches below the baseline. For example, an image 32
        // high with baseline 4 gets ascent 28.
        item->ascent = clampCoordinate(std::int64_t{item->height} - baselineOffset);
    } else {
        // With no image, only the baseline offset sets the ascent.
        item->ascent = clampCoordinate(-std::int64_t{baselineOffset});
    }
    return item;
}

void TextArea::appendText(std::string_view text) {
    for (std::int32_t code : decode(text)) {
        appendChar(code);
    }
}

void TextArea::appendChar(std::int32_t code) {
    appendInline(makeCharacter(code, textAtr_, *textFont_, verticalAlignment_));
}

void TextArea::appendInlineImage(std::int32_t baselineOffset, std::int32_t resource) {
    // -1 means no resource, and nothing is appended.
    if (resource == -1) {
        return;
    }
    appendInline(makeInlineImage(resource, baselineOffset));
}

void TextArea::recordHistoryOf(const Inline& item) {
    // Nothing is recorded while history is off, while readBody is rebuilding the page, or when
    // there is no history buffer.
    if (!history_ || suppressHistory_ || !services_.history) {
        return;
    }
    if (item.code == 10) {
        services_.history->beginRecord(MessageHistoryBuffer::kLineFeed);
    } else if ((item.code > 31 || kelp::image::isUnicodeCharCode(item.code)) && !item.ruby) {
        services_.history->appendText(kelp::image::textCharToString(item.code));
    }
}

void TextArea::appendInline(std::shared_ptr<Inline> item) {
    if (!item) {
        return;
    }
    // Points the item at charDirty_ so that its later moves and reveals mark text-origin
    // coordinates.
    item->dirty = &charDirty_;
    const bool lineFeed = item->code == 10;
    // A line feed starts a new logical line and is not placed in any line's items. It still goes
    // into items_, so item indices, ranges and waits count it.
    if (lineFeed) {
        layouter_.newLogicalLine();
    } else {
        tl::LogicalLine& line = layouter_.currentLine();
        line.items.push_back(item);
        // The line's content metrics follow the tallest item, and its ascent is taken from that
        // same item.
        if (item->height > line.contentHeight) {
            line.contentHeight = item->height;
            line.contentAscent = item->ascent;
        }
    }
    items_.push_back(item);
    if (lineFeed) {
        setNominalMetricsFromFont();
    } else if (!suppressHistory_) {
        ++appendedCount_;
    }
    recordHistoryOf(*item);
    layoutDirty_ = true;
}

void TextArea::appendRuby(const std::vector<std::string>& baseTexts,
                          const std::vector<std::string>& rubyTexts, std::size_t count) {
    // The count is limited to what both lists hold, so a missing ruby or base string drops that
    // pair.
    count = std::min({count, baseTexts.size(), rubyTexts.size()});
    if (count == 0) {
        return;
    }
    // A group is made only when there are two or more pairs. A single pair has a null group, and
    // the record keeps that difference.
    std::shared_ptr<tl::Ruby> group = count > 1 ? std::make_shared<tl::Ruby>() : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        auto ruby = std::make_shared<tl::RubyText>();
        ruby->group = group;
        for (std::int32_t code : decode(rubyTexts[i])) {
            // Ruby characters use the ruby attributes and font, with alignment 3.
            ruby->append(makeCharacter(code, rubyAtr_, *rubyFont_, 3));
        }
        for (std::int32_t code : decode(baseTexts[i])) {
            auto c = makeCharacter(code, textAtr_, *textFont_, verticalAlignment_);
            // Each base character points at its ruby, which drawItems, revealUpTo and the record
            // use to reach the ruby characters.
            c->ruby = ruby;
            appendInline(c);
        }
    }
    layoutDirty_ = true;
    if (history_ && !suppressHistory_ && services_.history) {
        MessageHistoryBuffer& h = *services_.history;
        h.beginRecord(MessageHistoryBuffer::kRubyBegin);
        for (std::size_t i = 0; i < count; ++i) {
            // Each pair goes into history as ruby text and then base text, each cut at its first
            // zero byte.
            h.writeStringRecord(MessageHistoryBuffer::kRubyText, untilZero(rubyTexts[i]));
            h.writeStringRecord(MessageHistoryBuffer::kRubyBase, untilZero(baseTexts[i]));
        }
        h.beginRecord(MessageHistoryBuffer::kRubyEnd);
    }
}

void TextArea::clearPage() {
    // The old area is marked dirty before the layout is cleared, because afterwards its extent is
    // no longer known.
    addDirty(unite(frameBounds(), textRect_));
    stopReveal();
    // Waits are indexed by item, so they are dropped along with the items. defaultWait_ stays as
    // it is.
    waitRanges_.clear();
    layouter_.clear();
    items_.clear();
    revealIndex_ = 0;
    setNominalMetricsFromFont();
    if (history_ && !suppressHistory_ && services_.history) {
        services_.history->beginRecord(MessageHistoryBuffer::kPageBreak);
    }
    layoutDirty_ = true;
}

// ---- attributes ------------------------------------------------------------------------------

void TextArea::setTextAttributes(const CharAtr& atr) {
    // A new shared object is made each time, so characters already built keep the attributes they
    // were made with.
    textAtr_ = std::make_shared<const CharAtr>(atr);
    selectFont(*textFont_, *textAtr_);
}

void TextArea::setRubyAttributes(const CharAtr& atr) {
    rubyAtr_ = std::make_shared<const CharAtr>(atr);
    selectFont(*rubyFont_, *rubyAtr_);
}

void TextArea::pushTextAttributes(const CharAtr& atr) {
    // The stack keeps at most kMaxAttributeStack entries. When it grows past that, the oldest
    // entry is dropped, so an old push has nothing left to pop.
    atrStack_.push_back(textAtr_);
    setTextAttributes(atr);
    if (atrStack_.size() > kMaxAttributeStack) {
        atrStack_.erase(atrStack_.begin());
    }
}

void TextArea::popTextAttributes() {
    // Popping an empty stack leaves the attributes unchanged.
    if (atrStack_.empty()) {
        return;
    }
    textAtr_ = atrStack_.back();
    atrStack_.pop_back();
    selectFont(*textFont_, *textAtr_);
}

// ---- paragraph formats -------------------------------------------------------------------------

std::int32_t TextArea::alignmentFromCode(std::int32_t code) {
    // Codes 0 to 3 each pick one alignment, and any other code gives plain justify.
    switch (code) {
    case 0:
        return tl::kAlignStart;
    case 1:
        return tl::kAlignCentre;
    case 2:
        return tl::kAlignEnd;
    case 3:
        return tl::kAlignJustifyAll;
    default:
        return tl::kAlignJustify;
    }
}

std::int32_t TextArea::codeFromAlignment(std::int32_t alignment) {
    // The reverse of alignmentFromCode, except that plain justify and any unknown alignment give
    // -1. So code 4 goes in and reads back as -1.
    switch (alignment) {
    case tl::kAlignStart:
        return 0;
    case tl::kAlignEnd:
        return 2;
    case tl::kAlignCentre:
        return 1;
    case tl::kAlignJustifyAll:
        return 3;
    default:
        return -1;
    }
}

void TextArea::setLineMode(std::int32_t code, std::int32_t firstIndent,
                           std::int32_t continuationIndent, std::int32_t endIndent,
                           std::int32_t spaceAbove, std::int32_t spaceBelow, std::int32_t lineGap,
                           std::int32_t paragraphGap) {
    // Both setters clamp and convert the code in the same way. This one hands the layouter a
    // shared mode, and setCurrentLineMode hands a copy for the current line only.
    layouter_.setLineMode(std::make_shared<const tl::LineMode>(
        clampLineMode(tl::LineMode{firstIndent, continuationIndent, endIndent,
                                   alignmentFromCode(code), spaceAbove, spaceBelow, lineGap,
                                   paragraphGap})));
}

void TextArea::setCurrentLineMode(std::int32_t code, std::int32_t firstIndent,
                                  std::int32_t continuationIndent, std::int32_t endIndent,
                                  std::int32_t spaceAbove, std::int32_t spaceBelow,
                                  std::int32_t lineGap, std::int32_t paragraphGap) {
    layouter_.setCurrentLineMode(clampLineMode(tl::LineMode{firstIndent, continuationIndent,
                                                            endIndent, alignmentFromCode(code),
                                                            spaceAbove, spaceBelow, lineGap,
                                                            paragraphGap}));
}

std::int32_t TextArea::lineAlignment() const {
    // -1 when the layouter has no mode.
    return layouter_.lineMode() ? codeFromAlignment(layouter_.lineMode()->alignment) : -1;
}

std::int32_t TextArea::currentLineAlignment() const {
    // Reads the last logical line, so the layouter must hold at least one.
    const auto& line = layouter_.logicalLines().back();
    return line->lineMode ? codeFromAlignment(line->lineMode->alignment) : -1;
}

void TextArea::setTabs(const std::vector<std::int32_t>& stops) {
    // New stops become both the default and the current line's tab set. clearTabs replaces only
    // the default.
    auto tabs = std::make_shared<const tl::TabSet>(clampTabs(tl::TabSet{stops}));
    layouter_.setTabSet(tabs);
    layouter_.setCurrentTabSet(*tabs);
    layoutDirty_ = true;
}

void TextArea::clearTabs() {
    layouter_.setTabSet(std::make_shared<const tl::TabSet>());
    layoutDirty_ = true;
}

void TextArea::setAutoIndentRelative(std::int32_t amount, std::int32_t extra) {
    // Mode 2 here and mode 1 in setAutoIndentAbsolute. Both set the current line and the default.
    const tl::AutoIndent indent = clampIndent({2, amount, extra});
    layouter_.setCurrentAutoIndent(indent);
    layouter_.setAutoIndent(std::make_shared<const tl::AutoIndent>(indent));
}

void TextArea::setAutoIndentAbsolute(std::int32_t amount, std::int32_t extra) {
    const tl::AutoIndent indent = clampIndent({1, amount, extra});
    layouter_.setCurrentAutoIndent(indent);
    layouter_.setAutoIndent(std::make_shared<const tl::AutoIndent>(indent));
}

// ---- waits ------------------------------------------------------------------------------------

void TextArea::setWait(std::int32_t ms) {
    // waitRanges_ holds (first item index, wait) pairs in rising index order. The first call seeds
    // (0, old default) so that earlier items keep their wait. For example, with default 50 and 10
    // items, setWait(20) gives [(0,50),(10,20)], and setWait(30) at the same count overwrites that
    // to (10,30).
    ms = std::max(ms, 0);
    if (waitRanges_.empty()) {
        waitRanges_.emplace_back(0, defaultWait_);
    }
    if (waitRanges_.back().first == itemCount()) {
        waitRanges_.back().second = ms;
    } else {
        waitRanges_.emplace_back(itemCount(), ms);
    }
    defaultWait_ = ms;
}

void TextArea::pushWait(std::int32_t ms) {
    // Saves the current default, keeping at most kMaxWaitStack entries and dropping the oldest.
    waitStack_.push_back(defaultWait_);
    if (waitStack_.size() > kMaxWaitStack) {
        waitStack_.erase(waitStack_.begin());
    }
    setWait(ms);
}

void TextArea::popWait() {
    if (waitStack_.empty()) {
        return;
    }
    const std::int32_t ms = waitStack_.back();
    waitStack_.pop_back();
    // Restores through setWait, so the restored wait also starts a new range at the current item.
    setWait(ms);
}

// ---- listeners ----------------------------------------------------------------------------------

void TextArea::addListener(TextAreaLayerListener* listener) {
    // The same listener is added only once. Listeners are held as raw pointers and are not owned.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void TextArea::removeListener(TextAreaLayerListener* listener) {
    // Removes every entry equal to the pointer.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener),
                     listeners_.end());
}

// ---- geometry and frame ------------------------------------------------------------------------

void TextArea::setGeometry(std::int32_t anchorX, std::int32_t anchorY, std::int32_t width,
                           std::int32_t height) {
    anchorX = clampAnchor(anchorX);
    anchorY = clampAnchor(anchorY);
    width = clampExtent(width);
    height = clampExtent(height);
    // When the clamped values are unchanged, the layout is not marked dirty.
    if (anchorX == anchorX_ && anchorY == anchorY_ && width == width_ && height == height_) {
        return;
    }
    anchorX_ = anchorX;
    anchorY_ = anchorY;
    width_ = width;
    height_ = height;
    layoutDirty_ = true;
}

void TextArea::setVertical(bool vertical) {
    // Fonts are reselected because the vertical flag is part of the font spec. Items and ranges
    // are cleared because their positions belong to the old direction.
    vertical_ = vertical;
    selectFont(*textFont_, *textAtr_);
    selectFont(*rubyFont_, *rubyAtr_);
    clearPage();
    clearRanges();
}

void TextArea::clearFrame() {
    // A dirty rectangle is added only if a frame was showing.
    if (frameMode_ != kFrameNone) {
        addDirty(frameBounds());
    }
    frameMode_ = kFrameNone;
}

void TextArea::setFrameImage(std::int32_t resource) {
    // The same loaded image is left in place with no repaint.
    if (frameMode_ == kFrameImage && frameResource_ == resource && frameImage_) {
        return;
    }
    // Both the old and the new frame bounds are marked dirty, so a smaller frame clears what it
    // leaves behind.
    addDirty(frameBounds());
    frameMode_ = kFrameImage;
    frameResource_ = resource;
    frameImage_ = resource == -1 ? nullptr : imageResource(resource);
    addDirty(frameBounds());
}

void TextArea::setNineSliceFrame(const std::int32_t (&resources)[9], std::int32_t left,
                                 std::int32_t top, std::int32_t right, std::int32_t bottom) {
    addDirty(frameBounds());
    frameMode_ = kFrameNineSlice;
    // Slots are numbered row * 3 + column, and -1 leaves a slot empty.
    for (int i = 0; i < 9; ++i) {
        nineResources_[i] = resources[i];
        nineImages_[i] = resources[i] == -1 ? nullptr : imageResource(resources[i]);
    }
    borderLeft_ = clampCoordinate(left);
    borderTop_ = clampCoordinate(top);
    borderRight_ = clampCoordinate(right);
    borderBottom_ = clampCoordinate(bottom);
    addDirty(frameBounds());
}

Rect TextArea::frameBounds() const {
    // An image frame sits with its origin at layer (0, 0). A nine-slice frame is textRect_ grown
    // by the borders: text at (10,10,400,200) with all borders 8 gives (2,2,416,216).
    if (frameMode_ == kFrameImage && frameImage_) {
        return {-frameImage_->originX, -frameImage_->originY, frameImage_->width,
                frameImage_->height};
    }
    if (frameMode_ == kFrameNineSlice) {
        return {clampToInt(std::int64_t{textRect_.x} - borderLeft_),
                clampToInt(std::int64_t{textRect_.y} - borderTop_),
                clampToInt(std::int64_t{textRect_.width} + borderLeft_ + borderRight_),
                clampToInt(std::int64_t{textRect_.height} + borderTop_ + borderBottom_)};
    }
    return {};
}

// ---- display ------------------------------------------------------------------------------------

std::pair<std::int32_t, std::int32_t> TextArea::textOrigin() const {
    // Horizontal text starts at the top-left of textRect_. Vertical text starts at the top-right,
    // because its lines run leftward with negative x.
    return {textRect_.x + (vertical_ ? textRect_.width : 0), textRect_.y};
}

std::pair<std::int32_t, std::int32_t> TextArea::layerPosition(const Inline& item) const {
    auto [ox, oy] = textOrigin();
    auto [px, py] = item.textPosition();
    return {ox + px, oy + py};
}

void TextArea::addHighlightRects() {
    // Called both before and after layout in layoutIfNeeded, so highlights are repainted at their
    // old and their new places.
    for (const auto& range : highlighted_) {
        for (const Rect& r : rangeRects(*range)) {
            addDirty(r);
        }
    }
}

void TextArea::layoutIfNeeded() {
    if (!layoutDirty_) {
        return;
    }
    // The limit along the line is the height in vertical text. kAutomatic passes through to the
    // layouter unchanged.
    layoutDirty_ = false;
    addHighlightRects();
    std::int32_t limit = vertical_ ? height_ : width_;
    if (limit != kAutomatic) {
        limit = std::max(limit, 0);
    }
    layouter_.setWidthLimit(limit);
    layouter_.layout();
    // A kAutomatic extent takes the laid-out size: the line stack for the across side and the
    // widest line for the along side.
    const std::int32_t w =
        width_ != kAutomatic ? width_
                             : (vertical_ ? layouter_.totalHeight() : layouter_.layoutWidth());
    const std::int32_t h =
        height_ != kAutomatic ? height_
                              : (vertical_ ? layouter_.layoutWidth() : layouter_.totalHeight());
    // Anchor codes place the rectangle relative to the anchor; any other value is a pixel
    // position. For example, anchorX centre with w 400 gives x = -200.
    auto place = [](std::int32_t anchor, std::int32_t extent) {
        switch (anchor) {
        case kAnchorStart:
            return 0;
        case kAnchorCentre:
            return -(extent / 2);
        case kAnchorEnd:
            return -extent;
        default:
            return anchor;
        }
    };
    const Rect old = textRect_;
    textRect_ = {place(anchorX_, w), place(anchorY_, h), w, h};
    // The whole area is repainted only if the origin corner moved: the left edge for horizontal
    // text, the right edge for vertical text, or the top. A size change alone is left to later
    // dirty marks.
    const std::int64_t oldRef = vertical_ ? std::int64_t{old.x} + old.width : old.x;
    const std::int64_t newRef =
        vertical_ ? std::int64_t{textRect_.x} + textRect_.width : textRect_.x;
    if (oldRef != newRef || old.y != textRect_.y) {
        addDirty(unite(frameBounds(), textRect_));
    }
    addHighlightRects();
}

void TextArea::updateImageBounds() {
    // The backing image covers the union of frame and text rectangle, and its origin is set so
    // that layer coordinates address it directly.
    const Rect u = unite(frameBounds(), textRect_);
    if (u.isEmpty()) {
        // An empty union drops the image.
        if (image_) {
            image_.reset();
            imageReplaced();
        }
        return;
    }
    // At the same size only the origin moves, and the pixels are kept.
    if (image_ && image_->width == u.width && image_->height == u.height) {
        if (image_->originX == -u.x && image_->originY == -u.y) {
            return;
        }
        image_->originX = -u.x;
        image_->originY = -u.y;
    } else {
        // Areas past the side or pixel limits are logged, and the image is dropped rather than
        // allocated.
        if (u.width > kMaxImageSide || u.height > kMaxImageSide ||
            std::int64_t{u.width} * u.height > kMaxImagePixels) {
            kelp::core::log(3, "A text area of %d x %d pixels is too large to show.", u.width,
                      u.height);
            if (image_) {
                image_.reset();
                imageReplaced();
            }
            return;
        }
        std::shared_ptr<kelp::image::ImageBARGB> image =
            kelp::image::newImageBARGB(u.width, u.height, true);
        // If allocation fails, the old image stays and nothing is marked dirty.
        if (!image) {
            return;
        }
        image->originX = -u.x;
        image->originY = -u.y;
        image_ = std::move(image);
    }
    // Any new or moved image is repainted in full.
    imageReplaced();
    addDirty(u);
}

void TextArea::drawFrame(ImageBitmap* target) {
    if (frameMode_ == kFrameImage) {
        if (frameImage_) {
            drawWhole(target, frameImage_.get(), -frameImage_->originX, -frameImage_->originY);
        }
        return;
    }
    if (frameMode_ != kFrameNineSlice) {
        return;
    }
    // Column edges c are the frame's left edge, then left plus the top-left width (capped at the
    // right), then right minus the top-right width (at least the left), then right. Rows r are
    // built the same way from the top-left and bottom-left heights.
    const Rect f = frameBounds();
    auto width = [this](int slot) { return nineImages_[slot] ? nineImages_[slot]->width : 0; };
    auto height = [this](int slot) { return nineImages_[slot] ? nineImages_[slot]->height : 0; };
    const std::int32_t right = clampToInt(std::int64_t{f.x} + f.width);
    const std::int32_t bottom = clampToInt(std::int64_t{f.y} + f.height);
    std::int32_t c[4] = {f.x, std::min(clampToInt(std::int64_t{f.x} + width(kTopLeft)), right),
                         std::max(f.x, clampToInt(std::int64_t{right} - width(kTopRight))), right};
    // If the corners overlap, the middle collapses to their midpoint. For example, a frame 20 wide
    // with corners 16 wide gives c1 = 16 and c2 = 4, and both become 10.
    if (c[2] < c[1]) {
        c[1] = c[2] = static_cast<std::int32_t>((std::int64_t{c[1]} + c[2]) / 2);
    }
    std::int32_t r[4] = {f.y, std::min(clampToInt(std::int64_t{f.y} + height(kTopLeft)), bottom),
                         std::max(f.y, clampToInt(std::int64_t{bottom} - height(kBottomLeft))),
                         bottom};
    if (r[2] < r[1]) {
        r[1] = r[2] = static_cast<std::int32_t>((std::int64_t{r[1]} + r[2]) / 2);
    }
    // The middle column tiles by the top piece's width and the middle row by the left piece's
    // height. A zero size turns tiling off.
    const std::int32_t stepX = width(kTop);
    const std::int32_t stepY = height(kLeft);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const Image* image = nineImages_[row * 3 + col].get();
            const Rect cell{c[col], r[row], c[col + 1] - c[col], r[row + 1] - r[row]};
            if (image == nullptr || cell.isEmpty()) {
                continue;
            }
            // Narrows the clip to this cell for as long as the scope lasts.
            kelp::screen2d::ImageClipScope clip(*target, cell.x, cell.y, cell.width, cell.height);
            // Corners and edges anchor at fixed spots. The right and bottom pieces are placed
            // against the far edge, even where the cell was collapsed.
            const std::int32_t x0 = col == 0 ? c[0] : col == 2 ? right - width(kTopRight) : c[1];
            const std::int32_t y0 = row == 0 ? r[0] : row == 2 ? bottom - height(kBottomLeft) : r[1];
            const bool tileX = col == 1 && stepX > 0;
            const bool tileY = row == 1 && stepY > 0;
            // Tiles run from the first one that meets the clip (the cell within the dirty
            // rectangle) to the last one that does.
            const Rect clipped = target->clipRect();
            if (clipped.isEmpty()) {
                continue;
            }
            // The clip comes back in bitmap pixels, and subtracting the origin returns it to layer
            // coordinates.
            const std::int64_t clipLeft = std::int64_t{clipped.x} - target->originX;
            const std::int64_t clipTop = std::int64_t{clipped.y} - target->originY;
            const std::int64_t clipRight = clipLeft + clipped.width;
            const std::int64_t clipBottom = clipTop + clipped.height;
            // The first tile steps forward on the x0 grid: x0 16, step 8 and clip left 43 give 16
            // + 27 / 8 * 8 = 40.
            const std::int64_t xFirst =
                tileX && clipLeft > x0 ? x0 + (clipLeft - x0) / stepX * stepX : x0;
            const std::int64_t yFirst =
                tileY && clipTop > y0 ? y0 + (clipTop - y0) / stepY * stepY : y0;
            // A cell that is not tiled gets an end of start + 1, so its loop draws the piece once.
            const std::int64_t xEnd = tileX ? std::min<std::int64_t>(c[2], clipRight) : x0 + 1;
            const std::int64_t yEnd = tileY ? std::min<std::int64_t>(r[2], clipBottom) : y0 + 1;
            for (std::int64_t y = yFirst; y < yEnd; y += tileY ? stepY : 1) {
                for (std::int64_t x = xFirst; x < xEnd; x += tileX ? stepX : 1) {
                    drawWhole(target, image, static_cast<std::int32_t>(x),
                              static_cast<std::int32_t>(y));
                }
            }
        }
    }
}

void TextArea::drawItems(ImageBitmap* target) {
    // Two full passes: every second-layer glyph is drawn before any main glyph.
    for (int pass = 0; pass < 2; ++pass) {
        const tl::RubyText* lastRuby = nullptr;
        for (const auto& item : items_) {
            if (item->visible) {
                auto [x, y] = layerPosition(*item);
                item->draw(target, x, y, pass);
            }
            // Ruby characters are not in items_. They are drawn when the ruby changes from the
            // previous item, which is once for each run of base characters that share it.
            if (item->ruby.get() != lastRuby) {
                lastRuby = item->ruby.get();
                if (lastRuby == nullptr) {
                    continue;
                }
                for (const auto& base : lastRuby->characters) {
                    const auto* rc = dynamic_cast<const Inline*>(base.get());
                    if (rc != nullptr && rc->visible) {
                        auto [x, y] = layerPosition(*rc);
                        rc->draw(target, x, y, pass);
                    }
                }
            }
        }
    }
}

void TextArea::redrawDirtyArea() {
    auto [ox, oy] = textOrigin();
    // Item changes are in text-origin coordinates and are moved into layer coordinates before they
    // join dirty_.
    if (!charDirty_.isEmpty()) {
        addDirty({clampToInt(std::int64_t{charDirty_.x} + ox),
                  clampToInt(std::int64_t{charDirty_.y} + oy), charDirty_.width,
                  charDirty_.height});
    }
    charDirty_ = {};
    if (dirty_.isEmpty()) {
        return;
    }
    // Without a backing image the dirty area is discarded unpainted.
    if (image_) {
        kelp::screen2d::ImageClipScope clip(*image_, dirty_.x, dirty_.y, dirty_.width,
                                            dirty_.height);
        // Clears the dirty rectangle, then repaints frame, items and finally the highlight fills,
        // all clipped to it.
        kelp::image::clearRect(image_.get(), dirty_.x, dirty_.y, dirty_.width, dirty_.height, 0);
        drawFrame(image_.get());
        drawItems(image_.get());
        for (const auto& range : highlighted_) {
            for (const Rect& r : rangeRects(*range)) {
                kelp::image::fillRect(image_.get(), r.x, r.y, r.width, r.height,
                                      kHighlightColour);
            }
        }
        repaintImage(dirty_, false);
    }
    dirty_ = {};
}

void TextArea::update() {
    // The order matters. Layout fixes textRect_, which sizes the image, and only then can the
    // dirty area be drawn.
    layoutIfNeeded();
    updateImageBounds();
    redrawDirtyArea();
    applyLayerAttributes();
}

// ---- reveal ------------------------------------------------------------------------------------

void TextArea::revealUpTo(std::int32_t n) {
    // Only reveals, and never hides. n is capped at the item count, and a value at or below
    // revealIndex_ does nothing.
    n = std::min(n, itemCount());
    if (n <= revealIndex_) {
        return;
    }
    auto show = [this](Inline& item) {
        if (!item.visible) {
            item.visible = true;
            charDirty_.setUnion(charDirty_, item.bounds());
        }
    };
    for (std::int32_t i = revealIndex_; i < n; ++i) {
        Inline& item = *items_[static_cast<std::size_t>(i)];
        show(item);
        // Ruby characters become visible together with their base character.
        if (item.ruby) {
            for (const auto& rc : item.ruby->characters) {
                if (auto* r = dynamic_cast<Inline*>(rc.get())) {
                    show(*r);
                }
            }
        }
    }
    revealIndex_ = n;
}

std::int32_t TextArea::revealWait(std::int32_t index) const {
    if (index >= 0 && index < itemCount()) {
        const Inline& item = *items_[static_cast<std::size_t>(index)];
        // Control codes below 32 and ideographic spaces take no time.
        if (static_cast<std::uint32_t>(item.code) < 32 ||
            tl::inlineBreakClass(item) == tl::kClassIdeoSpace) {
            return 0;
        }
    }
    std::int32_t wait = defaultWait_;
    // Uses the last range starting at or before the index. With [(0,50),(10,20)], index 12 waits
    // 20 and index 5 waits 50. With no range covering it, defaultWait_ applies.
    for (auto it = waitRanges_.rbegin(); it != waitRanges_.rend(); ++it) {
        if (it->first <= index) {
            wait = it->second;
            break;
        }
    }
    return std::max(wait, 0);
}

std::int32_t TextArea::scaledWait(std::int32_t wait) const {
    // Scales by the speed percentage, so 40 ms at 150 becomes 60. The result is never negative.
    if (speedScaling_ && services_.speed) {
        return clampToInt(
            std::max<std::int64_t>(std::int64_t{wait} * services_.speed->percentage / 100, 0));
    }
    return wait;
}

void TextArea::startReveal() {
    // Does nothing while already revealing or once every item is shown.
    if (revealing_ || revealIndex_ >= itemCount()) {
        return;
    }
    revealing_ = true;
    // A period of 0 makes run() schedule the timer afresh.
    period_ = 0;
    run();
}

// Called by startReveal and then by the periodic timer it schedules. Each call shows the next item
// and keeps going while the item after it waits 0. The wait read is always that of the next hidden
// item.
void TextArea::run() {
    if (!revealing_) {
        return;
    }
    std::int32_t wait = 0;
    while (wait == 0) {
        revealUpTo(revealIndex_ + 1);
        if (revealIndex_ >= itemCount()) {
            // After the last item the timer stops, listeners are told, and the final state is
            // drawn.
            stopReveal();
            postRevealFinished();
            update();
            return;
        }
        wait = scaledWait(revealWait(revealIndex_));
    }
    // The timer is replaced only when the wait differs from the running period.
    if (wait != period_) {
        kelp::core::TimerTask::cancel(this);
        kelp::core::TimerTask::schedulePeriodic(this, static_cast<std::uint32_t>(wait),
                                                static_cast<std::uint32_t>(wait));
        period_ = wait;
    }
    update();
}

void TextArea::stopReveal() {
    if (!revealing_) {
        return;
    }
    kelp::core::TimerTask::cancel(this);
    period_ = 0;
    revealing_ = false;
}

void TextArea::revealAll() {
    stopReveal();
    revealUpTo(itemCount());
    update();
}

void TextArea::postRevealFinished() {
    // The event spans items 0 to itemCount. It is posted through the message pump, so listeners
    // run later and not inside run().
    const TextAreaLayerEvent event{this, 0, itemCount()};
    for (TextAreaLayerListener* listener : listeners_) {
        if (listener != nullptr) {
            kelp::core::MessagePump::post<
                kelp::core::TemplateEventMessage<TextAreaLayerListener, TextAreaLayerEvent>>(
                listener, &TextAreaLayerListener::revealEnded, event);
        }
    }
}

// ---- ranges ------------------------------------------------------------------------------------

std::shared_ptr<InlineRange> TextArea::createRange(std::int32_t a, std::int32_t b) {
    auto range = std::make_shared<InlineRange>();
    // Bounds are ordered and clamped to the items present now. The area keeps a reference until
    // clearRanges.
    range->first = std::clamp(std::min(a, b), 0, itemCount());
    range->end = std::clamp(std::max(a, b), 0, itemCount());
    range->owner = this;
    ranges_.push_back(range);
    return range;
}

void TextArea::clearRanges() {
    // Detaches every range so that any copies still held elsewhere give no rectangles.
    for (const auto& range : ranges_) {
        range->owner = nullptr;
    }
    ranges_.clear();
    clearHighlights();
}

std::vector<Rect> TextArea::rangeRects(const InlineRange& range) const {
    std::vector<Rect> rects;
    // A range from another area, or an empty one, gives no rectangles.
    if (range.owner != this || range.first >= range.end) {
        return rects;
    }
    std::int32_t line = std::numeric_limits<std::int32_t>::min();
    const std::int32_t end = std::min(range.end, itemCount());
    for (std::int32_t i = std::max(range.first, 0); i < end; ++i) {
        const Inline& item = *items_[static_cast<std::size_t>(i)];
        Rect cell;
        // Each item's cell spans its advance along the line and its height across it, placed in
        // layer coordinates.
        if (vertical_) {
            cell = {textRect_.x + textRect_.width - item.y + item.ascent - item.height,
                    textRect_.y + item.x, item.height, item.advance};
        } else {
            cell = {textRect_.x + item.x, textRect_.y + item.y - item.ascent, item.advance,
                    item.height};
        }
        // Items on one display line merge into a single rectangle, so a range spanning two lines
        // gives two rectangles.
        if (rects.empty() || item.displayLine != line) {
            rects.push_back(cell);
            line = item.displayLine;
        } else {
            rects.back().setUnion(rects.back(), cell);
        }
    }
    return rects;
}

void TextArea::invalidateRange(const InlineRange& range) {
    for (const Rect& r : rangeRects(range)) {
        addDirty(r);
    }
}

bool TextArea::rangeContainsPoint(const InlineRange& range, std::int32_t x,
                                  std::int32_t y) const {
    // The point is converted in place by imagePointFromComponent, and a failed conversion counts
    // as a miss.
    if (range.owner != this || !imagePointFromComponent(x, y)) {
        return false;
    }
    for (const Rect& r : rangeRects(range)) {
        if (r.containsPoint(x, y)) {
            return true;
        }
    }
    return false;
}

void TextArea::highlightRange(const std::shared_ptr<InlineRange>& range) {
    if (!range) {
        return;
    }
    // The same range can be added more than once. unhighlightRange removes one entry for each
    // call.
    highlighted_.push_back(range);
    invalidateRange(*range);
}

void TextArea::unhighlightRange(const std::shared_ptr<InlineRange>& range) {
    auto it = std::find(highlighted_.begin(), highlighted_.end(), range);
    if (it == highlighted_.end()) {
        return;
    }
    invalidateRange(*range);
    highlighted_.erase(it);
}

void TextArea::clearHighlights() {
    // Clearing with nothing highlighted does not repaint.
    if (highlighted_.empty()) {
        return;
    }
    highlighted_.clear();
    addDirty(unite(frameBounds(), textRect_));
}

// ---- mark placement
// ------------------------------------------------------------------------------

std::pair<std::int32_t, std::int32_t>
TextArea::textEndPosition(bool absolute, std::int32_t absoluteX, std::int32_t absoluteY,
                          std::int32_t acrossMode, std::int32_t alongMode,
                          std::int32_t offsetAcross, std::int32_t offsetAlong,
                          std::int32_t markWidth, std::int32_t markHeight) const {
    // Absolute placement is relative to the text rectangle's corner.
    if (absolute) {
        return {clampToInt(std::int64_t{absoluteX} + textRect_.x),
                clampToInt(std::int64_t{absoluteY} + textRect_.y)};
    }
    const std::int32_t n = tl::countDisplayLines(layouter_);
    const std::int32_t last = std::max(n - 1, 0);
    const std::int64_t along = vertical_ ? textRect_.height : textRect_.width;
    const std::int64_t across = vertical_ ? textRect_.width : textRect_.height;
    const std::int64_t c = vertical_ ? markHeight : markWidth;
    const std::int64_t d = vertical_ ? markWidth : markHeight;
    // True when the line mode of the logical line holding this display line is end-aligned.
    // Otherwise the layouter's default mode decides.
    auto endAligned = [&](std::int32_t displayLine) {
        std::shared_ptr<const tl::LineMode> mode = layouter_.lineMode();
        if (displayLine < n) {
            const auto loc = layouter_.locateDisplayLine(displayLine);
            const auto& lines = layouter_.logicalLines();
            if (loc.logicalLine >= 0 && static_cast<std::size_t>(loc.logicalLine) < lines.size() &&
                lines[static_cast<std::size_t>(loc.logicalLine)]->lineMode) {
                mode = lines[static_cast<std::size_t>(loc.logicalLine)]->lineMode;
            }
        }
        return mode && mode->alignment == tl::kAlignEnd;
    };
    std::int32_t line = 0;
    std::int64_t a = 0;
    // The across position: 0 is the first line's top, 1 the last line's top, 3 the line after the
    // last, and 4 the far edge less the mark. Any other value puts the mark on the last line, or
    // on the next line if its free space is smaller than the mark.
    switch (acrossMode) {
    case 0:
        break;
    case 1:
        line = last;
        a = layouter_.displayLineTop(last);
        break;
    case 3:
        line = n;
        a = layouter_.displayLineTop(n);
        break;
    case 4:
        line = n;
        a = across - d;
        break;
    default: {
        line = last;
        const std::int64_t free = endAligned(line) ? layouter_.displayLineStart(line)
                                                   : layouter_.displayLineFreeSpace(line);
        if (free < c) {
            ++line;
        }
        a = layouter_.displayLineTop(line);
        break;
    }
    }
    std::int64_t l = 0;
    // The along position: 1 is the line start, 2 the end of the area less the mark, and 3 centred.
    // Any other value goes just after the text, or just before its start on end-aligned lines. For
    // example, width 400 with 30 free gives 370.
    switch (alongMode) {
    case 1:
        break;
    case 2:
        l = along - c;
        break;
    case 3:
        l = (along - c) / 2;
        break;
    default:
        l = endAligned(line) ? layouter_.displayLineStart(line) - c
                             : along - layouter_.displayLineFreeSpace(line);
        break;
    }
    a += offsetAcross;
    l += offsetAlong;
    // In vertical text, across runs leftward from the right edge, so the mark's own width is also
    // subtracted.
    if (vertical_) {
        return {clampToInt(std::int64_t{textRect_.x} + textRect_.width - a - markWidth),
                clampToInt(textRect_.y + l)};
    }
    return {clampToInt(textRect_.x + l), clampToInt(textRect_.y + a)};
}

// ---- reset -------------------------------------------------------------------------------------

void TextArea::resetTextArea() {
    resetLayerAttributes();
    clearFrame();
    // The default size is 400 x 200 at anchor (0, 0). The layout is marked dirty only if this
    // changes anything.
    if (anchorX_ != 0 || anchorY_ != 0 || width_ != 400 || height_ != 200) {
        anchorX_ = 0;
        anchorY_ = 0;
        width_ = 400;
        height_ = 200;
        layoutDirty_ = true;
    }
    textAtr_ = std::make_shared<const CharAtr>(CharAtr::textDefault());
    rubyAtr_ = std::make_shared<const CharAtr>(CharAtr::rubyDefault());
    atrStack_.clear();
    verticalAlignment_ = 1;
    vertical_ = false;
    selectFont(*textFont_, *textAtr_);
    selectFont(*rubyFont_, *rubyAtr_);
    for (int i = 0; i < 2; ++i) {
        clearPage();
        clearRanges();
    }
    autoUpdate_ = true;
    waitStack_.clear();
    defaultWait_ = kDefaultWait;
    speedScaling_ = true;
    stopReveal();
    // History is turned on only after the clears above, so a reset with history off writes no page
    // record.
    history_ = true;
    layouter_.setLineMode(std::make_shared<const tl::LineMode>());
    layouter_.setTabSet(std::make_shared<const tl::TabSet>());
    layouter_.setAutoIndent(std::make_shared<const tl::AutoIndent>());
    layouter_.setNominalHeight(-1, -1);
    layouter_.clear();
    // Runs layout and redraw with the defaults before the layer attributes are applied.
    update();
    applyLayerAttributes();
}

// ---- record ------------------------------------------------------------------------------------

namespace {

void writeResource(kelp::io::OutputStream& out, const QelReader* resources, std::int32_t id) {
    // Without a resource reader a zero is written. readResource without a reader accepts only an
    // empty string and gives -1.
    if (resources != nullptr) {
        resources->writeResourceRef(out, id);
    } else {
        writeU32(out, 0);
    }
}

std::int32_t readResource(kelp::io::InputStream& in, const QelReader* resources) {
    if (resources != nullptr) {
        return resources->readResourceRef(in);
    }
    if (!kelp::io::readSizedString(in, kMaxStringBytes).empty()) {
        throw kelp::io::IOFormatException();
    }
    return -1;
}

void writeLineMode(kelp::io::OutputStream& out, const tl::LineMode& m) {
    // Written in the same order that readLineModeRaw reads.
    for (std::int32_t v : {m.firstLineIndent, m.continuationIndent, m.endIndent, m.alignment,
                           m.spaceAbove, m.spaceBelow, m.lineGap, m.paragraphGap}) {
        writeI32(out, v);
    }
}

tl::LineMode readLineModeRaw(kelp::io::InputStream& in) {
    tl::LineMode m;
    m.firstLineIndent = readI32(in);
    m.continuationIndent = readI32(in);
    m.endIndent = readI32(in);
    m.alignment = readI32(in);
    m.spaceAbove = readI32(in);
    m.spaceBelow = readI32(in);
    m.lineGap = readI32(in);
    m.paragraphGap = readI32(in);
    return m;
}

tl::LineMode readLineMode(kelp::io::InputStream& in) {
    return clampLineMode(readLineModeRaw(in));
}

void writeTabSet(kelp::io::OutputStream& out, const tl::TabSet* tabs) {
    // A missing tab set is written as an empty one.
    if (tabs == nullptr) {
        writeI32(out, 0);
        return;
    }
    writeI32(out, static_cast<std::int32_t>(tabs->stops.size()));
    for (std::int32_t stop : tabs->stops) {
        writeI32(out, stop);
    }
}

tl::TabSet readTabSet(kelp::io::InputStream& in) {
    tl::TabSet tabs;
    const std::int32_t n = readCount(in);
    for (std::int32_t i = 0; i < n; ++i) {
        // Each stop is clamped as it is read.
        tabs.stops.push_back(clampCoordinate(readI32(in)));
    }
    return tabs;
}

void writeAutoIndent(kelp::io::OutputStream& out, const tl::AutoIndent* indent) {
    const tl::AutoIndent none;
    // A missing auto indent is written as the default one.
    const tl::AutoIndent& a = indent != nullptr ? *indent : none;
    writeI32(out, a.mode);
    writeI32(out, a.amount);
    writeI32(out, a.extra);
}

tl::AutoIndent readAutoIndent(kelp::io::InputStream& in) {
    tl::AutoIndent a;
    a.mode = readI32(in);
    a.amount = readI32(in);
    a.extra = readI32(in);
    return clampIndent(a);
}

void writeCharacterEntry(kelp::io::OutputStream& out, const Character& c) {
    // Kind 1, code, alignment, then a flag that is always 1, followed by full attributes. A reader
    // therefore always finds the attributes that go with each character.
    writeI32(out, 1);
    writeI32(out, c.code);
    writeI32(out, c.verticalAlignment);
    writeU8(out, 1);
    writeCharAtr(out, c.attributes ? *c.attributes : CharAtr());
}

} // namespace

void TextArea::writeParagraph(kelp::io::OutputStream& out, const tl::LogicalLine& line) const {
    // A nominal height of 0 or more wins. Otherwise the content metrics are saved, and they read
    // back as the nominal ones.
    const bool nominal = line.nominalHeight >= 0;
    writeI32(out, nominal ? line.nominalHeight : line.contentHeight);
    writeI32(out, nominal ? line.nominalAscent : line.contentAscent);
    writeLineMode(out, line.lineMode ? *line.lineMode : tl::LineMode());
    writeTabSet(out, line.tabSet.get());
    writeAutoIndent(out, line.autoIndent.get());
}

void TextArea::readParagraph(kelp::io::InputStream& in) {
    tl::LogicalLine& line = layouter_.currentLine();
    // -1 marks "no nominal height", and larger values are capped at 2^24.
    line.nominalHeight = std::clamp(readI32(in), -1, kMaxCoordinate);
    line.nominalAscent = clampCoordinate(readI32(in));
    layouter_.setCurrentLineMode(readLineMode(in));
    layouter_.setCurrentTabSet(readTabSet(in));
    layouter_.setCurrentAutoIndent(readAutoIndent(in));
}

// The count comes first. A paragraph record precedes the first item of each logical line and
// follows the last line feed, so a page with no items still has one. Each item then carries a
// group-change byte, a ruby-change byte and its own entry.
void TextArea::writeItemsBody(kelp::io::OutputStream& out) const {
    const QelReader* resources = services_.resources.get();
    const auto& lines = layouter_.logicalLines();
    writeI32(out, itemCount());
    std::size_t lineIndex = 0;
    bool paragraphDue = true;
    auto writeDueParagraph = [&] {
        if (lineIndex >= lines.size()) {
            // If the items need more paragraphs than there are logical lines, the write fails with
            // an I/O exception.
            throw kelp::io::IOException();
        }
        writeParagraph(out, *lines[lineIndex]);
        paragraphDue = false;
    };
    const tl::Ruby* group = nullptr;
    const tl::RubyText* ruby = nullptr;
    for (const auto& item : items_) {
        if (paragraphDue) {
            writeDueParagraph();
        }
        const tl::Ruby* itemGroup = item->ruby ? item->ruby->group.get() : nullptr;
        // A group change is followed by a byte that is 1 for null, and the reader then starts a
        // fresh group.
        if (itemGroup == group) {
            writeU8(out, 0);
        } else {
            writeU8(out, 1);
            writeU8(out, itemGroup == nullptr ? 1 : 0);
            group = itemGroup;
        }
        // A ruby change is followed by 1 for null, or by 0, a count and one entry per ruby
        // character.
        if (item->ruby.get() == ruby) {
            writeU8(out, 0);
        } else {
            writeU8(out, 1);
            ruby = item->ruby.get();
            if (ruby == nullptr) {
                writeU8(out, 1);
            } else {
                writeU8(out, 0);
                writeI32(out, static_cast<std::int32_t>(ruby->characters.size()));
                for (const auto& rc : ruby->characters) {
                    if (const auto* c = dynamic_cast<const Character*>(rc.get())) {
                        writeCharacterEntry(out, *c);
                    } else {
                        writeI32(out, 0);
                    }
                }
            }
        }
        if (const auto* c = dynamic_cast<const Character*>(item.get())) {
            writeCharacterEntry(out, *c);
        } else if (const auto* image = dynamic_cast<const InlineImage*>(item.get())) {
            writeI32(out, 2);
            writeI32(out, image->height - image->ascent);
            writeI32(out, image->verticalAlignment);
            writeResource(out, resources, image->resource);
        } else {
            writeI32(out, 0);
        }
        // A line feed closes its logical line, so the next paragraph is due before the following
        // item.
        if (item->code == 10) {
            ++lineIndex;
            paragraphDue = true;
        }
    }
    if (paragraphDue) {
        writeDueParagraph();
    }
}

// Frame, geometry, direction, items, attributes, defaults, reveal and wait state, in the order
// readBody reads them.
void TextArea::writeBody(kelp::io::OutputStream& out) const {
    const QelReader* resources = services_.resources.get();
    writeI32(out, frameMode_);
    if (frameMode_ == kFrameImage) {
        writeResource(out, resources, frameResource_);
    } else if (frameMode_ == kFrameNineSlice) {
        for (std::int32_t id : nineResources_) {
            writeResource(out, resources, id);
        }
        for (std::int32_t v : {borderLeft_, borderTop_, borderRight_, borderBottom_}) {
            writeI32(out, v);
        }
    }
    writeI32(out, anchorX_);
    writeI32(out, anchorY_);
    writeI32(out, width_);
    writeI32(out, height_);
    writeU8(out, vertical_ ? 1 : 0);
    writeItemsBody(out);
    writeCharAtr(out, *textAtr_);
    writeCharAtr(out, *rubyAtr_);
    writeI32(out, static_cast<std::int32_t>(atrStack_.size()));
    for (const auto& atr : atrStack_) {
        writeCharAtr(out, *atr);
    }
    writeI32(out, verticalAlignment_);
    writeLineMode(out, layouter_.lineMode() ? *layouter_.lineMode() : tl::LineMode());
    writeTabSet(out, layouter_.tabSet().get());
    writeAutoIndent(out, layouter_.autoIndent().get());
    writeI32(out, revealIndex_);
    writeI32(out, autoUpdate_ ? 1 : 0);
    writeI32(out, static_cast<std::int32_t>(waitStack_.size()));
    for (std::int32_t w : waitStack_) {
        writeI32(out, w);
    }
    writeI32(out, defaultWait_);
    writeI32(out, static_cast<std::int32_t>(waitRanges_.size()));
    for (const auto& [start, wait] : waitRanges_) {
        writeI32(out, start);
        writeI32(out, wait);
    }
    writeU8(out, speedScaling_ ? 1 : 0);
    writeI32(out, revealing_ ? 1 : 0);
    writeI32(out, period_);
    writeU8(out, history_ ? 1 : 0);
}

bool TextArea::readBody(kelp::io::InputStream& in, bool keepRanges) {
    // Rebuilt items add no history and do not count in appendedCount_. The flag drops back to
    // false on every exit.
    FlagScope loading(suppressHistory_);
    const QelReader* resources = services_.resources.get();
    const std::int32_t mode = readI32(in);
    // An unknown frame mode, ruby entry kind, item kind or update flag returns false, with the
    // state already partly replaced. Stream errors and negative counts throw.
    if (mode == kFrameNone) {
        clearFrame();
    } else if (mode == kFrameImage) {
        setFrameImage(readResource(in, resources));
    } else if (mode == kFrameNineSlice) {
        std::int32_t ids[9];
        for (std::int32_t& id : ids) {
            id = readResource(in, resources);
        }
        const std::int32_t left = readI32(in);
        const std::int32_t top = readI32(in);
        const std::int32_t right = readI32(in);
        const std::int32_t bottom = readI32(in);
        setNineSliceFrame(ids, left, top, right, bottom);
    } else {
        return false;
    }
    const std::int32_t ax = readI32(in);
    const std::int32_t ay = readI32(in);
    const std::int32_t w = readI32(in);
    const std::int32_t h = readI32(in);
    setGeometry(ax, ay, w, h);
    clearPage();
    // With keepRanges, existing range objects stay attached, and their indices then refer to the
    // rebuilt items.
    if (!keepRanges) {
        clearRanges();
    }
    // Set directly rather than through setVertical, so the page just cleared is not cleared again.
    // The fonts are reselected for the new direction.
    vertical_ = kelp::io::readU8(in) != 0;
    selectFont(*textFont_, *textAtr_);
    selectFont(*rubyFont_, *rubyAtr_);

    const std::int32_t count = readCount(in);
    std::shared_ptr<tl::Ruby> group;
    std::shared_ptr<tl::RubyText> ruby;
    std::int32_t line = 0;
    std::int32_t paragraphRead = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        // Reads one paragraph record before the first item of each logical line, matching
        // writeItemsBody.
        if (line != paragraphRead) {
            readParagraph(in);
            paragraphRead = line;
        }
        if (kelp::io::readU8(in) != 0) {
            group = kelp::io::readU8(in) != 0 ? nullptr : std::make_shared<tl::Ruby>();
        }
        if (kelp::io::readU8(in) != 0) {
            if (kelp::io::readU8(in) != 0) {
                ruby = nullptr;
            } else {
                ruby = std::make_shared<tl::RubyText>();
                ruby->group = group;
                const std::int32_t n = readCount(in);
                for (std::int32_t k = 0; k < n; ++k) {
                    if (readI32(in) != 1) {
                        return false;
                    }
                    const std::int32_t code = readI32(in);
                    readI32(in); // the stored alignment: ruby always sits at the bottom
                    if (kelp::io::readU8(in) != 0) {
                        // Stored ruby attributes become the current ruby attributes. The final
                        // ones are read after the items.
                        setRubyAttributes(readCharAtr(in));
                    }
                    ruby->append(makeCharacter(code, rubyAtr_, *rubyFont_, 3));
                }
            }
        }
        const std::int32_t kind = readI32(in);
        if (kind == 1) {
            const std::int32_t code = readI32(in);
            // Each item's alignment passes through verticalAlignment_. The saved value is restored
            // after the loop.
            verticalAlignment_ = readI32(in);
            if (kelp::io::readU8(in) != 0) {
                setTextAttributes(readCharAtr(in));
            }
            auto c = makeCharacter(code, textAtr_, *textFont_, verticalAlignment_);
            c->ruby = ruby;
            appendInline(c);
            // A line feed moves to the next logical line, whose paragraph is read before its first
            // item.
            if (code == 10) {
                ++line;
            }
        } else if (kind == 2) {
            const std::int32_t baseline = readI32(in);
            verticalAlignment_ = readI32(in);
            auto image = makeInlineImage(readResource(in, resources), baseline);
            image->ruby = ruby;
            appendInline(image);
        } else {
            return false;
        }
    }
    // The paragraph for the last line, which is always written, is read here.
    if (line != paragraphRead) {
        readParagraph(in);
    }
    setTextAttributes(readCharAtr(in));
    setRubyAttributes(readCharAtr(in));
    atrStack_.clear();
    const std::int32_t stackCount = readCount(in);
    for (std::int32_t i = 0; i < stackCount; ++i) {
        atrStack_.push_back(std::make_shared<const CharAtr>(readCharAtr(in)));
        if (atrStack_.size() > kMaxAttributeStack) {
            atrStack_.erase(atrStack_.begin());
        }
    }
    verticalAlignment_ = readI32(in);
    layouter_.setLineMode(std::make_shared<const tl::LineMode>(readLineMode(in)));
    layouter_.setTabSet(std::make_shared<const tl::TabSet>(readTabSet(in)));
    layouter_.setAutoIndent(std::make_shared<const tl::AutoIndent>(readAutoIndent(in)));
    // Shows the saved number of items at once. Values past the item count are capped by
    // revealUpTo.
    revealUpTo(readI32(in));
    const std::int32_t autoUpdate = readI32(in);
    if (autoUpdate != 0 && autoUpdate != 1) {
        return false;
    }
    autoUpdate_ = autoUpdate == 1;
    waitStack_.clear();
    const std::int32_t waitCount = readCount(in);
    for (std::int32_t i = 0; i < waitCount; ++i) {
        waitStack_.push_back(readI32(in));
        if (waitStack_.size() > kMaxWaitStack) {
            waitStack_.erase(waitStack_.begin());
        }
    }
    // Waits are clamped to zero or more, like in setWait.
    defaultWait_ = std::max(readI32(in), 0);
    waitRanges_.clear();
    const std::int32_t rangeCount = readCount(in);
    for (std::int32_t i = 0; i < rangeCount; ++i) {
        const std::int32_t start = readI32(in);
        const std::int32_t wait = readI32(in);
        waitRanges_.emplace_back(start, std::max(wait, 0));
    }
    speedScaling_ = kelp::io::readU8(in) != 0;
    const std::int32_t revealing = readI32(in);
    readI32(in); // the period follows from the waits
    history_ = kelp::io::readU8(in) != 0;
    // Draws the rebuilt page before any reveal resumes.
    update();
    // Only a saved value of exactly 1 resumes the reveal, and only while hidden items remain.
    if (revealing == 1 && !revealing_ && revealIndex_ < itemCount()) {
        // The reveal goes on where it stood: the next item waits its own time, as it did
        // when the record was written.
        revealing_ = true;
        period_ = 0;
        const std::int32_t wait = scaledWait(revealWait(revealIndex_));
        // A zero wait means the next item shows at once, through run().
        if (wait == 0) {
            run();
        } else {
            kelp::core::TimerTask::schedulePeriodic(this, static_cast<std::uint32_t>(wait),
                                                    static_cast<std::uint32_t>(wait));
            period_ = wait;
        }
    }
    return true;
}

} // namespace nov::textarealayer
