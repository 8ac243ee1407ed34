#pragma once

#include "enginecore/codecmdexecutor.h"

#include <memory>

namespace nov {

class LayerManager;

// The image layer commands: 384 creates an image layer, 385 changes one, 387 maps a point
// through a layer's matrices, 388 to 397 manage the filters of any image-based layer. Every
// command ends at once.
class ImageLayerCmdExecutor : public NoBlockCodeCmdExecutorImpl<ImageLayerCmdExecutor> {
public:
    static const CodeCmdEntry<ImageLayerCmdExecutor> kCommandTable[];
    // List arguments keep at most this many entries; the rest are evaluated and dropped.
    static constexpr std::size_t kMaxListEntries = 50;

    explicit ImageLayerCmdExecutor(std::shared_ptr<LayerManager> layers);

    // Notes the command id (the typed filter commands share one handler), then runs the table.
    void execute(std::int32_t id, CodeReader& reader, Decoder& decoder) override;

private:
    void cmdCreate();
    void cmdModify();
    void cmdMapPoint();
    void cmdAddFilter();
    void cmdRemoveFilters();
    void cmdSetFilterParams();
    void cmdTypedFilter();

    std::shared_ptr<LayerManager> layers_;
    std::int32_t currentId_ = 0;
};

} // namespace nov
