#pragma once

#include "enginecore/codecmdexecutor.h"
#include "scenario/contextholder.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace nov {

class UserCmd;
class UserCmdManager;

// The scenario's access to the user commands: 176 runs a command by name, 177 enables or
// disables one. The scenario holds at most one disable count per name; the names it disabled
// form its disabled set, which goes into the game's save data.
//
// Record (no tag, little-endian): u32 count, then per name in byte order u32 length and the
// name's bytes.
class UserCmdCmdExecutor : public NoBlockCodeCmdExecutorImpl<UserCmdCmdExecutor>,
                           public ContextHolder {
public:
    static const CodeCmdEntry<UserCmdCmdExecutor> kCommandTable[];
    static constexpr std::uint32_t kMaxNames = 10000;
    static constexpr std::uint32_t kMaxNameBytes = 256;

    explicit UserCmdCmdExecutor(std::shared_ptr<UserCmdManager> commands);
    ~UserCmdCmdExecutor() override;
    UserCmdCmdExecutor(const UserCmdCmdExecutor&) = delete;
    UserCmdCmdExecutor& operator=(const UserCmdCmdExecutor&) = delete;

    // Enabling removes a name of the disabled set (enabling its command once); disabling adds
    // one (disabling its command once, when there is one). False for an empty name, enabling a
    // name not in the set and disabling a name already in it.
    bool setEnabledByName(std::string_view name, bool enabled);
    bool isDisabledByScenario(std::string_view name) const;
    std::size_t disabledCount() const { return disabled_.size(); }

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    void runUserCmd();
    void setUserCmdEnabled();

    std::shared_ptr<UserCmdManager> commands_;
    std::map<std::string, std::shared_ptr<UserCmd>, std::less<>> disabled_;
};

} // namespace nov
