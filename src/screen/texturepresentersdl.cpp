/*
 * Presents a back-buffer image through an SDL renderer by keeping a streaming texture of the same
 * size up to date. start picks the texture format and creates the texture, and updateRect and
 * updateAll record what changed. present uploads the changed row bands, converting when the
 * texture's layout differs from the image's, then copies either just those bands or the whole
 * texture. flip shows the frame. Render events mark the contents lost, or recreate the texture, so
 * the next present uploads everything.
 */
#include "screen/texturepresentersdl.h"

#include "platform/text/log.h"

#include <SDL.h>
#include <algorithm>

namespace kelp::screen2d {

namespace {

struct FormatPair {
    SurfaceFormat surface;
    uint32_t sdl;
};

// SDL's packed formats are native-endian words, as our layouts are on little-endian hosts.
constexpr FormatPair kFormats[] = {
    {SurfaceFormat::Rgb888, SDL_PIXELFORMAT_BGR24}, // bytes B, G, R
    {SurfaceFormat::Xrgb8888, SDL_PIXELFORMAT_RGB888},
    {SurfaceFormat::Argb8888, SDL_PIXELFORMAT_ARGB8888},
    {SurfaceFormat::Xrgb1555, SDL_PIXELFORMAT_RGB555},
    {SurfaceFormat::Argb1555, SDL_PIXELFORMAT_ARGB1555},
    {SurfaceFormat::Rgb565, SDL_PIXELFORMAT_RGB565},
    {SurfaceFormat::Argb2101010, SDL_PIXELFORMAT_ARGB2101010},
    {SurfaceFormat::Xrgb4444, SDL_PIXELFORMAT_RGB444},
    {SurfaceFormat::Argb4444, SDL_PIXELFORMAT_ARGB4444},
};

} // namespace

// Only these two image pixel formats have a matching layout; for any other, start refuses the back
// buffer.
SurfaceFormat surfaceFormatOfImage(const kelp::image::Image& image) {
    switch (image.pixelFormat()) {
    case kelp::image::PixelFormatBRGB:
        return SurfaceFormat::Rgb888;
    case kelp::image::PixelFormatBARGB:
        return SurfaceFormat::Argb8888;
    default:
        return SurfaceFormat::None;
    }
}

// Both lookups scan kFormats linearly; a code missing from the table gives SDL_PIXELFORMAT_UNKNOWN
// or None.
uint32_t sdlPixelFormatOf(SurfaceFormat format) {
    for (const FormatPair& p : kFormats) {
        if (p.surface == format) {
            return p.sdl;
        }
    }
    return SDL_PIXELFORMAT_UNKNOWN;
}

SurfaceFormat surfaceFormatOfSdl(uint32_t sdlFormat) {
    for (const FormatPair& p : kFormats) {
        if (p.sdl == sdlFormat) {
            return p.surface;
        }
    }
    return SurfaceFormat::None;
}

TexturePresenterSdl::TexturePresenterSdl(SDL_Renderer* renderer,
                                         std::shared_ptr<kelp::image::Image> backBuffer)
    : renderer_(renderer), backBuffer_(std::move(backBuffer)) {
    if (backBuffer_) {
        sourceFormat_ = surfaceFormatOfImage(*backBuffer_);
    }
}

TexturePresenterSdl::~TexturePresenterSdl() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
}

