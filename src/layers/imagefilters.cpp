/*
 * Implements the image-layer filters: each keeps its raw int32 parameters in params_ and clamps
 * them only when it reads them (reach for radii and amplitudes, clampByte for channels and rates,
 * period for the wave period). Each filter reports the output geometry it produces and the input
 * rectangle it needs, and apply draws the source through the drawing library at its layer
 * position. The mask and image-blend filters turn their image parameter into an image through the
 * reader when that parameter changes. createFilter maps a type tag to a new filter with default
 * parameters.
 */
#include "image/draw.h"
#include "imagemodel/noiseparams.h"
#include "layers/imagefilter.h"
#include "layers/imageresource.h"
#include "layers/layerattributes.h"
#include "platform/text/log.h"

#include <algorithm>
#include <array>

namespace nov::imagefilter {

namespace {

using kelp::image::Image;
using kelp::image::ImageBitmap;

// Saturates 64-bit sums back to int32, so an origin or size pushed past the limits pins to
// INT32_MIN or INT32_MAX instead of wrapping; an originX of INT32_MAX grown by 1024 stays
// INT32_MAX.
int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Channels, opacities and rates are pinned to 0..255 before they are cast to uint8_t, so 300 gives
// 255 rather than wrapping to 44.
int32_t clampByte(int32_t v) {
    return std::clamp(v, 0, 255);
}

// A blur radius or wave amplitude as it is used: negative counts as 0, large values are capped.
int32_t reach(int32_t value) {
    // A value of 2000 reads as 1024, and -5 reads as 0.
    return std::clamp(value, 0, kMaxFilterReach);
}

void logReachClamp(const char* filter, const char* param, int32_t value) {
    // Only logs: the parameter keeps its raw value, and reach clamps it again on every read.
    if (value < 0 || value > kMaxFilterReach) {
        kelp::core::log(3, "%s: %s %d is out of range; %d is used.", filter, param, value,
                        reach(value));
    }
}

// Grows a geometry by dx on the left and right and dy at the top and the bottom.
ImageGeometry grown(const ImageGeometry& input, int32_t dx, int32_t dy) {
    // An empty geometry stays empty, so a zero-width input never turns into a positive-size
    // output; width 0 grown by 5 would otherwise become 10.
    if (input.isEmpty()) {
        return ImageGeometry{};
    }
    ImageGeometry out = input;
    // The origin grows because pixel px lies at px - originX: origin 0 and width 10 grown by 3
    // give origin 3 and width 16, covering layer x -3 .. 12.
    out.originX = clamp32(int64_t(input.originX) + dx);
    out.originY = clamp32(int64_t(input.originY) + dy);
    out.width = clamp32(int64_t(input.width) + 2 * int64_t(dx));
    out.height = clamp32(int64_t(input.height) + 2 * int64_t(dy));
    return out;
}

// Same growth for a layer rectangle: an output of (0, 0, 10, 10) with radius 2 needs the input
// (-2, -2, 14, 14). An empty rectangle comes back unchanged.
Rect grownRect(const Rect& r, int32_t dx, int32_t dy) {
    if (r.isEmpty()) {
        return r;
    }
    return Rect{clamp32(int64_t(r.x) - dx), clamp32(int64_t(r.y) - dy),
                clamp32(int64_t(r.width) + 2 * int64_t(dx)),
                clamp32(int64_t(r.height) + 2 * int64_t(dy))};
}

// A null source, or one with zero or negative size, makes each apply that checks it draw nothing
// and still return true.
bool usable(const Image* source) {
    return source != nullptr && source->width > 0 && source->height > 0;
}

// Copies the source at its layer position, replacing the destination's pixels.
void copyInPlace(ImageBitmap& dst, const Image& src, int32_t opacity = 255) {
    // Source and destination positions are both the image's layer corner (-origin), so every pixel
    // lands where the layer shows it.
    kelp::image::convertImageWithAlpha(&dst, &src, -src.originX, -src.originY, -src.originX,
                                       -src.originY, src.width, src.height, opacity);
}

// ---- Parameter descriptions -------------------------------------------------------------------

const LayerAttributeInfo kBoxBlurInfo[] = {
    {"BBLUR_WIDTH", false, 0, 1}, {"BBLUR_HEIGHT", false, 0, 1}, {"BBLUR_SCALE", false, 0, 1}};
// Each table follows its filter's Param enum order, because infoAt and BoxBlurFilter::setParam
// index the tables by the enum value.
const LayerAttributeInfo kHorizontalWaveInfo[] = {
    {"HWAVE_AMP", false, 0, 1}, {"HWAVE_PERIOD", false, 0, 1}, {"HWAVE_PHASE", false, 0, 1}};
const LayerAttributeInfo kVerticalWaveInfo[] = {
    {"VWAVE_AMP", false, 0, 1}, {"VWAVE_PERIOD", false, 0, 1}, {"VWAVE_PHASE", false, 0, 1}};
// The image parameter is the only one with a nonzero resourceReference, which is what
// isResourceParam checks.
const LayerAttributeInfo kMaskInfo[] = {
    {"MASK_IMAGE", true, 1, 1},    {"MASK_VALUE", false, 0, 1},     {"MASK_X", false, 0, 1},
    {"MASK_Y", false, 0, 1},       {"MASK_COMP_MID", false, 0, 1},  {"MASK_COMP_WIDTH", false, 0, 1}};
const LayerAttributeInfo kColorOverlayInfo[] = {
    {"COLOVL_RED", false, 0, 1}, {"COLOVL_GREEN", false, 0, 1}, {"COLOVL_BLUE", false, 0, 1},
    {"COLOVL_OPACITY", false, 0, 1}};
const LayerAttributeInfo kImageBlendInfo[] = {{"IMGBLEND_IMAGE", true, 1, 1},
                                              {"IMGBLEND_RATE", false, 0, 1}};
// The four channel selectors and the blend mode are discrete; the phase and the colour channels
// are not.
const LayerAttributeInfo kNoiseInfo[] = {
    {"NOISE_PHASE", false, 0, 1},   {"NOISE_B", true, 0, 1},        {"NOISE_G", true, 0, 1},
    {"NOISE_R", true, 0, 1},        {"NOISE_A", true, 0, 1},        {"NOISE_COLOR_B", false, 0, 1},
    {"NOISE_COLOR_G", false, 0, 1}, {"NOISE_COLOR_R", false, 0, 1}, {"NOISE_COLOR_A", false, 0, 1},
    {"NOISE_BLEND", true, 0, 1}};

// N comes from the array type, so any negative or past-the-end index gives null instead of reading
// outside the table.
template <size_t N>
const LayerAttributeInfo* infoAt(const LayerAttributeInfo (&table)[N], int32_t index) {
    return index >= 0 && size_t(index) < N ? &table[index] : nullptr;
}

} // namespace

// ---- Ramp -------------------------------------------------------------------------------------

// ---- ImageGeometry ----------------------------------------------------------------------------

ImageGeometry ImageGeometry::of(const Image* image) {
    // A null image gives zero size with header 1, 1, 1, 1, so isEmpty is true.
    ImageGeometry g;
    if (image == nullptr) {
        return g;
    }
    g.originX = image->originX;
    g.originY = image->originY;
    g.width = image->width;
    g.height = image->height;
    // Without an extra record the header keeps its defaults of 1.
    if (const kelp::image::ImageExtraRecord* record = image->extraRecord()) {
        g.header = {record->words[4], record->words[5], record->words[6], record->words[7]};
    }
    return g;
}

// ---- Filter -----------------------------------------------------------------------------------

Filter::~Filter() = default;

int32_t Filter::getParam(int32_t index) const {
    return index >= 0 && size_t(index) < params_.size() ? params_[size_t(index)] : 0;
}

// Also returns false when the value is unchanged, so the mask and blend filters reload their image
// only on a real change.
bool Filter::setParam(int32_t index, int32_t value) {
    if (index < 0 || size_t(index) >= params_.size() || params_[size_t(index)] == value) {
        return false;
    }
    params_[size_t(index)] = value;
    return true;
}

// Any index without a descriptor counts as not a resource.
bool Filter::isResourceParam(int32_t index) const {
    const LayerAttributeInfo* info = getParamInfo(index);
    return info != nullptr && info->resourceReference != 0;
}

// The default for filters that paint pixel for pixel in place (mask, colour overlay, noise):
// output geometry and needed input equal the input.
ImageGeometry Filter::getOutputGeometry(const ImageGeometry& input) const {
    return input;
}

Rect Filter::getInputRect(const Rect& output) const {
    return output;
}

// ---- Box blur ---------------------------------------------------------------------------------

BoxBlurFilter::BoxBlurFilter() : Filter({0, 0, 100}) {}

const LayerAttributeInfo* BoxBlurFilter::getParamInfo(int32_t index) const {
    return infoAt(kBoxBlurInfo, index);
}

// The index is checked to be width or height before kBoxBlurInfo is indexed. The raw value is
// stored.
bool BoxBlurFilter::setParam(int32_t index, int32_t value) {
    if (index == kWidth || index == kHeight) {
        logReachClamp(getTypeName(), kBoxBlurInfo[index].name, value);
    }
    return Filter::setParam(index, value);
}

int32_t BoxBlurFilter::radiusX() const {
    return reach(params_[kWidth]);
}

int32_t BoxBlurFilter::radiusY() const {
    return reach(params_[kHeight]);
}

// The scale must be exactly 100 as well: with zero radii, a scale of 50 still changes alpha
// through the divisor.
bool BoxBlurFilter::isIdentity() const {
    return radiusX() == 0 && radiusY() == 0 && params_[kScale] == 100;
}

// An 8 x 6 picture with both radii 1024 gives 8 + 2048 by 6 + 2048, which is 2056 x 2054.
ImageGeometry BoxBlurFilter::getOutputGeometry(const ImageGeometry& input) const {
    return grown(input, radiusX(), radiusY());
}

Rect BoxBlurFilter::getInputRect(const Rect& output) const {
    return grownRect(output, radiusX(), radiusY());
}

bool BoxBlurFilter::apply(ImageBitmap& destination, const Image* source) {
    if (!usable(source)) {
        return true;
    }
    const int32_t w = radiusX();
    const int32_t h = radiusY();
    // The box area is scaled by percent in int64 before the division: radii w 2 and h 1 give a
    // 15-pixel box, so scale 200 gives 30 and scale 50 gives 7 (7.5 truncated).
    const int64_t divisor = (2 * int64_t(h) + 1) * (2 * int64_t(w) + 1) * params_[kScale] / 100;
    // The area the blur writes is the source's layer rectangle grown by the radii.
    const Rect out = grownRect(Rect{-source->originX, -source->originY, source->width,
                                    source->height},
                               w, h);
    // A scale of 0 or below gives a divisor of 0 or less, and max raises it to 1.
    kelp::image::drawImageExpanded(&destination, source, out.x, out.y, out.width, out.height,
                                   -source->originX, -source->originY, source->width,
                                   source->height, out.x, out.y, w, h,
                                   clamp32(std::max<int64_t>(divisor, 1)));
    return true;
}

// ---- Waves ------------------------------------------------------------------------------------

WaveFilter::WaveFilter(bool vertical) : Filter({0, 100, 0}), vertical_(vertical) {}

const LayerAttributeInfo* WaveFilter::getParamInfo(int32_t index) const {
    return vertical_ ? infoAt(kVerticalWaveInfo, index) : infoAt(kHorizontalWaveInfo, index);
}

// Only the amplitude is logged. Period and phase are stored raw, and the period is corrected when
// it is read.
bool WaveFilter::setParam(int32_t index, int32_t value) {
    if (index == kAmplitude) {
        logReachClamp(getTypeName(), "amplitude", value);
    }
    return Filter::setParam(index, value);
}

int32_t WaveFilter::amplitude() const {
    return reach(params_[kAmplitude]);
}

// Any period below 2, including 0 and negative values, reads as 1, so it never divides by zero in
// apply.
int32_t WaveFilter::period() const {
    return params_[kPeriod] < 2 ? 1 : params_[kPeriod];
}

// A zero shift moves nothing whatever the period and phase are.
bool WaveFilter::isIdentity() const {
    return amplitude() == 0;
}

ImageGeometry WaveFilter::getOutputGeometry(const ImageGeometry& input) const {
    return vertical_ ? grown(input, 0, amplitude()) : grown(input, amplitude(), 0);
}

Rect WaveFilter::getInputRect(const Rect& output) const {
    return vertical_ ? grownRect(output, 0, amplitude()) : grownRect(output, amplitude(), 0);
}

bool WaveFilter::apply(ImageBitmap& destination, const Image* source) {
    if (!usable(source)) {
        return true;
    }
    const int32_t a = amplitude();
    const int32_t p = period();
    const int32_t ox = source->originX;
    const int32_t oy = source->originY;
    if (vertical_) {
        // The phase is offset by -360 times originX over the period degrees (integer division),
        // keeping the sine on layer columns: originX 25 with period 100 adds -90 degrees.
        const int32_t phase = clamp32(int64_t(ox) * -360 / p + params_[kPhase]);
        // The last two arguments span the columns' reach: from a pixels above the image's top to a
        // below its bottom.
        kelp::image::drawImageColumnShifted(&destination, source, -ox, -oy, -ox, -oy,
                                            source->width, source->height, a, p, phase,
                                            clamp32(-int64_t(oy) - a),
                                            clamp32(int64_t(source->height) + 2 * int64_t(a)));
    } else {
        // Same offset for rows, with originY; the span runs from a pixels left of the image to a
        // right of it.
        const int32_t phase = clamp32(int64_t(oy) * -360 / p + params_[kPhase]);
        kelp::image::drawImageRowShifted(&destination, source, -ox, -oy, -ox, -oy, source->width,
                                         source->height, a, p, phase, clamp32(-int64_t(ox) - a),
                                         clamp32(int64_t(source->width) + 2 * int64_t(a)));
    }
    return true;
}

// ---- Mask -------------------------------------------------------------------------------------

MaskFilter::MaskFilter(const QelReader* reader)
    : Filter({-1, 0, 0, 0, 128, 128}), reader_(reader) {}

const LayerAttributeInfo* MaskFilter::getParamInfo(int32_t index) const {
    return infoAt(kMaskInfo, index);
}

// -1 clears the mask image, and any other index is loaded through the reader.
bool MaskFilter::setParam(int32_t index, int32_t value) {
    if (!Filter::setParam(index, value)) {
        return false;
    }
    if (index == kImage) {
        image_ = value == -1 ? nullptr : getImageResource(reader_, value);
    }
    return true;
}

// Ramp bounds are mid - width and mid + width - 1, with width taken as at least 1 for the upper
// bound. The defaults 128 and 128 give 0 and 255; mid 100 with width 0 gives 100 and 100.
std::array<uint8_t, 256> MaskFilter::table() const {
    const int64_t mid = params_[kCompMid];
    const int64_t width = params_[kCompWidth];
    return rampTable(0, 255, clamp32(mid - width), clamp32(mid + std::max<int64_t>(width, 1) - 1));
}

// mid + width is summed in int64 so that large parameters cannot overflow before the comparison
// with 254.
bool MaskFilter::isIdentity() const {
    return !image_ && params_[kValue] >= 255 &&
           int64_t(params_[kCompMid]) + params_[kCompWidth] <= 254;
}

bool MaskFilter::apply(ImageBitmap& destination, const Image* source) {
    if (!usable(source)) {
        return true;
    }
    const std::array<uint8_t, 256> t = table();
    // The outside alpha is the ramp entry at the clamped MASK_VALUE, so a value of 300 reads entry
    // 255.
    const int32_t outside = t[size_t(clampByte(params_[kValue]))];
    const int32_t ox = source->originX;
    const int32_t oy = source->originY;
    // A mask image in any format other than PixelFormatBS is handled the same as no mask image.
    const Image* mask =
        image_ && image_->pixelFormat() == kelp::image::PixelFormatBS ? image_.get() : nullptr;
    // The mask's position is the image's layer corner minus MASK_X and MASK_Y.
    kelp::image::drawImageMaskAlphaTable(&destination, source, -ox, -oy, -ox, -oy, source->width,
                                         source->height, mask, outside,
                                         clamp32(-int64_t(ox) - params_[kX]),
                                         clamp32(-int64_t(oy) - params_[kY]), t.data(), 256);
    return true;
}

// ---- Colour overlay ---------------------------------------------------------------------------

ColorOverlayFilter::ColorOverlayFilter() : Filter({0, 0, 0, 0}) {}

const LayerAttributeInfo* ColorOverlayFilter::getParamInfo(int32_t index) const {
    return infoAt(kColorOverlayInfo, index);
}

// Opacity 0 or below leaves the picture unchanged.
bool ColorOverlayFilter::isIdentity() const {
    return params_[kOpacity] <= 0;
}

bool ColorOverlayFilter::apply(ImageBitmap& destination, const Image* source) {
    if (!usable(source)) {
        return true;
    }
    // The source is copied first, then tinted over its own rectangle; the overlay colour's alpha
    // is the opacity, and fillRectKeepAlpha keeps each pixel's alpha.
    copyInPlace(destination, *source);
    const kelp::image::Argb colour = kelp::image::makeArgb(
        uint8_t(clampByte(params_[kOpacity])), uint8_t(clampByte(params_[kRed])),
        uint8_t(clampByte(params_[kGreen])), uint8_t(clampByte(params_[kBlue])));
    kelp::image::fillRectKeepAlpha(&destination, -source->originX, -source->originY,
                                   source->width, source->height, colour);
    return true;
}

// ---- Image blend ------------------------------------------------------------------------------

ImageBlendFilter::ImageBlendFilter(const QelReader* reader) : Filter({-1, 0}), reader_(reader) {}

const LayerAttributeInfo* ImageBlendFilter::getParamInfo(int32_t index) const {
    return infoAt(kImageBlendInfo, index);
}

// As with the mask filter, -1 clears the image and any other index is loaded through the reader.
bool ImageBlendFilter::setParam(int32_t index, int32_t value) {
    if (!Filter::setParam(index, value)) {
        return false;
    }
    if (index == kImage) {
        image_ = value == -1 ? nullptr : getImageResource(reader_, value);
    }
    return true;
}

bool ImageBlendFilter::isIdentity() const {
    return params_[kRate] <= 0;
}

// A rate above 254 means the layer draws the second image itself; a rate from 1 to 254 blends the
// two.
bool ImageBlendFilter::replacesImage() const {
    return params_[kRate] > 254;
}

// A picture at layer (0, 0) of 10 x 10 and an image at (5, 5) of 10 x 10 give the union (0, 0, 15,
// 15), so origin 0 and size 15 x 15. The header stays the input's.
ImageGeometry ImageBlendFilter::getOutputGeometry(const ImageGeometry& input) const {
    if (!image_) {
        return input;
    }
    Rect u;
    u.setUnion(input.layerRect(), ImageGeometry::of(image_.get()).layerRect());
    ImageGeometry out = input;
    out.originX = clamp32(-int64_t(u.x));
    out.originY = clamp32(-int64_t(u.y));
    out.width = u.width;
    out.height = u.height;
    return out;
}

bool ImageBlendFilter::apply(ImageBitmap& destination, const Image* source) {
    const int32_t rate = clampByte(params_[kRate]);
    const bool haveSource = usable(source);
    // With both pictures, they are composited over their union at the rate. With only the source,
    // it is drawn at opacity 255 - rate. With only the image, it is drawn at opacity rate. With
    // neither, nothing is drawn.
    if (image_ && haveSource) {
        Rect u;
        u.setUnion(ImageGeometry::of(source).layerRect(), ImageGeometry::of(image_.get()).layerRect());
        kelp::image::drawImageComposite(&destination, source, image_.get(), u.x, u.y, u.x, u.y,
                                        u.x, u.y, u.width, u.height, rate);
    } else if (haveSource) {
        copyInPlace(destination, *source, 255 - rate);
    } else if (image_) {
        copyInPlace(destination, *image_, rate);
    }
    return true;
}

// ---- Noise overlay ----------------------------------------------------------------------------

NoiseOverlayFilter::NoiseOverlayFilter() : Filter({0, 0, 0, 0, 7, 0, 0, 0, 255, 0}) {}

const LayerAttributeInfo* NoiseOverlayFilter::getParamInfo(int32_t index) const {
    return infoAt(kNoiseInfo, index);
}

// Selector 3 gives 24; selectors 0 and 8 give 0.
int32_t NoiseOverlayFilter::channelCode(int32_t selector) {
    return selector >= 1 && selector <= 7 ? 8 * selector : 0;
}

namespace {

// Each colour parameter is clamped to a byte before the colour is built.
kelp::image::Argb noiseColour(const std::vector<int32_t>& p) {
    return kelp::image::makeArgb(uint8_t(clampByte(p[NoiseOverlayFilter::kColorAlpha])),
                                 uint8_t(clampByte(p[NoiseOverlayFilter::kColorRed])),
                                 uint8_t(clampByte(p[NoiseOverlayFilter::kColorGreen])),
                                 uint8_t(clampByte(p[NoiseOverlayFilter::kColorBlue])));
}

} // namespace

// The library's transparency test of the noise colour under the alpha-source code decides whether
// the filter is an identity.
bool NoiseOverlayFilter::isIdentity() const {
    return kelp::image::isPixelTransparent(noiseColour(params_),
                                           channelCode(params_[kAlphaSource]));
}

bool NoiseOverlayFilter::apply(ImageBitmap& destination, const Image* source) {
    if (!usable(source)) {
        return true;
    }
    // The source is copied first, then the noise is drawn over its rectangle. A negative phase
    // converts to uint32_t modulo 2^32.
    copyInPlace(destination, *source);
    kelp::image::fillNoiseAlt(&destination, -source->originX, -source->originY, source->width,
                              source->height, noiseColour(params_),
                              channelCode(params_[kRedSource]), channelCode(params_[kGreenSource]),
                              channelCode(params_[kBlueSource]),
                              channelCode(params_[kAlphaSource]), uint32_t(params_[kPhase]),
                              params_[kBlend]);
    return true;
}

// ---- Factory ----------------------------------------------------------------------------------

std::shared_ptr<Filter> createFilter(std::string_view typeName, const QelReader* reader) {
    // Tags must match exactly, with case. Only the mask and image-blend filters keep the reader.
    if (typeName == "BOX_BLUR_FILTER") {
        return std::make_shared<BoxBlurFilter>();
    }
    if (typeName == "HOR_WAVE_FILTER") {
        return std::make_shared<HorizontalWaveFilter>();
    }
    if (typeName == "VER_WAVE_FILTER") {
        return std::make_shared<VerticalWaveFilter>();
    }
    if (typeName == "MASK_FILTER") {
        return std::make_shared<MaskFilter>(reader);
    }
    if (typeName == "COLOR_OVERLAY_FILTER") {
        return std::make_shared<ColorOverlayFilter>();
    }
    if (typeName == "IMAGE_BLEND_FILTER") {
        return std::make_shared<ImageBlendFilter>(reader);
    }
    if (typeName == "NOISE_OVERLAY_FILTER") {
        return std::make_shared<NoiseOverlayFilter>();
    }
    return nullptr;
}

} // namespace nov::imagefilter
