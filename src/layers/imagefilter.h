#pragma once

// The filters an image layer runs its picture through before it is drawn, and the ordered list
// of them that every image-based layer owns. Filter parameters are also layer attributes (ids
// from the entry's attribute base up), and the list is saved inside the layer's record.

#include "imagemodel/fillramp.h"
#include "imagemodel/image.h"
#include "imagemodel/rect.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::io {
class InputStream;
class OutputStream;
} // namespace kelp::io

namespace nov {
struct LayerAttributeInfo;
class QelReader;
} // namespace nov

namespace nov::imagefilter {

// Limits that keep scenario-given parameters from asking for absurd work or memory: a blur
// radius or wave amplitude above kMaxFilterReach counts as kMaxFilterReach (negative ones as 0,
// which leaves the picture unchanged), and a chain that would fill a picture larger than the
// buffer limits is not filtered (the layer draws its own picture). Each clamp is logged.
inline constexpr int32_t kMaxFilterReach = 1024;
inline constexpr int32_t kMaxFilterBufferSide = 16384;
inline constexpr int64_t kMaxFilterBufferPixels = int64_t(64) << 20;
// The work of a whole chain: every filter that runs fills a picture of its output geometry
// (each filter's cost follows those pixels whatever its reach), so the chain's work and the
// memory it holds at once follow the number of filters that run and the size of the pictures
// they fill. Both are bounded against the pictures the chain starts from (the layer's own
// picture and the images its filters bring), not against a fixed size, so that a large layer
// draws every filter of an ordinary chain: a chain is not filtered either when more than
// kMaxFilterChainLength filters run, or when one of them fills a picture of more than
// kMaxFilterGrowth times the pixels of the largest of those pictures (or than
// kMinFilterPictureLimit, the pixels of 512 x 512, where that is more, so that small pictures
// keep a wide blur or wave). A 4096 x 4096 layer through sixteen filters of moderate reach
// draws them all; an 8 x 6 picture blurred by 1024 (2056 x 2054) is refused.
inline constexpr int32_t kMaxFilterChainLength = 16;
inline constexpr int64_t kMaxFilterGrowth = 2;
inline constexpr int64_t kMinFilterPictureLimit = int64_t(256) << 10;

// An image's place in layer coordinates and its display-ratio header values: the image's pixel
// (px, py) lies at layer position (px - originX, py - originY). header holds the horizontal
// numerator and denominator and the vertical numerator and denominator (1 each without a
// header record).
struct ImageGeometry {
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::array<int32_t, 4> header{1, 1, 1, 1};

    // The geometry of an image; an empty geometry for none.
    static ImageGeometry of(const kelp::image::Image* image);
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The rectangle the image covers in layer coordinates.
    Rect layerRect() const { return Rect{-originX, -originY, width, height}; }
    friend bool operator==(const ImageGeometry&, const ImageGeometry&) = default;
};

// One filter with its int32 parameters. Parameter indexes out of range read as 0 and are
// ignored when set.
class Filter {
public:
    virtual ~Filter();

