#pragma once

#include "enginecore/codecmdexecutor.h"

#include <memory>

namespace nov {

class ResourceReadCheckList;
class VariableManager;

// The commands on the used resources: 48 counts used resources, 49 branches on whether all
// given resources were used, 50 marks resources as used.
class ResourceCmdExecutor : public NoBlockCodeCmdExecutorImpl<ResourceCmdExecutor> {
public:
    static const CodeCmdEntry<ResourceCmdExecutor> kCommandTable[];

    ResourceCmdExecutor(std::shared_ptr<VariableManager> variables,
                        std::shared_ptr<ResourceReadCheckList> readCheck);

private:
    void cmdCountUsed();
    void cmdBranchOnUsed();
    void cmdMarkUsed();

    std::shared_ptr<VariableManager> variables_;
    std::shared_ptr<ResourceReadCheckList> readCheck_;
};

} // namespace nov
