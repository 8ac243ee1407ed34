#pragma once

#include "image/fontglyphsource.h"
#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "platform/frame/message.h"
#include "platform/frame/timertask.h"
#include "text/layout/textlayout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {
class MessageHistoryBuffer;
class QelReader;
class VirtualFontNameTable;
struct UserMessageSpeed;
} // namespace nov

namespace nov::textarealayer {

using ::Rect;

// The attributes a character is made with. Shared between characters once installed and never
// changed afterwards: a change makes a new one.
struct CharAtr {
    std::string face = "sans-serif";
    std::int32_t width = 0; // 0: the face's own
    std::int32_t size = 16;
    std::int32_t scale = 256; // 256 = 100 %, for width and size
    std::int32_t weight = 400;
    bool italic = false;
    bool fixedPitch = false;
    bool styleFlag3 = false; // kept and saved; no effect on drawing
    bool styleFlag4 = false;
    std::uint32_t colour = 0xFFFFFFFF;
    std::int32_t expansionX = 0;
    std::int32_t expansionY = 0;
    std::int32_t strength = 1;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::uint32_t secondColour = 0; // shadow or outline; alpha 0 = none
    std::int32_t secondExpansionX = 0;
    std::int32_t secondExpansionY = 0;
    std::int32_t secondStrength = 1;
    std::int32_t secondOffsetX = 0;
    std::int32_t secondOffsetY = 0;

    static constexpr std::int32_t kMinScale = 64;
    static constexpr std::int32_t kMaxScale = 4096;
    static constexpr std::int32_t kMaxPixelSize = 1024;

    static CharAtr textDefault() { return CharAtr(); }
    static CharAtr rubyDefault() {
        CharAtr a;
        a.size = 8;
        return a;
    }
    bool operator==(const CharAtr&) const = default;
};

void writeCharAtr(kelp::io::OutputStream& out, const CharAtr& atr);
// kelp::io::IOFormatException on a short read or a face name over 1 MiB.
CharAtr readCharAtr(kelp::io::InputStream& in);

class TextArea;

// An item of a text area: its position, visibility and ink.
class Inline : public kelp::textlayout::Inline {
public:
    // A visible item that moves reports its old and new ink to the area's dirty rectangle.
    void place(std::int32_t newX, std::int32_t newY, std::int32_t newDisplayLine) override;
    // Draws at (x, y) of the target, pass 0 the second glyphs, pass 1 the rest.
    virtual void draw(kelp::image::ImageBitmap* target, std::int32_t x, std::int32_t y,
                      int pass) const = 0;
    // The ink in text coordinates (rotated in vertical writing: see TextArea).
    virtual Rect bounds() const = 0;
    // Where the item's reference point lies in text coordinates.
    std::pair<std::int32_t, std::int32_t> textPosition() const;

    Rect* dirty = nullptr;
    bool visible = false;
    bool vertical = false;
};

class Character : public Inline {
public:
    void draw(kelp::image::ImageBitmap* target, std::int32_t x, std::int32_t y,
              int pass) const override;
    Rect bounds() const override;

    std::shared_ptr<const CharAtr> attributes;
    std::shared_ptr<kelp::image::ImageBS> glyph;
    std::shared_ptr<kelp::image::ImageBS> secondGlyph;
    Rect ink; // relative to the pen
    std::int32_t shift = 0; // along the line
};

class InlineImage : public Inline {
public:
    void draw(kelp::image::ImageBitmap* target, std::int32_t x, std::int32_t y,
              int pass) const override;
    Rect bounds() const override;

