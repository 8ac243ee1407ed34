// Loads arbitrary bytes as the save record of one of the player's command holders: the first
// byte picks the holder (the scenario's disabled commands, auto click, frame hiding, execution
// speed), the rest is the record. What loads is saved again, and that record must load back.
#include "enginecore/bitset.h"
#include "enginecore/execspeed.h"
#include "enginecore/pausestate.h"
#include "enginecore/usercmd.h"
#include "fixtures/usercmdrecordseeds.h"
#include "platform/frame/messagepump.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/logsink.h"
#include "services/autoclick.h"
#include "services/framehider.h"
#include "services/usercmdcmdexecutor.h"
#include "holderrecords.h"
#include "silence.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class IdleCmd : public nov::UserCmd {
public:
    explicit IdleCmd(std::string name) : UserCmd(std::move(name)) {}
    void run() override { finish(true); }
};

struct Holders {
    Holders() {
        commands->addCmd(std::make_shared<IdleCmd>("Exit"));
        commands->addCmd(hideFrames);
    }
    nov::ContextHolder& pick(std::uint8_t selector) {
        switch (selector % 4) {
        case quaven::fixtures::kScenarioDisabledSet:
            return disabled;
        case quaven::fixtures::kAutoClickRecord:
            return autoClick;
        case quaven::fixtures::kFrameHiderRecord:
            return frames;
        default:
            return speed;
        }
    }
    std::shared_ptr<nov::UserCmdManager> commands = std::make_shared<nov::UserCmdManager>();
    std::shared_ptr<IdleCmd> hideFrames = std::make_shared<IdleCmd>("HideFrames");
    nov::UserCmdCmdExecutor disabled{commands};
    nov::AutoClickManager autoClick{nullptr};
    nov::NovFrameHider hider;
    nov::FrameHiderCmdExecutor frames{hider, hideFrames, nullptr, nullptr};
    nov::ExecSpeed speed{std::make_shared<nov::BitSet>(16)};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::silenceMessages();
    if (size == 0) {
        return 0;
    }
    static Holders* holders = new Holders();
    nov::ContextHolder& holder = holders->pick(data[0]);
    if (quaven::fuzz::loadHolderRecord(holder, data + 1, size - 1)) {
        quaven::fuzz::saveAndLoadBack(holder);
    }
    // The notifications the loads posted.
    kelp::core::MessagePump::instance().deliverAll();
    // A scenario count never goes below 0 and the hider's count follows the record.
    if (holders->hideFrames->getDisableCount() < 0 || holders->hider.hideCount() < 0) {
        std::abort();
    }
    return 0;
}
