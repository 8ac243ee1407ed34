#pragma once

#include "engine/effectwiring.h"
#include "engine/interactivelayerwiring.h"
#include "engine/layerevents.h"
#include "engine/layerkindwiring.h"
#include "engine/layerwiring.h"
#include "engine/productsavewiring.h"
#include "engine/savewiring.h"
#include "engine/textwiring.h"
#include "engine/usercmdwiring.h"
#include "engine/windowswiring.h"
#include "screen/ref.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::dsound {
class SoundDeviceSdl;
}
namespace kelp::imagecompo {
class ScreenComponentFliper;
class ScreenInputComponent;
} // namespace kelp::imagecompo
namespace kelp::screen2d {
class Screen2DByWindow;
}

namespace kelp::rux {
class RuxKeyCommandMaps;
}

namespace nov {

class AppBase;
class AppExternalCommandReceiver;
class AudioCmdExecutor;
class AudioManager;
class MovieLayerCmdExecutor;
class AudioPlayerSdl;
class BitSet;
class CalcCmdExecutor;
class Camera3DCmdExecutor;
class Camera3DLayerCmdExecutor;
class Camera3DManager;
class ClipboardCmdExecutor;
class CodeCmdExecutor;
class Decoder;
class DecoderCmdExecutor;
class EventManager;
class EventManagerCmdExecutor;
class Mesh3DLayerCmdExecutor;
class ExecSpeed;
class ExecSpeedCmdExecutor;
class KeyCmdInputListener;
class KeyCmdSender;
class PauseState;
class QelReader;
class RandomGenerator;
class ResourceCmdExecutor;
class ResourceReadCheckList;
class TimerEventCmdExecutor;
class TimerEventSource;
class UserCmdManager;
class UserCmdMsgHistRux;
class UserSettingCmdExecutor;
class UserSettingManager;
class VirtualFontNameTable;
class VariableManager;
class WaitCmdExecutor;

// The record of every engine component. The wiring fills the members in the order in which
// they are declared; destruction releases them in the reverse order, so each component goes
// before the components it was handed (a component that others still hold lives until the
// last of them lets it go). Components that are not built yet have no member; they take their
// places in this order when they come.
class ComponentHolder {
public:
    ComponentHolder();
    ~ComponentHolder();
    ComponentHolder(const ComponentHolder&) = delete;
    ComponentHolder& operator=(const ComponentHolder&) = delete;

    // Reads the scenario file and checks that this player can run it: the system name, the
    // compatible version, the extension version, the code page and the run-time files. Tells
    // the user what is wrong (level 2) and returns false when it cannot be run. A scenario
    // that was read replaces the holder's reader even when a later check fails.
    bool openScenario(const std::string& path, const std::string& systemName,
                      std::int32_t compatibleVersion, std::int32_t highestExtensionVersion);
    // The directory of the user log and the save files, ending with a separator: the
    // scenario's user-data directory, else the scenario file's directory.
    std::string contextDirectory() const;
    // The save files' extension, the option "ContextFileDotExtension" (".sdt"); empty without
    // a scenario.
    std::string contextFileExtension() const;
    // Creates and connects the components from the scenario; false when that fails.
    bool wireComponents();

    AppBase* app = nullptr;
    std::shared_ptr<QelReader> reader;
    std::shared_ptr<PauseState> pauseState;
    std::shared_ptr<VariableManager> variables;
    std::shared_ptr<Decoder> decoder;
    std::shared_ptr<ResourceReadCheckList> resourceReadCheckList;
    std::shared_ptr<DecoderCmdExecutor> decoderCmdExecutor;
    bool systemContextLoaded = false;
    std::shared_ptr<RandomGenerator> randomGenerator;
    std::shared_ptr<CalcCmdExecutor> calcCmdExecutor;
    std::shared_ptr<ResourceCmdExecutor> resourceCmdExecutor;
    // The user settings (see settingswiring.h): the manager with every setting, whether they
    // were read at start-up (only then are they written at shutdown), and command 184.
    std::shared_ptr<UserSettingManager> userSettings;
    bool userSettingsLoaded = false;
    std::shared_ptr<UserSettingCmdExecutor> userSettingCmdExecutor;
    std::shared_ptr<ExecSpeed> execSpeed;
    std::shared_ptr<BitSet> readMessages;
    std::shared_ptr<ExecSpeedCmdExecutor> execSpeedCmdExecutor;
    // The virtual font names, shared by the text areas, the text layers and the font-name
    // settings.
    std::shared_ptr<VirtualFontNameTable> fonts;
    // The default executor of message text.
    std::shared_ptr<CodeCmdExecutor> textCmdExecutor;
    std::shared_ptr<WaitCmdExecutor> waitCmdExecutor;
    std::shared_ptr<TimerEventSource> timerEventSource;
    std::shared_ptr<EventManager> eventManager;
    std::shared_ptr<EventManagerCmdExecutor> eventManagerCmdExecutor;
    std::shared_ptr<TimerEventCmdExecutor> timerEventCmdExecutor;
    std::shared_ptr<ClipboardCmdExecutor> clipboardCmdExecutor;

