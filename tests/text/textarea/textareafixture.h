#pragma once

#include "platform/frame/messagepump.h"
#include "platform/frame/timertask.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/memoryinputstream.h"
#include "platform/text/acpoverride.h"
#include "support/fakeclock.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/textarea.h"
#include "text/textarea/textservices.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quaven::test {

// Records the reveal-end events a text area posts.
class RevealRecorder : public nov::textarealayer::TextAreaLayerListener {
public:
    void revealEnded(const nov::textarealayer::TextAreaLayerEvent& event) override {
        events.push_back(event);
    }
    std::vector<nov::textarealayer::TextAreaLayerEvent> events;
};

// A text area on a system code page (932 unless given) with its own history, speed and font map,
// under a fake clock that the test moves by hand.
struct TextAreaWorld {
    explicit TextAreaWorld(int codePage = 932) : acp{codePage} {
        services.speed = std::make_shared<nov::UserMessageSpeed>();
        services.history = std::make_shared<nov::MessageHistoryBuffer>();
        services.fontMap = std::make_shared<nov::VirtualFontNameTable>();
        area = std::make_unique<nov::textarealayer::TextArea>(services);
        area->addListener(&recorder);
    }
    ~TextAreaWorld() {
        area.reset();
        kelp::core::MessagePump::instance().deliverAll();
    }

    // Moves the clock on and runs what became due, then delivers the queued messages.
    void advanceMs(std::uint64_t ms) {
        for (std::uint64_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        }
        kelp::core::MessagePump::instance().deliverAll();
    }

    std::string saveBody() const {
        kelp::io::ByteArrayOutputStream out;
        area->writeBody(out);
        return std::string(out.view());
    }
    bool loadBody(nov::textarealayer::TextArea& target, const std::string& body,
                  bool keepRanges = false) {
        kelp::io::MemoryInputStream in(body.data(), body.size());
        return target.readBody(in, keepRanges);
    }

    std::vector<bool> visibility() const {
        std::vector<bool> out;
        for (const auto& item : area->items()) {
            out.push_back(item->visible);
        }
        return out;
    }

    FakeClock clock;
    kelp::ScopedAcpForTesting acp{932};
    nov::textarealayer::TextAreaServices services;
    RevealRecorder recorder;
    std::unique_ptr<nov::textarealayer::TextArea> area;
};

} // namespace quaven::test
