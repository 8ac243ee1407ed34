// Reads arbitrary bytes as a frame that another process sent on the instance channel and carries
// the payload out against user commands that record their runs: no payload may crash the
// running instance, run a command other than the one it names, or get past the size cap.
#include "platform/frame/instancechannel.h"

#include "enginecore/usercmd.h"
#include "services/instance/appexternalcommandreceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class CountingCmd : public nov::UserCmd {
public:
    using UserCmd::UserCmd;
    void run() override {
        ++runs;
        finish(true);
    }
    int runs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The frame reader sees the bytes as they arrive on a socket.
    int fds[2];
    if (size > 60000 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return 0;
    }
    std::string payload;
    const ssize_t written = ::send(fds[0], data, size, MSG_NOSIGNAL);
    ::shutdown(fds[0], SHUT_WR);
    const kelp::core::InstanceFrameResult result =
        kelp::core::readInstanceFrame(fds[1], payload, 0);
    ::close(fds[0]);
    ::close(fds[1]);
    if (written != static_cast<ssize_t>(size)) {
        return 0;
    }
    if (result != kelp::core::InstanceFrameResult::Complete) {
        if (!payload.empty()) {
            std::abort();
        }
        return 0;
    }
    if (payload.size() > kelp::core::kMaxInstancePayload || payload.size() + 4 > size) {
        std::abort();
    }

    auto commands = std::make_shared<nov::UserCmdManager>();
    auto reload = std::make_shared<CountingCmd>("ReloadQel");
    auto quickLoad = std::make_shared<CountingCmd>("QuickLoad");
    commands->addCmd(reload);
    commands->addCmd(quickLoad);
    nov::AppExternalCommandReceiver receiver({}, commands);
    receiver.executeCommand(payload);

    const auto fields = nov::AppExternalCommandReceiver::splitPayload(payload);
    const bool wantReload =
        fields.size() >= 2 && fields[0] == "UserCmdExec" && fields[1] == "ReloadQel";
    const bool wantQuickLoad =
        fields.size() >= 2 &&
        (fields[0] == "QuickLoad" || (fields[0] == "UserCmdExec" && fields[1] == "QuickLoad"));
    if (reload->runs != (wantReload ? 1 : 0) || quickLoad->runs != (wantQuickLoad ? 1 : 0)) {
        std::abort();
    }
    return 0;
}
