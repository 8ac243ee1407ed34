/*
 * Three scenario commands over the resource read-check list, reached by number through the command
 * table: 48 counts used resources, 49 branches on them and 50 marks them. Each one reads tagged
 * arguments until kEndOfArguments. Tags it does not use are still evaluated so the reader stays in
 * step.
 */
#include "enginecore/resourcecmdexecutor.h"

#include "enginecore/resourcereadchecklist.h"

#include <optional>

namespace nov {

const CodeCmdEntry<ResourceCmdExecutor> ResourceCmdExecutor::kCommandTable[] = {
    {48, false, &ResourceCmdExecutor::cmdCountUsed},
    {49, false, &ResourceCmdExecutor::cmdBranchOnUsed},
    {50, false, &ResourceCmdExecutor::cmdMarkUsed},
    {0, false, nullptr},
};

ResourceCmdExecutor::ResourceCmdExecutor(std::shared_ptr<VariableManager> variables,
                                         std::shared_ptr<ResourceReadCheckList> readCheck)
    : variables_(std::move(variables)), readCheck_(std::move(readCheck)) {}

void ResourceCmdExecutor::cmdCountUsed() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> target;
    std::int32_t count = 0;
    // Tag 0 names the variable to receive the count, and the last tag 0 wins. Tags 1 to 3 are
    // indices, each adding one when marked: indices 2, 5 and 9 with 2 and 9 marked give 2.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            target.emplace(code.readReference());
        } else if (tag >= 1 && tag <= 3) {
            if (readCheck_->isRead(code.evaluateInt())) {
                ++count;
            }
        } else {
            code.evaluateVoid();
        }
    }
    // Without a tag 0 the count is computed but stored nowhere.
    if (target) {
        target->setInt(count);
    }
}

void ResourceCmdExecutor::cmdBranchOnUsed() {
    CodeReader& code = reader();
    std::optional<std::int32_t> allUsedTarget;
    std::optional<std::int32_t> otherTarget;
    // Starting true means that with no index arguments the all-used target is taken.
    bool allUsed = true;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            allUsedTarget = code.evaluateInt();
        } else if (tag == 1) {
            otherTarget = code.evaluateInt();
        } else if (tag >= 2 && tag <= 4) {
            if (!readCheck_->isRead(code.evaluateInt())) {
                allUsed = false;
            }
        } else {
            code.evaluateVoid();
        }
    }
    // Indices 1 and 4 with 4 unmarked select otherTarget. When the selected target was never
    // given, the position is left as the reader has it.
    const std::optional<std::int32_t>& target = allUsed ? allUsedTarget : otherTarget;
    if (target) {
        code.setPosition(*target);
    }
}

void ResourceCmdExecutor::cmdMarkUsed() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        // Tags 0 to 2 each mark one index. Negative values are skipped here, and indices past the
        // table are ignored by mark.
        if (tag <= 2) {
            std::int32_t index = code.evaluateInt();
            if (index >= 0) {
                readCheck_->mark(static_cast<std::size_t>(index));
            }
        } else if (tag == 3) {
            // Tag 3 marks every resource, and only when its value is true.
            if (code.evaluateBool()) {
                readCheck_->markAll();
            }
        } else {
            code.evaluateVoid();
        }
    }
}

} // namespace nov
