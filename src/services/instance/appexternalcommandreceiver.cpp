/*
 * Carries requests from a second start of the same game to the running one over the instance
 * channel. A second start builds a payload of a command word, a zero byte and an argument, and
 * hands it to kelp::core::sendToRunningInstance. In the running instance, listen opens the channel
 * and registers it with the main loop. Each payload that arrives goes to executeCommand, which
 * splits it and passes the argument on to the main window or to the user command manager. The
 * destructor takes the channel out of the loop before closing it, and it only touches a loop if
 * listen succeeded.
 */
#include "services/instance/appexternalcommandreceiver.h"

#include "enginecore/usercmd.h"
#include "platform/frame/mainloop.h"
#include "platform/text/log.h"
#include "platform/window/window.h"

#include <any>

namespace nov {

namespace {

constexpr std::string_view kUserCmdExec = "UserCmdExec";
constexpr std::string_view kQuickLoad = "QuickLoad";
constexpr std::string_view kMainWindow = "MainWindow";
constexpr std::string_view kActive = "Active";

// The zero byte is the separator that splitPayload cuts at, so a word or argument that itself
// holds a zero byte arrives as extra fields. For example, ("QuickLoad", "a.sav") gives 9 + 1 + 5 =
// 15 bytes.
std::string makePayload(std::string_view word, std::string_view argument) {
    std::string payload(word);
    payload += '\0';
    payload += argument;
    return payload;
}

// The command word as it can be shown in the log: printable ASCII only, at most 32 bytes.
std::string shown(std::string_view text) {
    // Any byte outside 0x20..0x7e becomes '?', whether char is signed or not, so "Quick\nLoad"
    // logs as "Quick?Load". Text past 32 bytes is cut off without a mark.
    std::string result;
    for (char c : text.substr(0, 32)) {
        result += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return result;
}

} // namespace

AppExternalCommandReceiver::AppExternalCommandReceiver(std::weak_ptr<kelp::core::Window> window,
                                                       std::shared_ptr<UserCmdManager> commands)
    : window_(std::move(window)), commands_(std::move(commands)) {}

AppExternalCommandReceiver::~AppExternalCommandReceiver() {
    if (loop_ != nullptr) {
        loop_->removeSignalWaitObject(&channel_);
    }
    channel_.close();
}

bool AppExternalCommandReceiver::listen(const std::string& globalAppId,
                                        kelp::core::MainLoop& loop) {
    // The callback captures this, which is why the channel is a member that the destructor closes.
    if (!channel_.listen(globalAppId,
                         [this](std::string_view payload) { executeCommand(payload); })) {
        return false;
    }
    // loop_ is kept only after a successful listen, so the destructor unregisters from the loop
    // only when registration actually happened.
    loop_ = &loop;
    loop.addSignalWaitObject(&channel_);
    return true;
}

std::vector<std::string_view> AppExternalCommandReceiver::splitPayload(std::string_view payload) {
    std::vector<std::string_view> fields;
    // Trace for "a\0b\0": a zero at 1 gives "a" and start 2; a zero at 3 gives "b" and start 4; no
    // further zero gives "". An empty payload gives one empty field.
    std::size_t start = 0;
    for (;;) {
        const std::size_t zero = payload.find('\0', start);
        if (zero == std::string_view::npos) {
            fields.push_back(payload.substr(start));
            return fields;
        }
        fields.push_back(payload.substr(start, zero - start));
        start = zero + 1;
    }
}

void AppExternalCommandReceiver::executeCommand(std::string_view payload) {
    const std::vector<std::string_view> fields = splitPayload(payload);
    // A payload without a zero byte gives one field and stops here. "UserCmdExec\0" gives two
    // fields, the second empty, and passes.
    if (fields.size() < 2) {
        kelp::core::log(3, "External command without an argument dropped: %s",
                        shown(payload).c_str());
        return;
    }
    const std::string_view word = fields[0];
    const std::string_view argument = fields[1];
    if (word == kMainWindow) {
        // Any argument other than "Active" does nothing and is not logged, as does an expired or
        // no longer existing window.
        if (argument == kActive) {
            if (std::shared_ptr<kelp::core::Window> window = window_.lock();
                window && window->exists()) {
                window->bringToFront();
            }
        }
    } else if (word == kUserCmdExec) {
        kelp::core::log(4, "External command: user command %s", shown(argument).c_str());
        // Without a manager the request is logged but has no effect.
        if (commands_) {
            commands_->runCmd(argument);
        }
    } else if (word == kQuickLoad) {
        // The path is logged in full, without the filtering that shown applies to command words.
        kelp::core::log(4, "External command: quick load of %s", std::string(argument).c_str());
        if (commands_) {
            // The word doubles as the user command name, and the path travels as a std::string
            // inside std::any.
            commands_->runCmd(kQuickLoad, std::any(std::string(argument)));
        }
    } else {
        kelp::core::log(3, "Unknown external command dropped: %s", shown(word).c_str());
    }
}

std::string makeUserCmdPayload(std::string_view commandName) {
    return makePayload(kUserCmdExec, commandName);
}

std::string makeQuickLoadPayload(std::string_view saveFilePath) {
    return makePayload(kQuickLoad, saveFilePath);
}

std::string makeMainWindowActivePayload() {
    return makePayload(kMainWindow, kActive);
}

bool sendUserCmdToRunningInstance(const std::string& globalAppId, std::string_view commandName) {
    return kelp::core::sendToRunningInstance(globalAppId, makeUserCmdPayload(commandName));
}

bool sendQuickLoadToRunningInstance(const std::string& globalAppId, std::string_view saveFilePath) {
    return kelp::core::sendToRunningInstance(globalAppId, makeQuickLoadPayload(saveFilePath));
}

bool sendMainWindowActiveToRunningInstance(const std::string& globalAppId) {
    return kelp::core::sendToRunningInstance(globalAppId, makeMainWindowActivePayload());
}

} // namespace nov
