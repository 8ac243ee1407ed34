#pragma once

#include "imagemodel/image.h"
#include "imagemodel/rect.h"
#include "screen/surfaceformat.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kelp::screen2d {

// The layout a converter reads from an image: a 24-bit image as Rgb888, a 32-bit image with
// alpha as Argb8888, anything else as None (no conversion).
SurfaceFormat surfaceFormatOfImage(const kelp::image::Image& image);
// SDL pixel format of a layout and back; 0 / None for layouts SDL does not name alike.
uint32_t sdlPixelFormatOf(SurfaceFormat format);
SurfaceFormat surfaceFormatOfSdl(uint32_t sdlFormat);

// Presents a 24-bit back buffer through an SDL renderer: the rectangles announced since the last
// present are uploaded into a streaming texture of the back buffer's size (row bands of them,
// as wide as the rectangles in each), the target is cleared black (the bands) and the texture is
// copied, scaled by the renderer (with linear filtering when the sizes differ, exactly when they
// do not), into the present rectangle. Where the target keeps the last
// frame (the software renderer, the same unscaled present rectangle on the same output) only
// the uploaded areas are copied, without the clear. When the renderer cannot take the back buffer's
// layout the rows are converted into one it can take. A render-target or device reset loses the
// texture's contents: the next present uploads everything.
class TexturePresenterSdl {
public:
    // The renderer is not owned and must outlive the presenter.
    TexturePresenterSdl(SDL_Renderer* renderer, std::shared_ptr<kelp::image::Image> backBuffer);
    ~TexturePresenterSdl();
    TexturePresenterSdl(const TexturePresenterSdl&) = delete;
    TexturePresenterSdl& operator=(const TexturePresenterSdl&) = delete;

    // Creates the texture. textureFormat None picks the back buffer's own layout when the
    // renderer lists it, else the first listed layout the converters can write. False (with the
    // reason logged) when no texture can be made.
    bool start(SurfaceFormat textureFormat = SurfaceFormat::None);

    void updateRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void updateAll();
    // Uploads what changed, clears the target and copies the back buffer to presentRect.
    void present(const Rect& presentRect);
    // Shows the presented frame.
    void flip();

    // Render events: target and device resets ask for a full present (a device reset also
    // makes the texture anew). Other events are ignored.
    void handleRenderEvent(const SDL_Event& event);
    // Marks the texture's contents lost, as a reset does.
    void contentsLost();
    // Destroys the texture as a device reset does when no new one can be made.
    void dropTexture();
    // Only while there is a texture to present into: a lost one must not make the presenter
    // ask for frames it cannot show.
    bool needsFullRedraw() const { return fullRedraw_ && texture_ != nullptr; }
    // The texture was lost (a device reset) and could not be made anew.
    bool textureLost() const {
        return textureFormat_ != SurfaceFormat::None && texture_ == nullptr;
    }
    SurfaceFormat textureFormat() const { return textureFormat_; }

    // The next count uploads fail as a refused texture lock or update does.
    void failUploadsForTesting(int count) { failUploads_ = count; }

    // Rows uploaded by the last present (for tests and statistics).
    int64_t lastUploadedRows() const { return lastUploadedRows_; }
    // Whether the last present copied only the uploaded areas.
    bool lastPresentPartial() const { return lastPresentPartial_; }

private:
    bool createTexture();
    bool upload(const Rect& r);

    SDL_Renderer* renderer_;
    std::shared_ptr<kelp::image::Image> backBuffer_;
    SDL_Texture* texture_ = nullptr;
    SurfaceFormat sourceFormat_ = SurfaceFormat::None;
    SurfaceFormat textureFormat_ = SurfaceFormat::None;
    std::vector<Rect> pending_;
    bool all_ = true;
    bool fullRedraw_ = true;
    int64_t lastUploadedRows_ = 0;
    bool keepsTarget_ = false;
    Rect copied_; // the present rectangle of the last whole copy (empty: none)
    int copiedOutputW_ = 0, copiedOutputH_ = 0;
    std::vector<Rect> bands_;
    bool lastPresentPartial_ = false;
    int failUploads_ = 0;
};

} // namespace kelp::screen2d