    std::int32_t resource = -1;
    std::shared_ptr<kelp::image::Image> image;
};

// Items [first, end) of one text area; the owner is cleared when the area drops its ranges.
struct InlineRange {
    std::int32_t first = 0;
    std::int32_t end = 0;
    TextArea* owner = nullptr;
};

struct TextAreaLayerEvent {
    TextArea* layer = nullptr;
    std::int32_t kind = 0; // 0: the reveal reached the end
    std::int32_t itemCount = 0;
};

// Told, through the message queue, when a reveal reaches the end.
class TextAreaLayerListener : public kelp::core::MessageListener {
public:
    virtual void revealEnded(const TextAreaLayerEvent& event) = 0;
};

// The services a text area takes from the engine.
struct TextAreaServices {
    std::shared_ptr<UserMessageSpeed> speed;
    std::shared_ptr<MessageHistoryBuffer> history;
    std::shared_ptr<VirtualFontNameTable> fontMap;
    std::shared_ptr<const QelReader> resources;
};

// The text of a message window: characters, ruby and inline images of the current page, laid
// out with kelp::textlayout, drawn into an ARGB image with an optional frame behind them and
// revealed one by one on a timer. What the text area does not own itself (the layer's
// attributes, component and resource images) it reaches through the virtual hooks below,
// which the layer overrides.
//
// Coordinates: the layouter places items along the line (x) and by baseline (y). The text
// rectangle lies in layer coordinates; horizontally an item at (ix, iy) is drawn at (text x +
// ix, text y + iy), vertically at (text x + text width - iy, text y + ix). "Text coordinates"
// of ink and dirty rectangles are the drawing offsets from (text x, text y), or from (text x +
// text width, text y) in vertical writing.
class TextArea : public kelp::core::TimerTask {
public:
    static constexpr std::int32_t kAnchorStart = static_cast<std::int32_t>(0x80000001u);
    static constexpr std::int32_t kAnchorCentre = static_cast<std::int32_t>(0x80000002u);
    static constexpr std::int32_t kAnchorEnd = static_cast<std::int32_t>(0x80000003u);
    static constexpr std::int32_t kAutomatic = -1;
    static constexpr std::size_t kMaxAttributeStack = 8;
    static constexpr std::size_t kMaxWaitStack = 4;
    static constexpr std::int32_t kDefaultWait = 15;
    // Larger layer images are refused (the text then shows nothing).
    static constexpr std::int32_t kMaxImageSide = 8192;
    static constexpr std::int64_t kMaxImagePixels = 16 * 1024 * 1024;
    static constexpr std::uint32_t kHighlightColour = 0x80FF0000u;

    enum FrameMode : std::int32_t { kFrameNone = 0, kFrameImage = 1, kFrameNineSlice = 2 };
    enum FrameSlot : std::int32_t {
        kTopLeft,
        kTop,
        kTopRight,
        kLeft,
        kCentre,
        kRight,
        kBottomLeft,
        kBottom,
        kBottomRight,
    };

    explicit TextArea(TextAreaServices services);
    ~TextArea() override;
    TextArea(const TextArea&) = delete;
    TextArea& operator=(const TextArea&) = delete;

    // ---- text input
    void appendText(std::string_view codePageText);
    void appendChar(std::int32_t code);
    void appendInlineImage(std::int32_t baselineOffset, std::int32_t resource);
    void appendRuby(const std::vector<std::string>& baseTexts,
                    const std::vector<std::string>& rubyTexts, std::size_t count);
    void appendInline(std::shared_ptr<Inline> item);
    void clearPage();

    // ---- attributes
    void setTextAttributes(const CharAtr& atr);
    void setRubyAttributes(const CharAtr& atr);
    void pushTextAttributes(const CharAtr& atr);
    void popTextAttributes();
    const CharAtr& textAttributes() const { return *textAtr_; }
    const CharAtr& rubyAttributes() const { return *rubyAtr_; }
    const std::vector<std::shared_ptr<const CharAtr>>& attributeStack() const { return atrStack_; }

    void setVerticalAlignment(std::int32_t v) { verticalAlignment_ = v; }
    std::int32_t verticalAlignment() const { return verticalAlignment_; }
    void setHistoryEnabled(bool on) { history_ = on; }
    bool historyEnabled() const { return history_; }
    void setAutoUpdate(bool on) { autoUpdate_ = on; }
    bool autoUpdate() const { return autoUpdate_; }
    void setSpeedScaling(bool on) { speedScaling_ = on; }
    bool speedScaling() const { return speedScaling_; }

    // ---- paragraph formats
    void setLineMode(std::int32_t alignmentCode, std::int32_t firstIndent,
                     std::int32_t continuationIndent, std::int32_t endIndent,
                     std::int32_t spaceAbove, std::int32_t spaceBelow, std::int32_t lineGap,
                     std::int32_t paragraphGap);
    void setCurrentLineMode(std::int32_t alignmentCode, std::int32_t firstIndent,
                            std::int32_t continuationIndent, std::int32_t endIndent,
                            std::int32_t spaceAbove, std::int32_t spaceBelow,
                            std::int32_t lineGap, std::int32_t paragraphGap);
    std::int32_t lineAlignment() const;
    std::int32_t currentLineAlignment() const;
    void setTabs(const std::vector<std::int32_t>& stops);
    void clearTabs();
    void setAutoIndentRelative(std::int32_t amount, std::int32_t extra);
    void setAutoIndentAbsolute(std::int32_t amount, std::int32_t extra);
    static std::int32_t alignmentFromCode(std::int32_t code);
    static std::int32_t codeFromAlignment(std::int32_t alignment);

