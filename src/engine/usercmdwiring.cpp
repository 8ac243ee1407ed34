/*
 * Builds the player's user commands in two steps on the shared holder. The core step makes the
 * command manager when it is missing, registers its executor and adds the fast-forward commands.
 * The player step adds the commands tied to the screen, text, sound and save data, and stores the
 * services behind them in holder.userCmds. Both steps dereference holder.decoder, and the player
 * step also dereferences userCommands and pauseState, so the core step must run first.
 */
#include "engine/usercmdwiring.h"

#include "engine/appbase.h"
#include "engine/componentholder.h"
#include "engine/configwiring.h"
#include "engine/historywiring.h"
#include "engine/productsavewiring.h"
#include "engine/windowswiring.h"
#include "enginecore/decoder.h"
#include "enginecore/execspeed.h"
#include "enginecore/pausestate.h"
#include "enginecore/usercmd.h"
#include "layers/layermanager.h"
#include "media/audio/audiomanager.h"
#include "scenario/qeloption.h"
#include "scenario/qelreader.h"
#include "screen/screeninputcomponent.h"
#include "services/autoclick.h"
#include "services/contextreload.h"
#include "services/fastforwardcmds.h"
#include "services/framehider.h"
#include "services/playercmds.h"
#include "services/savedatacmds.h"
#include "services/usercmdcmdexecutor.h"
#include "services/windows/commandwindows.h"
#include "services/windows/messagebox.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/clickcmdexecutor.h"
#include "text/textarea/textarealayer.h"

