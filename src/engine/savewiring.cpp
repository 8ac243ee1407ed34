/*
 * Sets up a player's save data. setupContextManager builds the ContextManager from the scenario's
 * options and wraps it in a UserSaveLoadProxy. wireSaveData then registers each component that
 * keeps state as a game or system holder at its place, adds the summarizers and the save command
 * executor, loads the system context once and takes the first snapshot. The option helpers keep
 * file names plain and thumbnail sizes in range, falling back with a log line. At shutdown
 * saveGameOnExit writes the save on exit and saveSystemContextOnExit writes the system file.
 */
#include "engine/savewiring.h"

#include "engine/appbase.h"
#include "engine/componentholder.h"
#include "enginecore/bitset.h"
#include "enginecore/decoder.h"
#include "enginecore/eventmanager.h"
#include "enginecore/execspeed.h"
#include "enginecore/randomgenerator.h"
#include "enginecore/resourcereadchecklist.h"
#include "enginecore/timerevents.h"
#include "enginecore/usercmd.h"
#include "layers/camera3d.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/grapharea.h"
#include "layers/graphcmdexecutor.h"
#include "layers/imageeffector.h"
#include "layers/layercursor.h"
#include "layers/layermanager.h"
#include "layers/screenarea.h"
#include "media/audio/audiomanager.h"
#include "platform/text/guid.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "scenario/qelreader.h"
#include "scenario/variablemanager.h"
#include "services/autoclick.h"
#include "services/contextcmdexecutor.h"
#include "services/contextfileheader.h"
#include "services/contextmanager.h"
#include "services/contextsummary.h"
#include "services/autoclick.h"
#include "services/framehider.h"
#include "services/usercmdcmdexecutor.h"
#include "services/coveredthumbnail.h"
#include "services/framehider.h"
#include "services/usercmdcmdexecutor.h"
#include "services/userlayerattributes.h"
#include "text/history/messagehistorybuffer.h"
#include "text/textarea/clickcmdexecutor.h"
#include "text/textarea/selectcmdexecutor.h"
#include "text/textarea/textareacmdexecutor.h"
#include "text/textarea/textarealayer.h"

#include <algorithm>

