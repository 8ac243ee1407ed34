#include "engine/componentholder.h"

#include "engine/audiowiring.h"
#include "engine/effectwiring.h"
#include "engine/interactivelayerwiring.h"
#include "engine/instancewiring.h"
#include "engine/keycmdwiring.h"
#include "engine/layerwiring.h"
#include "engine/moviewiring.h"
#include "engine/runtimefilecheck.h"
#include "engine/savewiring.h"
#include "engine/scene3dwiring.h"
#include "engine/screenwiring.h"
#include "engine/settingswiring.h"
#include "engine/usercmdwiring.h"
#include "engine/windowplacement.h"
#include "enginecore/bitset.h"
#include "enginecore/calccmdexecutor.h"
#include "enginecore/clipboardcmdexecutor.h"
#include "enginecore/decoder.h"
#include "enginecore/decodercmdexecutor.h"
#include "enginecore/eventmanager.h"
#include "enginecore/eventmanagercmdexecutor.h"
#include "enginecore/execspeed.h"
#include "enginecore/execspeedcmdexecutor.h"
#include "enginecore/logtextcmdexecutor.h"
#include "enginecore/pausestate.h"
#include "enginecore/randomgenerator.h"
#include "enginecore/resourcecmdexecutor.h"
#include "enginecore/resourcereadchecklist.h"
#include "enginecore/timereventcmdexecutor.h"
#include "enginecore/timerevents.h"
#include "enginecore/usercmd.h"
#include "enginecore/waitcmdexecutor.h"
#include "layers/grapharea.h"
#include "layers/layermanager.h"
#include "layers/screenarea.h"
#include "platform/resources/paths.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/util/registrylocation.h"
#include "platform/window/clipboardsdl.h"
#include "scenario/formattranslation.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "scenario/vm/vmexception.h"
#include "screen/screen2dbywindow.h"
#include "screen/screencomponentfliper.h"
#include "screen/screeninputcomponent.h"
#include "screen/screensettingitems.h"
#include "services/contextmanager.h"
#include "services/instance/appexternalcommandreceiver.h"
#include "ui/widgets/keybindingstore.h"
#include "ui/widgets/uiimages.h"

#include <cstdio>
#include <exception>

namespace nov {

namespace {

void logUnsupported() {
    kelp::core::log(2, "%s", kelp::MessageCatalog::translate("Unsupported scenario file."));
}

} // namespace

ComponentHolder::ComponentHolder() = default;

namespace {

// One writing step of the shutdown: a failure it throws is logged, and the shutdown goes on, so
// that the later steps run and the components are released in their order.
template <typename Step>
void shutdownStep(const char* what, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        kelp::core::log(2, "%s: %s", what, e.what());
    } catch (...) {
        kelp::core::log(2, "%s", what);
    }
}

} // namespace

ComponentHolder::~ComponentHolder() {
    // What must survive the run, in this order: the save on exit, the user settings and key
    // bindings (each only when it was read), then the system context file.
    shutdownStep("Save on exit failed", [this] { saveGameOnExit(*this); });
    shutdownStep("Saving the user settings failed", [this] { saveUserSettings(*this); });
    shutdownStep("Saving the system context failed", [this] { saveSystemContextOnExit(*this); });
    // The style sheet's image loader reads from this scenario: it goes with it.
    kelp::rux::setImageLoader(nullptr);
    // The event sources may keep the layer manager beyond this holder; its layers go now, while
    // the cameras, areas and executors they use are still here.
    if (layerComponents.layers) {
        layerComponents.layers->eraseAllLayers();
    }
    // The reader outlives the list it marks.
    if (reader) {
        reader->attachReadCheckSet(nullptr);
    }
}

