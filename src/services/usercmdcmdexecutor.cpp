/*
 * Carries out two scenario commands on user commands and keeps track of what the scenario has
 * disabled. Code 176 runs a user command by name. Code 177 turns one on or off through
 * setEnabledByName, which records each disabled name, with the command found for it, in disabled_.
 * save writes the names and load replays them as disables. reset, which the destructor also runs,
 * re-enables everything recorded and empties the record.
 */
#include "services/usercmdcmdexecutor.h"

#include "enginecore/usercmd.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <optional>

namespace nov {

// The table ends with an entry of code 0 and a null handler.
const CodeCmdEntry<UserCmdCmdExecutor> UserCmdCmdExecutor::kCommandTable[] = {
    {176, false, &UserCmdCmdExecutor::runUserCmd},
    {177, false, &UserCmdCmdExecutor::setUserCmdEnabled},
    {0, false, nullptr},
};

UserCmdCmdExecutor::UserCmdCmdExecutor(std::shared_ptr<UserCmdManager> commands)
    : commands_(std::move(commands)) {}

UserCmdCmdExecutor::~UserCmdCmdExecutor() {
    reset();
}

void UserCmdCmdExecutor::runUserCmd() {
    CodeReader& code = reader();
    std::string name;
    // Arguments are read as tagged values up to the end marker. Unknown tags are evaluated and
    // discarded so the reader moves past them.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            name = code.readNativeString();
        } else {
            code.evaluateVoid();
        }
    }
    // If tag 0 appears more than once, the last name wins. An empty name or a missing manager runs
    // nothing.
    if (!name.empty() && commands_) {
        commands_->runCmd(name);
    }
}

void UserCmdCmdExecutor::setUserCmdEnabled() {
    CodeReader& code = reader();
    std::string name;
    std::optional<bool> enabled;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            name = code.readNativeString();
        } else if (tag == 1) {
            enabled = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    // The command is ignored without both a name and an enabled value.
    if (!name.empty() && enabled) {
        setEnabledByName(name, *enabled);
    }
}

bool UserCmdCmdExecutor::setEnabledByName(std::string_view name, bool enabled) {
    if (name.empty()) {
        return false;
    }
    auto it = disabled_.find(name);
    // Enabling a name that is not recorded returns false.
    if (enabled) {
        if (it == disabled_.end()) {
            return false;
        }
        std::shared_ptr<UserCmd> command = std::move(it->second);
        disabled_.erase(it);
        if (command) {
            command->enable();
        }
        return true;
    }
    // Disabling twice returns false, so each name is recorded and saved once.
    if (it != disabled_.end()) {
        return false;
    }
    // A name with no command found is still recorded with a null pointer, so it counts as disabled
    // and is saved.
    std::shared_ptr<UserCmd> command = commands_ ? commands_->findCmd(name) : nullptr;
    if (command) {
        command->disable();
    }
    disabled_.emplace(std::string(name), std::move(command));
    return true;
}

bool UserCmdCmdExecutor::isDisabledByScenario(std::string_view name) const {
    return disabled_.find(name) != disabled_.end();
}

bool UserCmdCmdExecutor::reset() {
    // A moved-from map is left in a valid but unspecified state, so it is cleared explicitly;
    // disabled_ is empty while enable runs.
    auto entries = std::move(disabled_);
    disabled_.clear();
    for (auto& [name, command] : entries) {
        if (command) {
            command->enable();
        }
    }
    return true;
}

void UserCmdCmdExecutor::save(kelp::io::OutputStream& out) {
    // The format is a u32 count followed by each name as a sized string, in the map's iteration
    // order.
    writeU32(out, static_cast<std::uint32_t>(disabled_.size()));
    for (const auto& entry : disabled_) {
        writeSizedString(out, entry.first);
    }
}

bool UserCmdCmdExecutor::load(kelp::io::InputStream& in) {
    const std::uint32_t count = kelp::io::readU32(in);
    // A count over kMaxNames is refused before any name is read. A duplicate name makes load fail,
    // and names read before it stay disabled.
    if (count > kMaxNames) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = kelp::io::readSizedString(in, kMaxNameBytes);
        if (!setEnabledByName(name, false)) {
            return false;
        }
    }
    return true;
}

} // namespace nov
