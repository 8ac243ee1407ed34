#pragma once

#include "enginecore/usercmd.h"
#include "support/holderrecords.h"

#include <string>
#include <vector>

namespace quaven::test {

// Counts the state notifications of the commands it watches.
class CmdObserver : public nov::UserCmdStateObserver {
public:
    void onUserCmdStateChanged(nov::UserCmd& command) override {
        seen.push_back(command.getName());
    }
    std::vector<std::string> seen;
};

// A command that finishes inside run, or waits until the test finishes it.
class TestCmd : public nov::UserCmd {
public:
    explicit TestCmd(std::string name, bool waits = false, std::int32_t group = 0,
                     bool exclusive = false)
        : UserCmd(std::move(name), group, exclusive), waits_(waits) {}
    void run() override {
        ++runs;
        if (!waits_) {
            finish(true);
        }
    }
    int runs = 0;

private:
    bool waits_;
};

} // namespace quaven::test
