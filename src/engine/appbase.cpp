#include "engine/appbase.h"

#include "engine/componentholder.h"
#include "engine/windowplacement.h"
#include "scenario/formattranslation.h"
#include "scenario/qelreader.h"
#include "services/contextmanager.h"
#include "services/instance/appexternalcommandreceiver.h"
#include "ui/stylesheet/uistylesheetloader.h"
#include "platform/frame/app.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/resources/modulepath.h"
#include "platform/resources/paths.h"
#include "platform/resources/resource.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace nov {

namespace {

constexpr unsigned kDefaultScenarioStringId = 105;
constexpr std::size_t kMaxRegistryAppIdLength = 250;

// A name from the operating system that the system code page cannot hold: the player would open
// some other file under a mangled name, so it stops and names what it could not use.
void reportUnrepresentableName(const std::string& utf8Name) {
    const std::string shown = kelp::utf8ToAcpShown(utf8Name);
    char message[1200];
    std::snprintf(message, sizeof message,
                  translateFormat("The name \"%s\" cannot be represented in Code Page %d."),
                  shown.c_str(), kelp::getAcp());
    kelp::core::log(2, "%s", message);
}

} // namespace

AppBase::AppBase(std::string name)
    : App(std::move(name)), holder_(std::make_unique<ComponentHolder>()) {}

AppBase::~AppBase() {
    if (holder_ && holder_->decoder) {
        holder_->decoder->removeListener(this);
    }
    pendingLogLevels_.clear();
    otherArguments_.clear();
    holder_.reset();
}

std::string AppBase::getGlobalAppId(const QelReader* reader) {
    std::string id = QelReader::getOptionString("GlobalAppId", reader, "");
    if (!id.empty()) {
        return id;
    }
    QelOptionMapPtr registry = QelReader::getOptionMap(reader, "Registry");
    const std::string manufacturer = QelOptionMap::getString("Manufacturer", registry, "");
    const std::string application = QelOptionMap::getString("Application", registry, "");
    if (manufacturer.empty() || application.empty()) {
        return {};
    }
    id = "MarlwickVersion5.GlobalAppId." + manufacturer + "." + application;
    if (id.size() > kMaxRegistryAppIdLength) {
        id.resize(kMaxRegistryAppIdLength);
    }
    return id;
}

bool AppBase::handleOtherInstance(const std::string& globalAppId) {
    // The running instance's window cannot be raised from here under every window system: the
    // running instance raises it itself when asked. A request that is not taken leaves the
    // later ones unsent: each would wait as long again for the same silent instance.
    const std::string saveFile = getCommandLineSaveFile();
    bool delivered = sendMainWindowActiveToRunningInstance(globalAppId);
    if (delivered && reloadRequested_) {
        delivered = sendUserCmdToRunningInstance(globalAppId, "ReloadQel");
    }
    if (delivered && !saveFile.empty()) {
        delivered = sendQuickLoadToRunningInstance(globalAppId, saveFile);
    }
    if (!delivered) {
        // The user started this copy for its request, and it is lost: say so where a user who
        // started it sees it (standard error, or a message box on a display) and in the log.
        kelp::core::log(
            2, "%s\n%s",
            kelp::MessageCatalog::translate("The running instance of this game did not answer."),
            kelp::MessageCatalog::translate("The request of this start was not delivered."));
        return false;
    }
    // Nothing went wrong, but the user who started this copy sees no window of its own: standard
    // error and the log say where the request went. No message box: the running player's window
    // is the answer.
    std::string requests =
        kelp::MessageCatalog::translate("bring its window to the front");
    if (reloadRequested_) {
        requests += ", ";
        requests += kelp::MessageCatalog::translate("reload the scenario");
    }
    if (!saveFile.empty()) {
        char load[1200];
        std::snprintf(load, sizeof load, translateFormat("load the save file \"%s\""),
                      saveFile.c_str());
        requests += ", ";
        requests += load;
    }
    kelp::core::log(3, "%s\n%s %s.",
                    kelp::MessageCatalog::translate(
                        "This game is already running for this user: this start handed its "
                        "request to the running player, which took it, and ends."),
                    kelp::MessageCatalog::translate("The request:"), requests.c_str());
    return true;
}

std::string AppBase::getDefaultScenarioPath() {
    std::optional<std::string> name = kelp::core::loadStringResource(kDefaultScenarioStringId);
    if (!name || name->empty() || *name == "NULL") {
        return {};
    }
    std::string directory = kelp::getExeDirectory();
    return directory.empty() ? std::string() : directory + *name;
}

void AppBase::parseLogLevelOption(const std::string& text, std::vector<PendingLogLevel>& pending) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return;
    }
    std::int32_t level = std::atoi(text.c_str() + colon + 1);
    if (level < 1 || level > 6) {
        return;
    }
    std::string output = text.substr(0, colon);
    if (!kelp::core::setLogLevel(output, level)) {
        pending.push_back({output, level});
    }
}

