/*
 * Implements command 184: reads the tagged arguments into a name, two optional variable references
 * and a fallback, looks the name up once and writes each requested result.
 */
#include "services/usersettingcmdexecutor.h"

#include "scenario/vm/vmexception.h"
#include "services/usersettingmanager.h"

#include <optional>

namespace nov {

const CodeCmdEntry<UserSettingCmdExecutor> UserSettingCmdExecutor::kCommandTable[] = {
    {184, false, &UserSettingCmdExecutor::cmdGetSetting},
    {0, false, nullptr},
};

void UserSettingCmdExecutor::cmdGetSetting() {
    CodeReader& code = reader();
    std::string name;
    std::optional<drovm::ElementRef> exists;
    std::optional<drovm::ElementRef> value;
    std::int32_t fallback = 0;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            name = code.readNativeString();
            break;
        case 1:
            exists.emplace(code.readReference());
            break;
        case 2:
            value.emplace(code.readReference());
            break;
        case 3:
            fallback = code.evaluateInt();
            break;
        default:
            code.evaluateVoid();
            break;
        }
    }
    if (name.empty()) {
        return;
    }
    // A missing manager is treated like an unknown name.
    const std::shared_ptr<SettingItem> item = settings_ ? settings_->findItem(name) : nullptr;
    if (exists) {
        try {
            exists->setBool(item != nullptr);
        } catch (const drovm::VMException&) {
        }
    }
    if (value) {
        // A text setting reports true for tag 1 yet gives the fallback for tag 2. Each write
        // swallows its VMException, so one variable failing does not stop the other.
        const std::int32_t result =
            item && isIntegerSettingType(item->getType()) ? item->getValue() : fallback;
        try {
            value->setInt(result);
        } catch (const drovm::VMException&) {
        }
    }
}

} // namespace nov