bool TexturePresenterSdl::start(SurfaceFormat textureFormat) {
    if (renderer_ == nullptr || !backBuffer_ || sourceFormat_ == SurfaceFormat::None ||
        backBuffer_->width <= 0 || backBuffer_->height <= 0 ||
        backBuffer_->pixelAddress(0, 0) == nullptr) {
        kelp::core::log(3, "The screen cannot present this back buffer.");
        return false;
    }
    // When no format is requested, the source's own layout is chosen if the renderer lists it, so
    // uploads need no conversion. Otherwise the first listed writable layout is chosen, and
    // failing that, the source layout.
    if (textureFormat == SurfaceFormat::None) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer_, &info) == 0) {
            for (uint32_t i = 0; i < info.num_texture_formats; ++i) {
                if (surfaceFormatOfSdl(info.texture_formats[i]) == sourceFormat_) {
                    textureFormat = sourceFormat_;
                    break;
                }
            }
            // The loop condition ends the search at the first listed format that
            // isDestinationFormat accepts.
            for (uint32_t i = 0;
                 textureFormat == SurfaceFormat::None && i < info.num_texture_formats; ++i) {
                const SurfaceFormat f = surfaceFormatOfSdl(info.texture_formats[i]);
                if (isDestinationFormat(f)) {
                    textureFormat = f;
                }
            }
        }
        if (textureFormat == SurfaceFormat::None) {
            textureFormat = sourceFormat_; // SDL converts on its own
        }
    }
    // A layout without an encoder, such as None or an unnamed code, is refused before any texture
    // is made.
    if (!isDestinationFormat(textureFormat)) {
        return false;
    }
    textureFormat_ = textureFormat;
    // The software renderer draws into a surface that keeps its pixels from one present to the
    // next, so unchanged parts need not be copied again; other renderers' targets are undefined
    // after a present.
    SDL_RendererInfo info{};
    keepsTarget_ =
        SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    return createTexture();
}

bool TexturePresenterSdl::createTexture() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    // Streaming access is what lets upload call SDL_LockTexture. The texture has the back buffer's
    // size, so rectangles map one to one.
    texture_ =
        SDL_CreateTexture(renderer_, sdlPixelFormatOf(textureFormat_), SDL_TEXTUREACCESS_STREAMING,
                          backBuffer_->width, backBuffer_->height);
    if (texture_ == nullptr) {
        kelp::core::log(3, "Failed to create the screen texture: %s", SDL_GetError());
        return false;
    }
    // A new texture holds nothing yet, so the next present uploads and copies the whole buffer.
    fullRedraw_ = true;
    copied_ = Rect{};
    return true;
}

void TexturePresenterSdl::updateRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!backBuffer_) {
        return;
    }
    // Clipped to the back buffer; a rectangle that ends up empty is dropped instead of queued.
    const Rect r = Rect::makeIntersection({x, y, width, height},
                                          {0, 0, backBuffer_->width, backBuffer_->height});
    if (!r.isEmpty()) {
        pending_.push_back(r);
    }
}

void TexturePresenterSdl::updateAll() {
    all_ = true;
}

void TexturePresenterSdl::dropTexture() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
}

void TexturePresenterSdl::contentsLost() {
    fullRedraw_ = true;
    copied_ = Rect{};
}

void TexturePresenterSdl::handleRenderEvent(const SDL_Event& event) {
    if (event.type == SDL_RENDER_TARGETS_RESET) {
        contentsLost();
    } else if (event.type == SDL_RENDER_DEVICE_RESET) {
        // After a device reset, the texture is recreated whenever start has chosen a format, even
        // after dropTexture.
        if (texture_ != nullptr || textureFormat_ != SurfaceFormat::None) {
            createTexture();
        }
        contentsLost();
    }
}

bool TexturePresenterSdl::upload(const Rect& r) {
    const SDL_Rect area{r.x, r.y, r.width, r.height};
    // src points at row r.y. The converter adds r.x itself, while the locked pointer already
    // addresses the area's corner, which is why the call passes destination (0, 0) and source row
    // 0.
    const uint8_t* src = backBuffer_->pixelAddress(0, r.y);
    const int32_t srcPitch = backBuffer_->pitch();
    // While failUploads_ is positive, each call uses one up and reports failure without touching
    // the texture.
    if (failUploads_ > 0) {
        --failUploads_;
        return false;
    }
    if (textureFormat_ == sourceFormat_) {
        if (SDL_UpdateTexture(texture_, &area, backBuffer_->pixelAddress(r.x, r.y), srcPitch) !=
            0) {
            return false;
        }
    } else {
        void* dst = nullptr;
        int dstPitch = 0;
        if (SDL_LockTexture(texture_, &area, &dst, &dstPitch) != 0) {
            return false;
        }
        convertSurfaceRect(static_cast<uint8_t*>(dst), dstPitch, textureFormat_, 0, 0, r.width,
                           r.height, src, srcPitch, sourceFormat_, r.x, 0);
        SDL_UnlockTexture(texture_);
    }
    // Counts the rows uploaded during the current present, which resets it to 0.
    lastUploadedRows_ += r.height;
    return true;
}

