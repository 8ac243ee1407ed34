#pragma once

#include "enginecore/codecmdexecutor.h"
#include "layers/rectlayerbase.h"

#include <cstdint>
#include <memory>

namespace nov {

class LayerManager;

// A rectangle that rewrites, in place, what the layers beneath it painted (type
// "AdjustmentLayer", record "AdjL"). MODE chooses the rewrite: 0 none, 1 colorize, 2 hue,
// saturation and lightness shift, 3 noise, 4 tone.
class AdjustmentLayer : public RectLayerBase {
public:
    enum Attribute : std::int32_t {
        kMode = 26,
        kHue = 27,
        kSaturation = 28,
        kLightness = 29,
        kPhase = 30,
        kColorB = 31,
        kColorG = 32,
        kColorR = 33,
        kColorA = 34,
        kNoiseB = 35,
        kNoiseG = 36,
        kNoiseR = 37,
        kNoiseA = 38,
        kAttributeCount = 39,
    };

    AdjustmentLayer();

    const char* getTypeName() const override { return "AdjustmentLayer"; }
    void save(kelp::io::OutputStream& out) override;
    const LayerAttributeInfo* getAttributeInfo(std::int32_t id) const override;

    double getAttribute(std::int32_t id) override;
    void applyAttributes() override;
    void paintSelf(kelp::screen2d::Canvas& canvas) override;

    // Reads an "AdjL" record: false for a foreign tag or version.
    bool load(kelp::io::InputStream& in);

    // The stored value of ids 26-38.
    std::int32_t parameter(std::int32_t id) const { return params_[id - kMode]; }

private:
    // MODE .. NOISE_A in id order.
    std::int32_t params_[kAttributeCount - kMode] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 7};
};

class AdjustmentLayerType : public ManagedLayerType {
public:
    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return "AdjustmentLayer"; }
};

// Commands 480 (create) and 481 (modify) of adjustment layers.
class AdjustmentLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<AdjustmentLayerCmdExecutor> {
public:
    static const CodeCmdEntry<AdjustmentLayerCmdExecutor> kCommandTable[];

    explicit AdjustmentLayerCmdExecutor(LayerManager* layers) : layers_(layers) {}

    void cmdCreate();
    void cmdModify();

private:
    LayerManager* layers_;
};

} // namespace nov