    // The type tag ("BOX_BLUR_FILTER" ...).
    virtual const char* getTypeName() const = 0;
    // The description of a parameter as a layer attribute; null for an index out of range.
    virtual const LayerAttributeInfo* getParamInfo(int32_t index) const = 0;
    int32_t getParamCount() const { return int32_t(params_.size()); }
    int32_t getParam(int32_t index) const;
    // True when the value changed.
    virtual bool setParam(int32_t index, int32_t value);
    // Whether the parameter is a scenario image resource (saved by name).
    bool isResourceParam(int32_t index) const;
    // The geometry of the output for an input of that geometry.
    virtual ImageGeometry getOutputGeometry(const ImageGeometry& input) const;
    // The input rectangle (layer coordinates) needed to compute an output rectangle.
    virtual Rect getInputRect(const Rect& output) const;
    // The filter leaves the picture unchanged with its current parameters.
    virtual bool isIdentity() const = 0;
    // The output is a picture of the filter's own that does not depend on the input.
    virtual bool replacesImage() const { return false; }
    virtual std::shared_ptr<kelp::image::Image> getReplacementImage() const { return nullptr; }
    // Draws the filtered source into the destination (both in layer coordinates, within the
    // destination's clip). Nothing happens for a missing or empty source.
    virtual bool apply(kelp::image::ImageBitmap& destination, const kelp::image::Image* source) = 0;

protected:
    explicit Filter(std::vector<int32_t> defaults) : params_(std::move(defaults)) {}
    std::vector<int32_t> params_;
};

// Blur through a (2w + 1) x (2h + 1) box; the picture grows by w on each side and h at the top
// and the bottom. The scale (percent) divides the summed alpha: below 100 denser, above fainter.
class BoxBlurFilter final : public Filter {
public:
    enum Param : int32_t { kWidth, kHeight, kScale };
    BoxBlurFilter();
    const char* getTypeName() const override { return "BOX_BLUR_FILTER"; }
    const LayerAttributeInfo* getParamInfo(int32_t index) const override;
    bool setParam(int32_t index, int32_t value) override;
    ImageGeometry getOutputGeometry(const ImageGeometry& input) const override;
    Rect getInputRect(const Rect& output) const override;
    bool isIdentity() const override;
    bool apply(kelp::image::ImageBitmap& destination, const kelp::image::Image* source) override;
    // The radii in use (clamped to 0 .. kMaxFilterReach).
    int32_t radiusX() const;
    int32_t radiusY() const;
};

// Rows shifted sideways along a sine anchored to layer coordinates (the vertical form shifts
// columns): a layer row y moves by trunc(amplitude sin(2 pi y / period + phase degrees)).
class WaveFilter : public Filter {
public:
    enum Param : int32_t { kAmplitude, kPeriod, kPhase };
    const LayerAttributeInfo* getParamInfo(int32_t index) const override;
    bool setParam(int32_t index, int32_t value) override;
    ImageGeometry getOutputGeometry(const ImageGeometry& input) const override;
    Rect getInputRect(const Rect& output) const override;
    bool isIdentity() const override;
    bool apply(kelp::image::ImageBitmap& destination, const kelp::image::Image* source) override;
    // The amplitude in use (clamped to 0 .. kMaxFilterReach) and the period (at least 1).
    int32_t amplitude() const;
    int32_t period() const;

protected:
    explicit WaveFilter(bool vertical);

private:
    bool vertical_;
};

class HorizontalWaveFilter final : public WaveFilter {
public:
    HorizontalWaveFilter() : WaveFilter(false) {}
    const char* getTypeName() const override { return "HOR_WAVE_FILTER"; }
};

class VerticalWaveFilter final : public WaveFilter {
public:
    VerticalWaveFilter() : WaveFilter(true) {}
    const char* getTypeName() const override { return "VER_WAVE_FILTER"; }
};

// Alpha from an 8-bit mask image through a soft threshold ramp; a constant value outside it.
class MaskFilter final : public Filter {
public:
    enum Param : int32_t { kImage, kValue, kX, kY, kCompMid, kCompWidth };
    explicit MaskFilter(const QelReader* reader);
    const char* getTypeName() const override { return "MASK_FILTER"; }
    const LayerAttributeInfo* getParamInfo(int32_t index) const override;
    bool setParam(int32_t index, int32_t value) override;
    bool isIdentity() const override;
    bool apply(kelp::image::ImageBitmap& destination, const kelp::image::Image* source) override;
    const std::shared_ptr<kelp::image::Image>& image() const { return image_; }
    // The 256-entry threshold ramp of the current parameters.
    std::array<uint8_t, 256> table() const;

private:
    const QelReader* reader_;
    std::shared_ptr<kelp::image::Image> image_;
};

// Tints the colour toward (red, green, blue) by the opacity, keeping alpha.
class ColorOverlayFilter final : public Filter {
public:
    enum Param : int32_t { kRed, kGreen, kBlue, kOpacity };
    ColorOverlayFilter();
    const char* getTypeName() const override { return "COLOR_OVERLAY_FILTER"; }
    const LayerAttributeInfo* getParamInfo(int32_t index) const override;
    bool isIdentity() const override;
    bool apply(kelp::image::ImageBitmap& destination, const kelp::image::Image* source) override;
};

// Cross-blends the picture with a second image over the union of both; a rate above 254 shows
// the second image alone.
class ImageBlendFilter final : public Filter {
public:
    enum Param : int32_t { kImage, kRate };
    explicit ImageBlendFilter(const QelReader* reader);
    const char* getTypeName() const override { return "IMAGE_BLEND_FILTER"; }
    const LayerAttributeInfo* getParamInfo(int32_t index) const override;
    bool setParam(int32_t index, int32_t value) override;
    ImageGeometry getOutputGeometry(const ImageGeometry& input) const override;
    bool isIdentity() const override;
    bool replacesImage() const override;
    std::shared_ptr<kelp::image::Image> getReplacementImage() const override { return image_; }
    bool apply(kelp::image::ImageBitmap& destination, const kelp::image::Image* source) override;
    const std::shared_ptr<kelp::image::Image>& image() const { return image_; }

private:
    const QelReader* reader_;
    std::shared_ptr<kelp::image::Image> image_;
};

// Deterministic hash noise laid over the picture through a blend mode.
class NoiseOverlayFilter final : public Filter {
public:
    enum Param : int32_t {
        kPhase, kBlueSource, kGreenSource, kRedSource, kAlphaSource,
        kColorBlue, kColorGreen, kColorRed, kColorAlpha, kBlend
    };
    NoiseOverlayFilter();
    const char* getTypeName() const override { return "NOISE_OVERLAY_FILTER"; }
    const LayerAttributeInfo* getParamInfo(int32_t index) const override;
    bool isIdentity() const override;
    bool apply(kelp::image::ImageBitmap& destination, const kelp::image::Image* source) override;
    // The channel code of a source selector: 8k for k = 1..7, else 0.
    static int32_t channelCode(int32_t selector);
};

// A new filter with default parameters for an exact type tag; null for any other tag. The mask
// and image-blend filters resolve their image parameters through the reader.
std::shared_ptr<Filter> createFilter(std::string_view typeName, const QelReader* reader);

// The ordered filter list of one layer. prepare decides, whenever the layer's picture or the
// filters change, what the layer draws and allocates one output buffer when pixels must be
// filtered; update computes the filtered pixels of a rectangle just before it is painted and
// remembers what is valid.
class FilterSequence {
public:
    struct Entry {
        int32_t filterId = 0;
        int32_t priority = 0;
        std::shared_ptr<Filter> filter;
        int32_t attributeBase = 0;
    };