    // The screen, the input root of the component tree and the frame presenter in the main
    // loop (see screenwiring.h).
    std::shared_ptr<kelp::screen2d::Screen2DByWindow> screen;
    kelp::imagecompo::Ref<kelp::imagecompo::ScreenInputComponent> inputRoot;
    std::shared_ptr<kelp::imagecompo::ScreenComponentFliper> framePresenter;

    // The transition engine with the screen and graph areas (see effectwiring.h), and the layer
    // manager with its types and executors (see layerwiring.h). The manager holds the areas as
    // protected layers, so it goes first; the areas go before the transition engine they use.
    EffectComponents effects;
    LayerComponents layerComponents;
    // The colour, adjustment, text and composite layer kinds, the layer animations and the
    // graph commands (see layerkindwiring.h).
    LayerKindComponents layerKinds;
    // The message text side (see textwiring.h) and the layer mouse and key events (see
    // layerevents.h); declared after the areas and the layer manager, so that they go first.
    TextComponents text;
    LayerEventComponents layerEvents;

    // Sound (see audiowiring.h).
    std::shared_ptr<kelp::dsound::SoundDeviceSdl> soundDevice;
    std::shared_ptr<AudioPlayerSdl> audioPlayer;
    std::shared_ptr<AudioManager> audioManager;
    std::shared_ptr<AudioCmdExecutor> audioCmdExecutor;
    // Key commands (see keycmdwiring.h): the user commands, the engine's view of the toolkit's
    // key-command maps, the sender that runs bound user commands and its listener on the
    // screen's input component.
    std::shared_ptr<UserCmdManager> userCommands;
    std::shared_ptr<kelp::rux::RuxKeyCommandMaps> keyCommandMaps;
    std::shared_ptr<KeyCmdSender> keyCmdSender;
    std::shared_ptr<KeyCmdInputListener> keyCmdInput;
    // The player's user commands and their services (see usercmdwiring.h); they go before the
    // text side, the layers and the sound they use.
    UserCmdComponents userCmds;
    // The message history window's user command (see historywiring.h).
    std::shared_ptr<UserCmdMsgHistRux> messageHistoryCmd;

    // 3D scenes (see scene3dwiring.h): the cameras and the camera commands; the 3D layer
    // commands once there is a layer manager.
    std::shared_ptr<Camera3DManager> cameras;
    std::shared_ptr<Camera3DCmdExecutor> camera3DCmdExecutor;
    std::shared_ptr<Mesh3DLayerCmdExecutor> mesh3DLayerCmdExecutor;
    std::shared_ptr<Camera3DLayerCmdExecutor> camera3DLayerCmdExecutor;
    // Movies (see moviewiring.h): the movie commands; the layer type is the layer manager's.
    std::shared_ptr<MovieLayerCmdExecutor> movieLayerCmdExecutor;
    // The user layer attributes, the audio layers and the layer cursor (see
    // interactivelayerwiring.h).
    InteractiveLayerComponents interactiveLayers;
    // Save data (see savewiring.h): made first of the wiring, its holders registered last.
    // Declared last, so that it goes first: it only points at the holders.
    SaveComponents save;
    bool wiringComplete = false;
    std::int32_t defaultSaveLoadMethod = 1;
    // The receiver of a second start's requests (see instancewiring.h).
    std::shared_ptr<AppExternalCommandReceiver> externalCommandReceiver;
    // The in-game windows (see windowswiring.h); last, so that they go first.
    InGameWindowComponents windows;
    // The product's save and load windows and commands (see productsavewiring.h); after the
    // message boxes they use, so that they go first.
    ProductSaveComponents productSave;
};

} // namespace nov
