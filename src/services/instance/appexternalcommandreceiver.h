#pragma once

#include "platform/frame/instancechannel.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::core {
class MainLoop;
class Window;
} // namespace kelp::core

namespace nov {

class UserCmdManager;

// The running instance's receiver of requests from a second start of the same game. A request
// is a command word, a zero byte and an argument:
//   "UserCmdExec\0<name>"  runs the user command of that name without an argument;
//   "QuickLoad\0<path>"    runs the user command "QuickLoad" with the path (std::string);
//   "MainWindow\0Active"   restores the main window and brings it to the front.
// The receiver listens on the game's instance channel as a wait object of the main loop, so the
// requests run on the main thread between two turns.
class AppExternalCommandReceiver {
public:
    AppExternalCommandReceiver(std::weak_ptr<kelp::core::Window> window,
                               std::shared_ptr<UserCmdManager> commands);
    ~AppExternalCommandReceiver();
    AppExternalCommandReceiver(const AppExternalCommandReceiver&) = delete;
    AppExternalCommandReceiver& operator=(const AppExternalCommandReceiver&) = delete;

    // Opens the channel named by the global application id and registers it with the loop;
    // false when the channel cannot be opened (the instance then runs without it).
    bool listen(const std::string& globalAppId, kelp::core::MainLoop& loop);
    bool isListening() const { return channel_.isListening(); }

    // Carries out one request. Payloads with fewer than two fields and unknown command words are
    // logged (level 3) and dropped; fields after the second are ignored; the outcome of the user
    // command is not reported back.
    void executeCommand(std::string_view payload);

    // The payload cut at every zero byte; the bytes after the last zero byte are a field even
    // when there are none.
    static std::vector<std::string_view> splitPayload(std::string_view payload);

private:
    std::weak_ptr<kelp::core::Window> window_;
    std::shared_ptr<UserCmdManager> commands_;
    kelp::core::InstanceChannelServer channel_;
    kelp::core::MainLoop* loop_ = nullptr;
};

// The payloads a second instance sends.
std::string makeUserCmdPayload(std::string_view commandName);
std::string makeQuickLoadPayload(std::string_view saveFilePath);
std::string makeMainWindowActivePayload();

// The second instance's senders: each sends one request to the running instance of the global
// application id and waits until it has been carried out. False when no running instance
// answered.
bool sendUserCmdToRunningInstance(const std::string& globalAppId, std::string_view commandName);
bool sendQuickLoadToRunningInstance(const std::string& globalAppId, std::string_view saveFilePath);
bool sendMainWindowActiveToRunningInstance(const std::string& globalAppId);

} // namespace nov