    // The attribute id where filter parameters start.
    static constexpr int32_t kFirstAttribute = 100;

    // Replaces an entry of the same id; the new entry goes after the entries of equal or lower
    // priority. Nothing for a null filter.
    void addFilter(std::shared_ptr<Filter> filter, int32_t filterId, int32_t priority,
                   int32_t attributeBase);
    void removeFilter(int32_t filterId);
    void removeAllFilters();
    // False when no entry has that id.
    bool setFilterParam(int32_t filterId, int32_t index, int32_t value);
    bool hasFilter(int32_t filterId) const;
    // One more than the largest filter id; 0 when empty.
    int32_t nextFilterId() const;

    // The largest attribute base + parameter count over the entries, at least 100.
    int32_t getAttributeEnd() const;
    std::optional<double> getAttribute(int32_t attributeId) const;
    // False when no entry owns the id. The value is converted with saturation (NaN gives 0).
    bool setAttribute(int32_t attributeId, double value);
    const LayerAttributeInfo* getAttributeInfo(int32_t attributeId) const;

    // What the layer draws for this source picture (the output buffer, the source itself, or a
    // filter's replacement picture).
    std::shared_ptr<kelp::image::Image> prepare(std::shared_ptr<kelp::image::Image> source);
    // Makes the pixels of the rectangle (layer coordinates) valid in the output buffer.
    void update(int32_t x, int32_t y, int32_t width, int32_t height);

    // The record kept inside the layer's record. read throws kelp::io::IOFormatException on a
    // short or malformed record and returns null for a type tag it does not know.
    void write(kelp::io::OutputStream& out, const QelReader* reader) const;
    static std::shared_ptr<FilterSequence> read(kelp::io::InputStream& in,
                                                const QelReader* reader);

    const std::vector<Entry>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    bool isChanged() const { return changed_; }
    void setChanged() { changed_ = true; }
    void clearChanged() { changed_ = false; }
    const std::shared_ptr<kelp::image::Image>& resultImage() const { return result_; }
    const std::shared_ptr<kelp::image::ImageBARGB>& outputBuffer() const { return output_; }
    const std::vector<ImageGeometry>& geometries() const { return geometries_; }
    const Rect& validRect() const { return valid_; }

private:
    const Entry* owner(int32_t attributeId) const;

    std::vector<Entry> entries_;
    bool changed_ = false;
    std::shared_ptr<kelp::image::Image> source_;
    std::shared_ptr<kelp::image::ImageBARGB> output_;
    std::vector<ImageGeometry> geometries_;
    Rect valid_;
    std::shared_ptr<kelp::image::Image> result_;
};

} // namespace nov::imagefilter