    // ---- waits
    void setWait(std::int32_t ms);
    void pushWait(std::int32_t ms);
    void popWait();
    std::int32_t defaultWait() const { return defaultWait_; }
    const std::vector<std::int32_t>& waitStack() const { return waitStack_; }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& waitRanges() const {
        return waitRanges_;
    }

    // ---- listeners
    void addListener(TextAreaLayerListener* listener);
    void removeListener(TextAreaLayerListener* listener);

    // ---- geometry and frame
    void setGeometry(std::int32_t anchorX, std::int32_t anchorY, std::int32_t width,
                     std::int32_t height);
    std::int32_t anchorX() const { return anchorX_; }
    std::int32_t anchorY() const { return anchorY_; }
    std::int32_t areaWidth() const { return width_; }
    std::int32_t areaHeight() const { return height_; }
    void setVertical(bool vertical);
    bool isVertical() const { return vertical_; }
    void clearFrame();
    void setFrameImage(std::int32_t resource);
    void setNineSliceFrame(const std::int32_t (&resources)[9], std::int32_t left,
                           std::int32_t top, std::int32_t right, std::int32_t bottom);
    Rect frameBounds() const;
    std::int32_t frameMode() const { return frameMode_; }
    const Rect& textRect() const { return textRect_; }

    // ---- display
    void update();
    void layoutIfNeeded();
    void updateImageBounds();
    void redrawDirtyArea();
    const std::shared_ptr<kelp::image::ImageBARGB>& textImage() const { return image_; }

    // ---- reveal
    void startReveal();
    void stopReveal();
    void revealAll();
    void revealUpTo(std::int32_t n);
    std::int32_t revealWait(std::int32_t index) const;
    // The wait scaled by the user's message speed when speed scaling is on.
    std::int32_t scaledWait(std::int32_t wait) const;
    bool isRevealing() const { return revealing_; }
    bool isRevealComplete() const { return revealIndex_ >= itemCount(); }
    std::int32_t revealIndex() const { return revealIndex_; }
    std::int32_t currentPeriod() const { return period_; }
    void postRevealFinished();

    // ---- ranges
    std::shared_ptr<InlineRange> createRange(std::int32_t a, std::int32_t b);
    void clearRanges();
    std::vector<Rect> rangeRects(const InlineRange& range) const;
    void invalidateRange(const InlineRange& range);
    // The point in image coordinates (see imagePointFromComponent).
    bool rangeContainsPoint(const InlineRange& range, std::int32_t x, std::int32_t y) const;
    void highlightRange(const std::shared_ptr<InlineRange>& range);
    void unhighlightRange(const std::shared_ptr<InlineRange>& range);
    void clearHighlights();
    const std::vector<std::shared_ptr<InlineRange>>& highlights() const { return highlighted_; }

    // ---- click-wait mark placement
    std::pair<std::int32_t, std::int32_t>
    textEndPosition(bool absolute, std::int32_t absoluteX, std::int32_t absoluteY,
                    std::int32_t acrossMode, std::int32_t alongMode, std::int32_t offsetAcross,
                    std::int32_t offsetAlong, std::int32_t markWidth,
                    std::int32_t markHeight) const;

    // ---- state
    std::int32_t itemCount() const { return static_cast<std::int32_t>(items_.size()); }
    const std::vector<std::shared_ptr<Inline>>& items() const { return items_; }
    std::int32_t appendedCount() const { return appendedCount_; }
    kelp::textlayout::TextLayouter& layouter() { return layouter_; }
    const kelp::textlayout::TextLayouter& layouter() const { return layouter_; }
    const Rect& dirtyRect() const { return dirty_; }
    bool layoutDirty() const { return layoutDirty_; }
    kelp::image::FontGlyphSource& textFont() { return *textFont_; }
    kelp::image::FontGlyphSource& rubyFont() { return *rubyFont_; }

    // Defaults of everything (the layer's attributes through resetLayerAttributes).
    void resetTextArea();

    // The text area's part of the saved record: everything after the attribute values and the
    // filters. The reader answers false for an unknown frame mode, item kind or auto-update
    // value; a short or malformed record raises kelp::io::IOFormatException. With keepRanges
    // (a reload after a font change) ranges and highlights stay.
    void writeBody(kelp::io::OutputStream& out) const;
    bool readBody(kelp::io::InputStream& in, bool keepRanges);
    bool isLoading() const { return suppressHistory_; }