void TexturePresenterSdl::present(const Rect& presentRect) {
    lastUploadedRows_ = 0;
    lastPresentPartial_ = false;
    if (texture_ == nullptr) {
        return;
    }
    const Rect whole{0, 0, backBuffer_->width, backBuffer_->height};
    const bool full = all_ || fullRedraw_;
    // The uploaded areas: row bands of the pending rectangles (overlapping bands merged), each
    // as wide as the rectangles in it.
    std::vector<Rect>& bands = bands_;
    bands.clear();
    if (full) {
        bands.push_back(whole);
    } else {
        // For example, rows 0-9 at x 0-49 and rows 5-14 at x 100-119 overlap, so they merge into
        // one band covering rows 0-14, x 0-119. A rectangle that starts exactly where the last
        // band ends is merged too.
        std::sort(pending_.begin(), pending_.end(),
                  [](const Rect& a, const Rect& b) { return a.y < b.y; });
        for (const Rect& r : pending_) {
            if (!bands.empty() && r.y <= bands.back().y + bands.back().height) {
                Rect merged;
                Rect::makeUnion(merged, bands.back(), r);
                bands.back() = merged;
                continue;
            }
            bands.push_back(r);
        }
    }
    // A refused upload leaves stale rows in the texture: the next present uploads everything.
    bool failed = false;
    for (const Rect& band : bands) {
        failed |= !upload(band);
    }
    pending_.clear();
    // all_ carries a failure into the next present, which then takes the full path.
    all_ = failed;
    fullRedraw_ = false;

    int outputW = 0, outputH = 0;
    // Stored alongside the present rectangle so a later partial present can tell that the output
    // size has not changed.
    SDL_GetRendererOutputSize(renderer_, &outputW, &outputH);
    // Only the uploaded areas are copied where the target keeps the last frame: the software
    // renderer, the same unscaled present rectangle onto the same output, and the default
    // render target.
    const bool partial = !full && keepsTarget_ && presentRect == copied_ &&
                         presentRect.width == whole.width && presentRect.height == whole.height &&
                         outputW == copiedOutputW_ && outputH == copiedOutputH_ &&
                         SDL_GetRenderTarget(renderer_) == nullptr;
    if (partial) {
        for (const Rect& band : bands) {
            const SDL_Rect from{band.x, band.y, band.width, band.height};
            const SDL_Rect to{presentRect.x + band.x, presentRect.y + band.y, band.width,
                              band.height};
            // Each band is copied to the same offset inside the present rectangle. The partial
            // path requires an unscaled rectangle, so source and target sizes match.
            SDL_RenderCopy(renderer_, texture_, &from, &to);
        }
        lastPresentPartial_ = true;
        return;
    }
    // The full path clears to black first, so everything outside the present rectangle is black.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!presentRect.isEmpty()) {
        const SDL_Rect dst{presentRect.x, presentRect.y, presentRect.width, presentRect.height};
        // A scaled picture is filtered (nearest sampling doubles pixels unevenly, worst on text);
        // at its own size it is copied exactly.
        const bool scaled = presentRect.width != whole.width || presentRect.height != whole.height;
        SDL_SetTextureScaleMode(texture_, scaled ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    }
    // Recorded only on the full path. Partial presents leave these values as they were, which
    // stays accurate because a partial present requires the same rectangle and output size.
    copied_ = presentRect;
    copiedOutputW_ = outputW;
    copiedOutputH_ = outputH;
}

void TexturePresenterSdl::flip() {
    if (renderer_ != nullptr) {
        SDL_RenderPresent(renderer_);
    }
}

} // namespace kelp::screen2d