bool ComponentHolder::openScenario(const std::string& path, const std::string& systemName,
                                   std::int32_t compatibleVersion,
                                   std::int32_t highestExtensionVersion) {
    auto scenario = std::make_shared<QelReader>();
    if (!scenario->read(path)) {
        char message[1040];
        std::snprintf(message, sizeof message,
                      translateFormat("Cannot open the scenario file.\n[%s]"), path.c_str());
        kelp::core::log(2, "%s", message);
        return false;
    }
    reader = scenario;

    const QelReader* r = reader.get();
    if (QelReader::getOptionString("CODE_CMD_SYSTEM_NAME", r, "") != systemName ||
        QelReader::getOptionInt("CODE_CMD_COMPATIBLE_VER", 0, r) != compatibleVersion ||
        QelReader::getOptionInt("CODE_CMD_EXTENSION_VER", 0, r) > highestExtensionVersion) {
        logUnsupported();
        return false;
    }

    std::int32_t codePage = QelReader::getOptionInt("CodePage", 0, r);
    if (codePage != 0 && codePage != kelp::getAcp()) {
        char message[1024];
        std::snprintf(message, sizeof message,
                      translateFormat("Scenario file requires Code Page %d.\nThe current Code "
                                      "Page(ACP) in this computer is %d."),
                      static_cast<int>(codePage), kelp::getAcp());
        kelp::core::log(2, "%s", message);
        return false;
    }

    std::vector<std::string> missing =
        findMissingRuntimeFiles(reader->runtimeFiles(), reader->directory());
    if (!missing.empty() && !showRuntimeFileCheckPrompt(missing)) {
        return false;
    }
    return true;
}

std::string ComponentHolder::contextDirectory() const {
    if (!reader) {
        return {};
    }
    QelOptionMapPtr registry = QelReader::getOptionMap(reader.get(), "Registry");
    kelp::util::RegistryLocation location(QelOptionMap::getString("Manufacturer", registry, ""),
                                          QelOptionMap::getString("Application", registry, ""),
                                          QelOptionMap::getString("Category", registry, ""));
    std::int32_t type = QelReader::getOptionInt("ContextDirTypeDefault", 0, reader.get());
    if (type >= 1 && type <= 3) {
        location.defaultUserDataType = type;
    }
    location.baseDirectory = reader->directory();
    std::string directory = kelp::util::getUserDataDirectory(location);
    if (directory.empty()) {
        return reader->directory();
    }
    if (!kelp::hasTrailingSeparator(directory)) {
        directory += '/';
    }
    return directory;
}

std::string ComponentHolder::contextFileExtension() const {
    if (!reader) {
        return {};
    }
    return contextFileNameOption(reader.get(), "ContextFileDotExtension", ".sdt");
}

