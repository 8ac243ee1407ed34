// Loads arbitrary bytes as the save record of one of the engine's saved-state holders: the
// first byte picks the holder (game variables, system variables, decoder, code reader, read
// messages, execution speed, random generator, read-check list), the rest is the record. What
// loads is saved again, and that record must load back.
#include "everysafepoint.h"
#include "fixtures/enginefuzzseeds.h"
#include "fixtures/scratchdir.h"
#include "leaks.h"
#include "platform/text/acpoverride.h"
#include "platform/text/logsink.h"
#include "platform/frame/timertask.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "scenario/vm/vmexception.h"
#include "holderrecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The engine every input loads into. It is never destroyed: the virtual machine releases
// objects through a per-thread list that is gone by the time static objects are destroyed.
quaven::fixtures::EngineFuzzWorld& world() {
    static const quaven::fixtures::ScratchDir folder("fuzz-saverecord");
    static quaven::fixtures::EngineFuzzWorld& made = [&]() -> quaven::fixtures::EngineFuzzWorld& {
        kelp::ScopedAcpForTesting acp(932);
        auto w = quaven::fixtures::EngineFuzzWorld::make(quaven::fixtures::saveRecordCode(),
                                                         folder.str());
        if (!w) {
            std::abort();
        }
        return *w.release();
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quaven::fuzz::passAtEverySafePoint();
    static const bool silenced = [] {
        kelp::core::setMessageBoxSink([](const std::string&) {});
        kelp::core::setDebugStringSink([](const std::string&) {});
        return true;
    }();
    (void)silenced;
    if (size == 0) {
        return 0;
    }
    kelp::ScopedAcpForTesting acp(932);
    nov::ContextHolder& holder = world().holder(data[0]);
    try {
        if (quaven::fuzz::loadHolderRecord(holder, data + 1, size - 1)) {
            kelp::io::ByteArrayOutputStream out;
            bool saved = true;
            try {
                holder.save(out);
            } catch (const kelp::io::IOException&) {
                saved = false; // a state that cannot be saved (a command that cannot restart)
            }
            if (saved && !quaven::fuzz::loadHolderRecord(holder, out.data(), out.size())) {
                std::abort();
            }
        }
    } catch (const drovm::VMException&) {
        std::abort();
    }
    holder.reset();
    kelp::core::GlobalTimerTaskManager::instance().resetForTesting();
    return 0;
}