    // TimerTask: the reveal tick.
    void run() override;

protected:
    const std::shared_ptr<VirtualFontNameTable>& servicesFontMap() const { return services_.fontMap; }
    const QelReader* servicesResources() const { return services_.resources.get(); }

    // Hooks for the layer. The defaults do nothing and find no resources.
    virtual std::shared_ptr<kelp::image::Image> imageResource(std::int32_t resource);
    // The layer's image changed (a new one, or null when nothing shows).
    virtual void imageReplaced() {}
    // The image's pixels in the rectangle (layer coordinates) changed; whole: everything.
    virtual void repaintImage(const Rect& /*rect*/, bool /*whole*/) {}
    virtual void resetLayerAttributes() {}
    virtual void applyLayerAttributes() {}
    // Component to image coordinates; false when the point cannot be mapped.
    virtual bool imagePointFromComponent(std::int32_t& /*x*/, std::int32_t& /*y*/) const {
        return true;
    }

    void selectFont(kelp::image::FontGlyphSource& source, const CharAtr& atr);
    std::shared_ptr<Character> makeCharacter(std::int32_t code,
                                             const std::shared_ptr<const CharAtr>& atr,
                                             kelp::image::FontGlyphSource& source,
                                             std::int32_t verticalAlignment);
    std::shared_ptr<InlineImage> makeInlineImage(std::int32_t resource,
                                                 std::int32_t baselineOffset);

private:
    void dropRangesAndHighlights();
    void setNominalMetricsFromFont();
    void addDirty(const Rect& rect);
    void addHighlightRects();
    void drawFrame(kelp::image::ImageBitmap* target);
    void drawItems(kelp::image::ImageBitmap* target);
    std::pair<std::int32_t, std::int32_t> layerPosition(const Inline& item) const;
    std::pair<std::int32_t, std::int32_t> textOrigin() const;
    void recordHistoryOf(const Inline& item);
    std::vector<std::int32_t> decode(std::string_view text) const;
    void readParagraph(kelp::io::InputStream& in);
    void writeParagraph(kelp::io::OutputStream& out, const kelp::textlayout::LogicalLine& line) const;
    void writeItemsBody(kelp::io::OutputStream& out) const;

    TextAreaServices services_;
    std::shared_ptr<kelp::image::ImageBARGB> image_;
    std::int32_t frameMode_ = kFrameNone;
    std::int32_t frameResource_ = -1;
    std::shared_ptr<kelp::image::Image> frameImage_;
    std::int32_t nineResources_[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::shared_ptr<kelp::image::Image> nineImages_[9];
    std::int32_t borderLeft_ = 0;
    std::int32_t borderTop_ = 0;
    std::int32_t borderRight_ = 0;
    std::int32_t borderBottom_ = 0;
    std::int32_t anchorX_ = 0;
    std::int32_t anchorY_ = 0;
    std::int32_t width_ = 400;
    std::int32_t height_ = 200;
    Rect textRect_;
    Rect charDirty_;
    bool vertical_ = false;
    kelp::textlayout::TextLayouter layouter_;
    std::vector<std::shared_ptr<Inline>> items_;
    std::shared_ptr<const CharAtr> textAtr_;
    std::shared_ptr<const CharAtr> rubyAtr_;
    std::unique_ptr<kelp::image::FontGlyphSource> textFont_;
    std::unique_ptr<kelp::image::FontGlyphSource> rubyFont_;
    std::vector<std::shared_ptr<const CharAtr>> atrStack_;
    std::int32_t verticalAlignment_ = 1;
    std::int32_t revealIndex_ = 0;
    bool layoutDirty_ = false;
    Rect dirty_;
    bool autoUpdate_ = true;
    std::vector<std::int32_t> waitStack_;
    std::int32_t defaultWait_ = kDefaultWait;
    std::vector<std::pair<std::int32_t, std::int32_t>> waitRanges_;
    bool speedScaling_ = true;
    bool revealing_ = false;
    std::int32_t period_ = 0;
    std::vector<TextAreaLayerListener*> listeners_;
    std::vector<std::shared_ptr<InlineRange>> ranges_;
    std::vector<std::shared_ptr<InlineRange>> highlighted_;
    bool history_ = true;
    bool suppressHistory_ = false;
    std::int32_t appendedCount_ = 0;
};

} // namespace nov::textarealayer