void AppBase::applyPendingLogLevels(std::vector<PendingLogLevel>& pending) {
    std::erase_if(pending, [](const PendingLogLevel& entry) {
        return kelp::core::setLogLevel(entry.output, entry.level);
    });
}

void AppBase::parseCommandLine() {
    const unsigned count = getArgumentCount();
    bool logLevelNext = false;
    for (unsigned i = 0; i < count; ++i) {
        const std::string argument = getArgument(i);
        if (logLevelNext) {
            logLevelNext = false;
            parseLogLevelOption(argument, pendingLogLevels_);
            continue;
        }
        if (argument == "-s") {
            scenarioPath_ = getArgument(++i);
        } else if (argument == "-k") {
            styleSheetPath_ = getArgument(++i);
        } else if (argument == "-r") {
            reloadRequested_ = true;
        } else if (argument == "--directdraw") {
            // The screen's wiring makes the exclusive presentation a candidate.
            directDrawRequested_ = true;
        } else if (argument == "--log-level") {
            logLevelNext = true;
        } else if (!argument.empty() && argument[0] != '-') {
            std::string extension = kelp::getPathExtension(argument);
            if (extension == ".rssl") {
                styleSheetPath_ = argument;
            } else if (extension == ".qel5") {
                if (scenarioPath_.empty()) {
                    scenarioPath_ = argument;
                }
            } else {
                otherArguments_.push_back(argument);
            }
        }
    }
}

std::string AppBase::getCommandLineSaveFile() {
    if (!holder_) {
        return {};
    }
    std::string extension = holder_->contextFileExtension();
    if (extension.empty()) {
        return {};
    }
    for (const std::string& argument : otherArguments_) {
        if (kelp::getPathExtension(argument) == extension) {
            return kelp::getFullPath(argument);
        }
    }
    return {};
}

std::shared_ptr<kelp::core::Window> AppBase::createMainWindow() {
    return nov::createMainWindow(holder_->reader.get(), getGlobalAppId(holder_->reader.get()));
}

bool AppBase::init() {
    // Catalogue: a missing one leaves the messages in English.
    kelp::MessageCatalog::loadDomain("QUAVENSYS");
    kelp::MessageCatalog::selectDomain("QUAVENSYS");

    if (const std::optional<std::string> refused = kelp::core::refusedCommandLineArgument()) {
        reportUnrepresentableName(*refused);
        return false;
    }
    scenarioPath_ = getDefaultScenarioPath();
    parseCommandLine();
    if (scenarioPath_.empty() && kelp::getExeDirectory().empty() &&
        !kelp::getExeDirectoryUtf8().empty()) {
        // The default scenario lies beside the program, in a directory the code page cannot name.
        reportUnrepresentableName(kelp::getExeDirectoryUtf8());
        return false;
    }

    if (!holder_->openScenario(scenarioPath_, "nov5", 34, 2)) {
        return false;
    }

    kelp::openUserLog(holder_->contextDirectory() + "user.log");
    applyPendingLogLevels(pendingLogLevels_);

    // One instance per game: a second start hands its requests to the running one and ends.
    if (const std::string id = getGlobalAppId(holder_->reader.get()); !id.empty()) {
        if (!getPlatform().createInstanceMutex(id.c_str())) {
            failedStartExitCode_ = handleOtherInstance(id) ? kHandedToRunningInstance : 1;
            return false;
        }
    }

    std::shared_ptr<kelp::core::Window> window = createMainWindow();
    if (!window) {
        return false;
    }
    setWindow(window);

    // Without a usable sheet the windows still open, unstyled: the result does not stop us.
    loadUiStyleSheet(holder_->reader.get(), styleSheetPath_);

    holder_->app = this;
    if (!holder_->wireComponents()) {
        return false;
    }

    Decoder& decoder = *holder_->decoder;
    decoder.addListener(this);
    if (decoder.state() != Decoder::kEnded) {
        return false;
    }
    decoder.start();

    // A save file named on the command line is loaded before the first run of the code; one
    // that cannot be loaded leaves the game at its start.
    if (const std::string saveFile = getCommandLineSaveFile(); !saveFile.empty()) {
        ContextManager* saveData = holder_->save.manager.get();
        if (saveData == nullptr) {
            return false;
        }
        if (!saveData->loadFile(saveFile) && !saveData->reset(true)) {
            return false;
        }
    }
    return true;
}

void AppBase::onMainWindowDestroyed() {
    if (const auto& window = getWindow()) {
        savePlacement(window.get(), holder_ ? holder_->reader.get() : nullptr);
    }
}

void AppBase::onDecoderEnd(Decoder& /*decoder*/, std::int32_t /*code*/) {
    if (const auto& window = getWindow()) {
        window->destroy();
    }
}

} // namespace nov
