#pragma once

#include "platform/frame/eventmessage.h"
#include "platform/frame/messagepump.h"

#include <cstdint>
#include <vector>

namespace uitest {

// One event heard by a Recorder: kind 'c' change, 'a' action.
struct Heard {
    char kind = 0;
    void* source = nullptr;
    int32_t what = 0; // change: what; action: the first command word
    int32_t value = 0;
    friend bool operator==(const Heard&, const Heard&) = default;
};

// Records the change and action events delivered to it, in delivery order.
class Recorder : public kelp::core::ChangeListener, public kelp::core::ActionListener {
public:
    void onChange(const kelp::core::ChangeEvent& e) override {
        heard.push_back(Heard{'c', e.source, e.what, e.value});
    }
    void onAction(const kelp::core::ActionEvent& e) override {
        heard.push_back(Heard{'a', e.source, e.command, e.param1});
    }
    int32_t actions() const {
        int32_t n = 0;
        for (const Heard& h : heard) {
            n += h.kind == 'a';
        }
        return n;
    }
    std::vector<Heard> changes(int32_t what) const {
        std::vector<Heard> out;
        for (const Heard& h : heard) {
            if (h.kind == 'c' && (what == 0 || h.what == what)) {
                out.push_back(h);
            }
        }
        return out;
    }
    std::vector<Heard> heard;
};

inline void deliver() {
    kelp::core::MessagePump::instance().deliverAll();
}

} // namespace uitest
