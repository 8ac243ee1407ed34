#pragma once

#include "services/contextmanager.h"
#include "services/playercmds.h"

#include <memory>

namespace nov {

// The steps of "ReloadQel" over the save-data manager: the snapshot kept is the manager's
// current one (taken at the last save point, load, reset or start-up).
class ContextManagerReload : public ReloadSaveData {
public:
    explicit ContextManagerReload(std::shared_ptr<ContextManager> manager)
        : manager_(std::move(manager)) {}

    bool saveSystemContext() override { return manager_->saveSystemContext(); }
    bool keepCurrentSnapshot() override {
        kept_ = manager_->currentSnapshot();
        return kept_ != nullptr;
    }
    bool resetGame(bool clearHistory) override { return manager_->reset(clearHistory); }
    bool loadSystemContext() override { return manager_->loadSystemContext(); }
    bool restoreKeptSnapshot() override { return kept_ && manager_->restoreSnapshot(kept_); }
    bool rewind() override { return manager_->rewind(); }

private:
    std::shared_ptr<ContextManager> manager_;
    ContextManager::Snapshot kept_;
};

} // namespace nov
