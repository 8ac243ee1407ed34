#pragma once

#include "enginecore/codecmdexecutor.h"

#include <memory>

namespace nov {

class LayerManager;

// The layer manager commands, for layers of any kind: 368 creates a layer of a registered
// type, 369 erases layers, 370 attaches and sets attributes, 371 reads attributes into
// variables, 372 sets or clears the keyboard focus. Every command ends at once.
class LayerManagerCmdExecutor : public NoBlockCodeCmdExecutorImpl<LayerManagerCmdExecutor> {
public:
    static const CodeCmdEntry<LayerManagerCmdExecutor> kCommandTable[];

    explicit LayerManagerCmdExecutor(std::shared_ptr<LayerManager> layers);

private:
    void cmdCreate();
    void cmdErase();
    void cmdSetAttributes();
    void cmdGetAttributes();
    void cmdFocus();

    std::shared_ptr<LayerManager> layers_;
};

} // namespace nov
