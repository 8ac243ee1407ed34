#pragma once

#include "enginecore/codecmdexecutor.h"

#include <memory>

namespace nov {

class UserSettingManager;

// Command 184: reads one user setting into scenario variables. Tags: 0 the setting's name
// (text), 1 a variable receiving whether the setting exists, 2 a variable receiving its integer
// value, 3 the value written for 2 when the setting is missing or holds text (0 without).
// Nothing is written when the name is empty; a variable that cannot take the value is left.
class UserSettingCmdExecutor : public NoBlockCodeCmdExecutorImpl<UserSettingCmdExecutor> {
public:
    static const CodeCmdEntry<UserSettingCmdExecutor> kCommandTable[];

    explicit UserSettingCmdExecutor(std::shared_ptr<UserSettingManager> settings)
        : settings_(std::move(settings)) {}

private:
    void cmdGetSetting();

    std::shared_ptr<UserSettingManager> settings_;
};

} // namespace nov
