#pragma once

#include "enginecore/codecmdexecutor.h"
#include "layers/rectlayerbase.h"

#include <cstdint>
#include <memory>

namespace nov {

class LayerManager;

// A rectangle filled with one colour, drawn with the layer's opacity and blend mode (type
// "ColorLayer", record "ClrL"). Its own attributes: WIDTH 24, HEIGHT 25, RED 26, GREEN 27 and
// BLUE 28. Colour and opacity read back as they were given; drawing limits them to 0..255.
class ColorLayer : public RectLayerBase {
public:
    static constexpr std::int32_t kRed = 26;
    static constexpr std::int32_t kGreen = 27;
    static constexpr std::int32_t kBlue = 28;
    static constexpr std::int32_t kAttributeCount = 29;

    ColorLayer();

    const char* getTypeName() const override { return "ColorLayer"; }
    void save(kelp::io::OutputStream& out) override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;

    double getAttribute(std::int32_t id) override;
    void applyAttributes() override;

    // Reads a "ClrL" record: false for a foreign tag or version.
    bool load(kelp::io::InputStream& in);

    std::int32_t red() const { return red_; }
    std::int32_t green() const { return green_; }
    std::int32_t blue() const { return blue_; }

    void paintSelf(kelp::screen2d::Canvas& canvas) override;

private:
    std::int32_t red_ = 0;
    std::int32_t green_ = 0;
    std::int32_t blue_ = 0;
};

class ColorLayerType : public ManagedLayerType {
public:
    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return "ColorLayer"; }
};

// Commands 400 (create) and 401 (modify) of colour layers.
class ColorLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<ColorLayerCmdExecutor> {
public:
    static const CodeCmdEntry<ColorLayerCmdExecutor> kCommandTable[];

    explicit ColorLayerCmdExecutor(LayerManager* layers) : layers_(layers) {}

    void cmdCreate();
    void cmdModify();

private:
    LayerManager* layers_;
};

} // namespace nov
