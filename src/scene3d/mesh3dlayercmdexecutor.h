#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <memory>

namespace nov {

class LayerManager;

// The mesh layer commands, each ending at once: 404 creates a mesh layer, 405 changes one.
// Tag 0 is the layer id, tag 1 the parent layer id (404: -3 when not given; 405: the layer
// moves under it only when given), tags 16 to 88 the attributes 0 to 72 as reals.
class Mesh3DLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<Mesh3DLayerCmdExecutor> {
public:
    static const CodeCmdEntry<Mesh3DLayerCmdExecutor> kCommandTable[];
    static constexpr std::int32_t kDefaultParent = -3;

    explicit Mesh3DLayerCmdExecutor(std::shared_ptr<LayerManager> layers);

    void onCreate();
    void onChange();

private:
    std::shared_ptr<LayerManager> layers_;
};

} // namespace nov