namespace nov {

void wireUserCommandCore(ComponentHolder& holder) {
    if (!holder.userCommands) {
        holder.userCommands = std::make_shared<UserCmdManager>();
    }
    UserCmdComponents& c = holder.userCmds;
    // The executor is replaced on each call while an existing manager is kept, so commands added
    // to it earlier stay.
    c.cmdExecutor = std::make_shared<UserCmdCmdExecutor>(holder.userCommands);
    holder.decoder->registerExecutor(*c.cmdExecutor);

    UserCmdManager& commands = *holder.userCommands;
    Decoder* decoder = holder.decoder.get();
    const std::shared_ptr<ExecSpeed>& speed = holder.execSpeed;
    commands.addCmd(std::make_shared<UserCmdFastForwardOn>(speed, decoder));
    commands.addCmd(std::make_shared<UserCmdFastForwardOnForced>(speed, decoder));
    commands.addCmd(std::make_shared<UserCmdFastForwardOnFastest>(speed, decoder));
    // Both Off variants use one class and differ only in their name and their last two arguments,
    // 0/false and 1/true, which are passed on as given.
    commands.addCmd(std::make_shared<UserCmdFastForwardOff>("FastForwardOff", speed, 0, false));
    commands.addCmd(
        std::make_shared<UserCmdFastForwardOff>("FastForwardOffExclusive", speed, 1, true));
    commands.addCmd(std::make_shared<UserCmdFastForwardToggle>(speed, decoder));
}

void wirePlayerCommands(ComponentHolder& holder) {
    UserCmdComponents& c = holder.userCmds;
    UserCmdManager& commands = *holder.userCommands;
    const QelReader* reader = holder.reader.get();
    Decoder* decoder = holder.decoder.get();
    LayerManager* layers = holder.layerComponents.layers.get();

    // The in-game windows the commands open: message and question boxes, the click catcher.
    if (holder.inputRoot) {
        holder.windows.messageBoxes =
            std::make_shared<MessageBoxFactoryRux>(holder.inputRoot.get());
        c.questionBoxes = std::make_shared<QuestionBoxFactoryRux>(holder.windows.messageBoxes);
        c.clickCatchers = std::make_shared<ClickCatcherFactoryRux>(holder.inputRoot.get());
    }

    // Frame hiding.
    const bool messageVisible = QelReader::getOptionInt("FrameHiderMessageVisible", 1, reader) != 0;
    c.frameHider = std::make_shared<NovFrameHider>();
    // The message window is a frame from the start, whether or not the scenario names it.
    if (holder.text.defaultTextArea) {
        c.frameHider->addFrame(holder.text.defaultTextArea->getComponent());
    }
    c.hideFrames =
        std::make_shared<UserCmdHideFrames>(*c.frameHider, *holder.pauseState, messageVisible);
    // The click catcher factory is given after construction and is null when there was no input
    // root.
    c.hideFrames->setClickCatcherFactory(c.clickCatchers);
    commands.addCmd(c.hideFrames);
    c.frameHiderCmdExecutor = std::make_shared<FrameHiderCmdExecutor>(
        *c.frameHider, c.hideFrames, holder.execSpeed.get(), layers);
    decoder->registerExecutor(*c.frameHiderCmdExecutor);

    // Auto click.
    c.autoClick = std::make_shared<AutoClickManager>(reader);
    c.autoClick->setAudioManager(holder.audioManager.get());
    c.autoClick->setLayerManager(layers);
    c.autoClick->measureShownText();
    // These raw pointers come from holder.text and are null unless the text side was wired first.
    c.autoClick->setClickExecutor(holder.text.clickCmdExecutor.get());
    c.autoClick->setWaitMarkManager(holder.text.clickMarks.get());
    c.autoClick->setPauseState(holder.pauseState.get());
    c.autoClickCmdExecutor = std::make_shared<AutoClickCmdExecutor>(c.autoClick);
    decoder->registerExecutor(*c.autoClickCmdExecutor);
    commands.addCmd(std::make_shared<UserCmdAutoClickOn>(c.autoClick));
    commands.addCmd(std::make_shared<UserCmdAutoClickOff>("AutoClickOff", c.autoClick, 0, false));
    commands.addCmd(
        std::make_shared<UserCmdAutoClickOff>("AutoClickOffExclusive", c.autoClick, 1, true));
    commands.addCmd(std::make_shared<UserCmdAutoClickToggle>(c.autoClick));

    wireMainMenu(holder);

    // The decoder, the window and the sound.
    std::shared_ptr<kelp::core::Window> window =
        holder.app != nullptr ? holder.app->getWindow() : nullptr;
    commands.addCmd(std::make_shared<UserCmdSkipCommand>(decoder));
    commands.addCmd(std::make_shared<UserCmdSkipFeed>(decoder));
    commands.addCmd(std::make_shared<UserCmdToggleScreenMode>(window));
    c.exit = std::make_shared<UserCmdExit>(window, c.questionBoxes);
    commands.addCmd(c.exit);

    // The save points: back to the start, back one save point.
    c.restart = std::make_shared<UserCmdRestart>(holder.save.manager, holder.windows.messageBoxes);
    commands.addCmd(c.restart);
    c.rewind = std::make_shared<UserCmdRewind>(holder.save.manager, *holder.pauseState,
                                               holder.windows.messageBoxes);
    commands.addCmd(c.rewind);
    wireProductSaveCommands(holder);
    wireConfigCommand(holder);

    // The message history is wired before the replay command, which reads holder.text.history.
    wireMessageHistory(holder);
    QelOptionMapPtr history = QelReader::getOptionMap(reader, "UserCmdMsgHist");
    auto replay = std::make_shared<UserCmdReplayLastVoice>(holder.text.history.get(),
                                                           holder.audioManager.get());
    // The class, object and volume come from the "UserCmdMsgHist" map. When the map lacks them,
    // the defaults are class 0, object 1 and volume 10000.
    replay->setAudio(QelOptionMap::getInt("AudioClassId", history, 0),
                     QelOptionMap::getInt("AudioObjectId", history, 1),
                     QelOptionMap::getInt("AudioVolume", history, 10000));
    commands.addCmd(replay);

    // Both commands get a pointer to holder.defaultSaveLoadMethod, the same field that the
    // DefaultSaveLoadMethod setting item edits, and they also get the command manager itself.
    c.defaultSave = std::make_shared<UserCmdDefaultSave>(&holder.defaultSaveLoadMethod, commands);
    commands.addCmd(c.defaultSave);
    c.defaultLoad = std::make_shared<UserCmdDefaultLoad>(&holder.defaultSaveLoadMethod, commands);
    commands.addCmd(c.defaultLoad);

    std::shared_ptr<ReloadSaveData> reloadSaveData;
    // Without a save manager, reloadSaveData stays null and "ReloadQel" is built without one.
    if (holder.save.manager) {
        reloadSaveData = std::make_shared<ContextManagerReload>(holder.save.manager);
    }
    c.reloadQel =
        std::make_shared<UserCmdReloadQel>(holder.reader, reloadSaveData, c.questionBoxes);
    commands.addCmd(c.reloadQel);
}

} // namespace nov
