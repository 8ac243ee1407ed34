#pragma once

#include "enginecore/codecmdexecutor.h"
#include "layers/imagelayerbase.h"
#include "platform/frame/timertask.h"
#include "screen/componentcompositor.h"

#include <cstdint>
#include <memory>

namespace nov {

class Camera3DManager;
class LayerManager;

// A group of layers (type "CompositeLayer", record "ComL"): the layers whose parent it is are
// not painted one by one but rendered together into one cached image, which the layer shows
// like an image layer, with its transform, opacity, blend mode and filters. Changes of the
// children are collected and recomposed once, in the next main-loop turn.
class CompositeLayer : public ImageLayerBase {
public:
    CompositeLayer(const QelReader* reader, Camera3DManager* cameras);
    ~CompositeLayer() override;

    const char* getTypeName() const override { return "CompositeLayer"; }
    void save(kelp::io::OutputStream& out) override;
    // Reads a "ComL" record; a foreign tag or version, a short record or an unreadable filter
    // sequence raises kelp::io::IOFormatException.
    void load(kelp::io::InputStream& in);

    void childInvalidated(const Rect& rect, Component* child) override;
    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    kelp::imagecompo::MappedPoint mapToChildSpace(kelp::imagecompo::Point point) const override;
    kelp::imagecompo::MappedPoint mapFromChildSpace(kelp::imagecompo::Point point) const override;

    // Takes the composed image (the same object again still counts as changed) and applies.
    void setComposedImage(std::shared_ptr<kelp::image::Image> image);
    // Recomposes now (what the scheduled task does).
    void recompose();

    bool isRecomposeScheduled() const { return task_.isScheduled(); }
    std::int32_t recomposeCount() const { return recomposeCount_; }
    const kelp::imagecompo::ComponentCompositor& compositor() const { return compositor_; }

private:
    class RecomposeTask : public kelp::core::TimerTask {
    public:
        explicit RecomposeTask(CompositeLayer& owner) : owner_(owner) {}
        void run() override { owner_.recompose(); }

    private:
        CompositeLayer& owner_;
    };

    kelp::imagecompo::ComponentCompositor compositor_;
    RecomposeTask task_{*this};
    std::int32_t recomposeCount_ = 0;
};

class CompositeLayerType : public ManagedLayerType {
public:
    CompositeLayerType(const QelReader* reader, Camera3DManager* cameras)
        : reader_(reader), cameras_(cameras) {}

    std::shared_ptr<ManagedLayer> createLayer() override;
    std::shared_ptr<ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override;
    const char* getTypeName() const override { return "CompositeLayer"; }

private:
    const QelReader* reader_;
    Camera3DManager* cameras_;
};

// Commands 304 (create) and 305 (modify) of composite layers.
class CompositeLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<CompositeLayerCmdExecutor> {
public:
    static const CodeCmdEntry<CompositeLayerCmdExecutor> kCommandTable[];

    explicit CompositeLayerCmdExecutor(LayerManager* layers) : layers_(layers) {}

    void cmdCreate();
    void cmdModify();

private:
    LayerManager* layers_;
};

} // namespace nov