bool ComponentHolder::wireComponents() {
    if (!reader) {
        return false;
    }
    setupContextManager(*this);
    pauseState = std::make_shared<PauseState>();
    try {
        variables = std::make_shared<VariableManager>(reader);
    } catch (const drovm::VMException&) {
        // Variable roots that name types the scenario does not have.
        logUnsupported();
        return false;
    }

    decoder = std::make_shared<Decoder>(reader, variables);
    pauseState->addListener(decoder.get());

    resourceReadCheckList = std::make_shared<ResourceReadCheckList>(reader);
    reader->attachReadCheckSet(resourceReadCheckList.get());

    decoderCmdExecutor = std::make_shared<DecoderCmdExecutor>();
    decoder->registerExecutor(*decoderCmdExecutor);

    randomGenerator = std::make_shared<RandomGenerator>();
    calcCmdExecutor = std::make_shared<CalcCmdExecutor>(variables, randomGenerator);
    decoder->registerExecutor(*calcCmdExecutor);

    resourceCmdExecutor = std::make_shared<ResourceCmdExecutor>(variables, resourceReadCheckList);
    decoder->registerExecutor(*resourceCmdExecutor);

    std::int32_t messageCount = QelReader::getOptionInt("CPM_COUNT", 0, reader.get());
    readMessages =
        std::make_shared<BitSet>(static_cast<std::uint32_t>(messageCount > 0 ? messageCount : 0));
    execSpeed = std::make_shared<ExecSpeed>(readMessages);
    execSpeedCmdExecutor = std::make_shared<ExecSpeedCmdExecutor>(execSpeed, variables);
    decoder->registerExecutor(*execSpeedCmdExecutor);
    wireUserCommandCore(*this);

    textCmdExecutor = std::make_shared<LogTextCmdExecutor>();
    decoder->registerExecutor(*textCmdExecutor);

    waitCmdExecutor = std::make_shared<WaitCmdExecutor>(execSpeed);
    decoder->registerExecutor(*waitCmdExecutor);

    // The timers load before the event manager, whose saved handlers name them.
    timerEventSource = std::make_shared<TimerEventSource>(reader);
    pauseState->addListener(timerEventSource.get());
    eventManager = std::make_shared<EventManager>(*variables);
    eventManagerCmdExecutor = std::make_shared<EventManagerCmdExecutor>(eventManager);
    decoder->registerExecutor(*eventManagerCmdExecutor);
    timerEventSource->setEventManager(eventManager.get());
    eventManager->registerEventType(timerEventSource);
    timerEventCmdExecutor = std::make_shared<TimerEventCmdExecutor>(eventManager, timerEventSource);
    decoder->registerExecutor(*timerEventCmdExecutor);

    clipboardCmdExecutor = std::make_shared<ClipboardCmdExecutor>(
        variables, std::make_shared<kelp::core::ClipboardSdl>());
    decoder->registerExecutor(*clipboardCmdExecutor);

    wireUserSettingManager(*this);
    wireScreen(*this);
    wireLayerManager(layerComponents, reader, *decoder);
    if (inputRoot && screen) {
        wireEffects(effects, inputRoot.get(), screen->width(), screen->height(), reader.get(),
                    layerComponents.layers.get(), decoder.get(), execSpeed);
        // The graph area starts at the screen's size, and a restart gives it that size back, so
        // that the scenario's layers show before any graph command sizes it.
        if (effects.graphArea) {
            effects.graphArea->setStartBounds(screen->width(), screen->height(), 0, 0);
        }
    }
    // The cameras take the screen's size; the image layers' 3D transform and the 3D layers
    // need them.
    if (screen) {
        wireCameras(*this, screen->width(), screen->height());
    } else {
        const kelp::core::WindowSize screenSize = readWindowOptions(reader.get());
        wireCameras(*this, screenSize.width, screenSize.height);
    }
    wireUserLayerAttributes(*this);
    wireLayerTypes(layerComponents, reader, cameras.get(), *decoder);
    if (layerComponents.layers) {
        wireScene3DLayers(*this, layerComponents.layers);
    }
    wireLayerKinds(layerKinds, layerComponents.layers.get(), effects.graphArea.get(), reader.get(),
                   cameras.get(), fonts, decoder.get(), execSpeed);
    wireAudio(*this);
    wireMovies(*this);
    wireUserCmdLayers(*this);
    wireAudioLayers(*this);
    wireLayerCursor(*this);

    wireKeyCommands(*this);
    // The sender listens on the screen area, beside the click wait and the question there: the
    // in-game windows over it (siblings under the input root) keep their keys and presses.
    if (effects.screenArea) {
        keyCmdInput->attach(effects.screenArea.get());
    }

    // The message text side: the text area as layer -2 under the screen area, its executor as
    // the decoder's default; then the layer mouse and key events.
    if (effects.screenArea) {
        wireTextArea(text, effects.screenArea.get(), layerComponents.layers, reader, decoder.get(),
                     execSpeed, keyCommandMaps.get(), save.manager);
    }
    wirePlayerCommands(*this);
    wireLayerEvents(layerEvents, eventManager.get(), layerComponents.layers, reader.get(),
                    pauseState, keyCommandMaps.get(), decoder.get());
    wireInGameWindows(*this);

    wireExternalCommandReceiver(*this);
    addBuiltInSettingItems(*this);

    // The system file and the first snapshot come before the user settings are read.
    if (!wireSaveData(*this)) {
        return false;
    }
    // Every user command made so far is a key command; registered before the stored key
    // bindings make the current key map, so that the current map names every command too.
    keyCmdSender->registerScenarioKeyCommands();
    loadUserSettings(*this);
    wiringComplete = true;
    return true;
}

} // namespace nov