namespace nov {

namespace {

constexpr const char* kSystemContextFile = "persists.cfg";
constexpr const char* kDefaultQuickPrefix = "quick";

// Turns the option into a std::string; a null result from getOptionString becomes an empty string,
// so callers never hold a null pointer.
std::string optionText(const QelReader* reader, const char* name, const char* fallback) {
    const char* text = QelReader::getOptionString(name, reader, fallback);
    return text != nullptr ? std::string(text) : std::string();
}

// A thumbnail size option, kept to what the player can read back.
std::int32_t thumbnailSizeOption(const QelReader* reader, const char* option,
                                 std::int32_t fallback) {
    // Values outside the range are clamped and logged: a width of 2000 becomes 1024 and -5 becomes
    // 0. A value in range is returned without a log line.
    std::int32_t size = QelReader::getOptionInt(option, fallback, reader);
    if (size < 0 || size > kMaxSaveThumbnailSize) {
        std::int32_t kept = std::clamp<std::int32_t>(size, 0, kMaxSaveThumbnailSize);
        kelp::core::log(3, "The option %s (%d) is outside 0 to %d; %d is used.", option,
                        static_cast<int>(size), static_cast<int>(kMaxSaveThumbnailSize),
                        static_cast<int>(kept));
        return kept;
    }
    return size;
}

} // namespace

std::string contextFileNameOption(const QelReader* reader, const char* option,
                                  const std::string& fallback) {
    // The fallback doubles as the default text, so an absent option yields the fallback, which
    // then passes through the same check; a refused name is replaced by the fallback without
    // checking it again.
    std::string name = optionText(reader, option, fallback.c_str());
    // An empty text is the scenario's choice: no prefix, no extension, no save on exit.
    if (name.empty() || isPlainContextFileName(name)) {
        return name;
    }
    kelp::core::log(3,
                    "The option %s (\"%s\") is not a plain file name of the save folder; "
                    "\"%s\" is used.",
                    option, name.c_str(), fallback.c_str());
    return fallback;
}

std::string systemContextFileName(const QelReader* reader) {
    std::string name = contextFileNameOption(reader, "SystemContextFileName", kSystemContextFile);
    // The system context is always kept, so an empty name cannot mean "none".
    return name.empty() ? std::string(kSystemContextFile) : name;
}

std::string saveOnExitFileName(const ComponentHolder& holder) {
    const QelReader* reader = holder.reader.get();
    // A value of 0, or an absent option, turns the save on exit off, and the empty name returned
    // tells every caller to skip it.
    if (QelReader::getOptionInt("SaveOnExitEnabled", 0, reader) == 0) {
        return {};
    }
    // The default name is "onexit" followed by the player's extension, for example "onexit.sdt"
    // when that extension is ".sdt".
    return contextFileNameOption(reader, "SaveOnExitFileName",
                                 "onexit" + holder.contextFileExtension());
}

namespace {

// Each game-state component goes in with its GameHolderPlace. Only the variables are checked for
// null here; the other pointers are passed as they are, even for a component that was not created.
void registerGameHolders(ComponentHolder& holder, ContextManager& manager) {
    using P = GameHolderPlace;
    if (holder.variables) {
        manager.addGameHolder(&holder.variables->gameContextHolder(), P::GameVariables);
    }
    manager.addGameHolder(holder.decoder.get(), P::Decoder);
    manager.addGameHolder(holder.randomGenerator.get(), P::RandomGenerator);
    manager.addGameHolder(holder.text.history.get(), P::MessageHistory);
    manager.addGameHolder(holder.execSpeed.get(), P::ExecSpeed);
    manager.addGameHolder(holder.audioManager.get(), P::Audio);
    manager.addGameHolder(holder.cameras.get(), P::Cameras);
    manager.addGameHolder(holder.layerComponents.layers.get(), P::LayerManager);
    manager.addGameHolder(holder.effects.screenArea.get(), P::ScreenArea);
    if (holder.effects.graphArea) {
        // The graph area is passed as its GraphAreaHolderPart base, the part of it that the
        // manager stores as a holder.
        manager.addGameHolder(static_cast<GraphAreaHolderPart*>(holder.effects.graphArea.get()),
                              P::GraphArea);
    }
    // The graph command executor is added before the dynamic layer controller, the order the layer
    // kind wiring asks of its caller.
    manager.addGameHolder(holder.layerKinds.graphCmdExecutor.get(), P::GraphCommands);
    manager.addGameHolder(holder.text.defaultTextArea.get(), P::TextArea);
    manager.addGameHolder(holder.text.selector.get(), P::TextAreaSelector);
    manager.addGameHolder(holder.text.selectCmdExecutor.get(), P::SelectCommands);
    manager.addGameHolder(holder.layerKinds.dynamicLayerController.get(),
                          P::DynamicLayerController);
    manager.addGameHolder(holder.text.clickCmdExecutor.get(), P::ClickCommands);
    manager.addGameHolder(holder.timerEventSource.get(), P::TimerEvents);
    manager.addGameHolder(holder.eventManager.get(), P::EventManager);
    manager.addGameHolder(holder.userCmds.cmdExecutor.get(), P::UserCommands);
    manager.addGameHolder(holder.userCmds.frameHiderCmdExecutor.get(), P::FrameHider);
    manager.addGameHolder(holder.userCmds.autoClick.get(), P::AutoClick);
    manager.addGameHolder(holder.interactiveLayers.userLayerAttributes.get(),
                          P::UserLayerAttributes);
    manager.addGameHolder(holder.interactiveLayers.layerCursor.get(), P::LayerCursors);
}

// System holders go into a list of their own with SystemHolderPlace; as with the game holders,
// only the variables are checked for null.
void registerSystemHolders(ComponentHolder& holder, ContextManager& manager) {
    using P = SystemHolderPlace;
    if (holder.variables) {
        manager.addSystemHolder(&holder.variables->systemContextHolder(), P::SystemVariables);
    }
    manager.addSystemHolder(holder.resourceReadCheckList.get(), P::ResourceReadCheckList);
    manager.addSystemHolder(holder.readMessages.get(), P::ReadMessages);
}

void registerSummaries(ComponentHolder& holder, SaveComponents& save) {
    ContextManager& manager = *save.manager;
    const QelReader* reader = holder.reader.get();
    // The four summarizers are created fresh on each call, replacing any held earlier in
    // SaveComponents.
    save.chapter = std::make_shared<ContextSummarizerChapter>();
    save.comment = std::make_shared<ContextSummarizerComment>();
    save.date = std::make_shared<ContextSummarizerDate>();
    manager.addSummarizer(save.date.get(), SummarizerPlace::Date);
    manager.addSummarizer(save.chapter.get(), SummarizerPlace::Chapter);
    manager.addSummarizer(save.comment.get(), SummarizerPlace::Comment);
    // The chapter summarizer is also a game holder, so the chapter is part of the saved game state
    // as well as of its summary.
    manager.addGameHolder(save.chapter.get(), GameHolderPlace::Chapter);

    // Defaults are 104 by 78 when the options are absent, kept within 0 to 1024 by
    // thumbnailSizeOption.
    std::int32_t width = thumbnailSizeOption(reader, "SaveThumbnailSizeX", 104);
    std::int32_t height = thumbnailSizeOption(reader, "SaveThumbnailSizeY", 78);
    save.thumbnail = std::make_shared<ContextSummarizerCoveredThumbnail>(
        width, height, holder.effects.screenArea, reader);
    manager.addSummarizer(save.thumbnail.get(), SummarizerPlace::Thumbnail);
    // The thumbnail is added as a listener only when the player has an image effector; it is still
    // a summarizer without one.
    if (holder.effects.effector) {
        holder.effects.effector->addListener(save.thumbnail);
    }

    kelp::Guid guid =
        kelp::parseGuid(QelReader::getOptionString("ContextFileGameGuid", reader, ""));
    std::string title = optionText(reader, "Title", "");
    // The rich header is set only when the GUID option parses to a non-zero value and the title is
    // not empty; otherwise no header provider is set here.
    if (!guid.isZero() && !title.empty()) {
        manager.setHeaderProvider(std::make_shared<ContextFileHeaderRich>(
            save.chapter, guid, title, save.comment, save.thumbnail));
    }
}

} // namespace

void setupContextManager(ComponentHolder& holder) {
    const QelReader* reader = holder.reader.get();
    auto manager = std::make_shared<ContextManager>();
    manager->setContextDirectory(holder.contextDirectory());
    // The context title falls back to the option "Title" when "ContextTitle" is absent, and to an
    // empty text when both are.
    std::string title = optionText(reader, "ContextTitle", optionText(reader, "Title", "").c_str());
    std::string version = optionText(reader, "ContextVersion", "");
    // Only the low byte of the option is kept: 300 gives 44 (300 & 0xff).
    manager->setContextKey(
        static_cast<std::uint8_t>(QelReader::getOptionInt("ContextKey", 0, reader) & 0xff));
    manager->setTitleAndVersion(title, version);
    manager->setFileExtension(contextFileNameOption(reader, "ContextFileDotExtension", ".sdt"));
    manager->setSlotPrefix(contextFileNameOption(reader, "ContextFileNamePrefixSlot", "slot"));
    manager->setQuickPrefix(
        contextFileNameOption(reader, "ContextFileNamePrefixQuick", kDefaultQuickPrefix));
    // The number of quick files defaults to 10.
    manager->setQuickFileCount(QelReader::getOptionInt("ContextMaxRecentFilesQuick", 10, reader));
    // No prefix, no extension and a single quick file leave that file no name: its path would be
    // the save folder itself, and quick saves could be neither written nor loaded. (A slot file
    // name always holds the slot's digits.)
    if (manager->quickFileName(0) == manager->makePath("")) {
        kelp::core::log(3,
                        "The option ContextFileNamePrefixQuick (\"\") leaves the only quick file "
                        "no name (the extension is empty too); \"%s\" is used.",
                        kDefaultQuickPrefix);
        manager->setQuickPrefix(kDefaultQuickPrefix);
    }
    // Nor may a quick file take the name of a slot's file, the system file or the save on exit:
    // a quick save would overwrite it.
    const std::string taken = manager->quickFileNameTakenFrom(
        {systemContextFileName(reader), saveOnExitFileName(holder)});
    if (!taken.empty()) {
        kelp::core::log(
            3,
            "The option ContextFileNamePrefixQuick (\"%s\") gives a quick file the "
            "name of a slot's file, the system file or the save on exit (%s); \"%s\" "
            "is used.",
            optionText(reader, "ContextFileNamePrefixQuick", kDefaultQuickPrefix).c_str(),
            taken.c_str(), kDefaultQuickPrefix);
        manager->setQuickPrefix(kDefaultQuickPrefix);
    }
    // The proxy shares the finished manager; later wiring hands both on to other components.
    holder.save.manager = std::move(manager);
    holder.save.proxy = std::make_shared<UserSaveLoadProxy>(holder.save.manager);
}

bool wireSaveData(ComponentHolder& holder) {
    // When setupContextManager was not called earlier, the manager and proxy are created here.
    if (!holder.save.manager) {
        setupContextManager(holder);
    }
    SaveComponents& save = holder.save;
    ContextManager& manager = *save.manager;
    const QelReader* reader = holder.reader.get();

    // Game holders go in first, then system holders, then the summaries, which add the chapter as
    // a game holder; the proxy follows as the last game holder.
    registerGameHolders(holder, manager);
    registerSystemHolders(holder, manager);
    registerSummaries(holder, save);

    manager.addGameHolder(save.proxy.get(), GameHolderPlace::SaveLoadProxy);
    // The executor is registered only when a decoder exists, yet setDecoder below is called either
    // way, null included.
    save.executor = std::make_shared<ContextCmdExecutor>(holder.userCommands, save.manager,
                                                         save.chapter, save.proxy);
    if (holder.decoder) {
        holder.decoder->registerExecutor(*save.executor);
    }
    manager.setDecoder(holder.decoder);
    if (holder.userCommands) {
        // The save group gathers "Save", "QuickSave" and "DefaultSave" and the load group their
        // load counterparts, so the proxy can enable or disable each set together.
        for (const char* name : {"Save", "QuickSave", "DefaultSave"}) {
            save.proxy->saveGroup().addCmd(holder.userCommands->findCmd(name));
        }
        for (const char* name : {"Load", "QuickLoad", "DefaultLoad"}) {
            save.proxy->loadGroup().addCmd(holder.userCommands->findCmd(name));
        }
    }

    QelOptionMapPtr rewind = QelReader::getOptionMap(reader, "UserCmdRewind");
    // The rewind history limit is the "MaxCount" entry of the map option "UserCmdRewind", 0 when
    // either is absent.
    manager.setHistoryLimit(QelOptionMap::getInt("MaxCount", rewind, 0));

    // The flag makes the system context load only once per holder, even when wireSaveData runs
    // again; saveSystemContextOnExit writes only once it is set.
    if (!holder.systemContextLoaded) {
        const std::string systemName = systemContextFileName(reader);
        // Start-up holds the instance lock of the game by now (a second start never wires), so
        // no other player is saving into the folder: what a killed save left can go.
        if (!AppBase::getGlobalAppId(reader).empty()) {
            // The save-on-exit name is taken from its option directly rather than through
            // saveOnExitFileName, so its leftovers are removed even while that save is off.
            manager.removeLeftoverTemporaryFiles(
                {systemName, contextFileNameOption(reader, "SaveOnExitFileName",
                                                   "onexit" + holder.contextFileExtension())});
        }
        manager.setSystemFilePath(manager.makePath(systemName));
        manager.loadSystemContext();
        holder.systemContextLoaded = true;
    }
    // The return value is the result of the first snapshot, so a failure here reaches the caller
    // as false.
    return manager.takeSnapshot(false);
}

void saveGameOnExit(ComponentHolder& holder) {
    SaveComponents& save = holder.save;
    // Nothing is written unless the manager, reader and proxy exist and the wiring completed, so a
    // player whose wiring stopped part way writes no save on exit.
    if (!save.manager || !holder.reader || !save.proxy || !holder.wiringComplete) {
        return;
    }
    std::string name = saveOnExitFileName(holder);
    if (!name.empty()) {
        // The comment is translated through the message catalog, and makePath places the file in
        // the save folder.
        save.proxy->saveWithComment(kelp::MessageCatalog::translate("Auto Saved On Exit"),
                                    save.manager->makePath(name));
    }
}

void saveSystemContextOnExit(ComponentHolder& holder) {
    // Written only after start-up reached the loading, so a system file that was never read is not
    // overwritten.
    if (holder.save.manager && holder.systemContextLoaded) {
        holder.save.manager->saveSystemContext();
    }
}

} // namespace nov
