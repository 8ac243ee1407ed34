#pragma once

#include "enginecore/decoder.h"
#include "platform/frame/app.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::core {
class Window;
} // namespace kelp::core

namespace nov {

class ComponentHolder;
class QelReader;

// The player application: start-up in its fixed order (catalogue, scenario path, command line,
// scenario file and its checks, user log, main window, wiring of the engine components, first
// run of the scenario code), and the end of the program when the scenario code ends, which
// destroys the main window.
class AppBase : public kelp::core::App, public DecoderListener {
public:
    // A "--log-level" setting for an output that does not exist yet.
    struct PendingLogLevel {
        std::string output;
        std::int32_t level = 0;
        friend bool operator==(const PendingLogLevel&, const PendingLogLevel&) = default;
    };

    explicit AppBase(std::string name);
    ~AppBase() override;

    bool init() override;
    // Writes the main window's placement.
    void onMainWindowDestroyed() override;
    // Reads the process arguments (the program path included): "-s" file, "-k" file, "-r",
    // "--directdraw", "--log-level" output:level, and bare files ending in ".rssl" or ".qel5";
    // other bare arguments are kept as other arguments.
    virtual void parseCommandLine();
    // The first other argument with the scenario's save-file extension, as a full path; empty
    // when there is none.
    virtual std::string getCommandLineSaveFile();
    // A second start of a running game: brings the running instance's window to the front,
    // then forwards "-r" (the user command "ReloadQel") and the command line's save file (the
    // user command "QuickLoad"), in that order. Start-up then ends. False, reported at level 2,
    // when the running instance did not take every request; true, with the requests it took
    // reported at level 3 (standard error and the user log), when it took them all.
    virtual bool handleOtherInstance(const std::string& globalAppId);
    // Destroys the main window, whatever the code; that ends the program.
    void onDecoderEnd(Decoder& decoder, std::int32_t code) override;

    // The executable's directory and the string-table entry 105, unless that is empty or
    // "NULL" (then empty).
    static std::string getDefaultScenarioPath();
    // The game's identity among processes: the option "GlobalAppId" unchanged, else
    // "MarlwickVersion5.GlobalAppId.<Manufacturer>.<Application>" from the "Registry" options,
    // cut to 250 characters; empty (no single-instance guard) when either is missing.
    static std::string getGlobalAppId(const QelReader* reader);
    // "output:level": sets the output's level (1 to 6; others are ignored), or keeps it in
    // pending while no output of that name exists yet.
    static void parseLogLevelOption(const std::string& text, std::vector<PendingLogLevel>& pending);
    // Sets every pending level whose output exists now and keeps the others in order.
    static void applyPendingLogLevels(std::vector<PendingLogLevel>& pending);

    ComponentHolder& holder() { return *holder_; }
    const std::string& scenarioPath() const { return scenarioPath_; }
    const std::string& styleSheetPath() const { return styleSheetPath_; }
    bool reloadRequested() const { return reloadRequested_; }
    bool directDrawRequested() const { return directDrawRequested_; }
    const std::vector<std::string>& otherArguments() const { return otherArguments_; }
    const std::vector<PendingLogLevel>& pendingLogLevels() const { return pendingLogLevels_; }
    // The exit status of a second start that handed its request to the running instance of the
    // game, which took it: the player ran, but not in this process.
    static constexpr int kHandedToRunningInstance = 3;
    // The process's exit status when init did not complete: 1 for a start-up that failed (a
    // second instance whose request was not delivered too), kHandedToRunningInstance for a
    // second instance that handed its request to the running one.
    int failedStartExitCode() const { return failedStartExitCode_; }

protected:
    // The main window of the scenario with its input parts, created; empty when it cannot be.
    virtual std::shared_ptr<kelp::core::Window> createMainWindow();

private:
    std::unique_ptr<ComponentHolder> holder_;
    std::string scenarioPath_;
    std::string styleSheetPath_;
    bool reloadRequested_ = false;
    bool directDrawRequested_ = false;
    std::vector<std::string> otherArguments_;
    std::vector<PendingLogLevel> pendingLogLevels_;
    int failedStartExitCode_ = 1;
};

} // namespace nov
