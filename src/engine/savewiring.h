#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nov {

class ComponentHolder;
class ContextCmdExecutor;
class ContextManager;
class ContextSummarizerChapter;
class ContextSummarizerComment;
class ContextSummarizerCoveredThumbnail;
class ContextSummarizerDate;
class UserSaveLoadProxy;

// The save data of a player: the manager, the four summaries, the player's save/load proxy
// with its two enable groups, and the scenario's save commands 64-71.
struct SaveComponents {
    std::shared_ptr<ContextManager> manager;
    std::shared_ptr<ContextSummarizerDate> date;
    std::shared_ptr<ContextSummarizerChapter> chapter;
    std::shared_ptr<ContextSummarizerComment> comment;
    std::shared_ptr<ContextSummarizerCoveredThumbnail> thumbnail;
    std::shared_ptr<UserSaveLoadProxy> proxy;
    std::shared_ptr<ContextCmdExecutor> executor;
};

class QelReader;

// The thumbnail sizes that the player's own summary reader accepts.
inline constexpr std::int32_t kMaxSaveThumbnailSize = 1024;

// A file name, prefix or extension of the save folder from the scenario's option: the option's
// text when it is empty or a plain name of that folder, otherwise (with a log line) the
// fallback; the fallback too when the option is absent.
std::string contextFileNameOption(const QelReader* reader, const char* option,
                                  const std::string& fallback);
// The file name of the system context: the option "SystemContextFileName", "persists.cfg" when
// it is absent, empty or refused.
std::string systemContextFileName(const QelReader* reader);

// Creates the manager and sets it up from the scenario's options (directory, title and
// version, key, extension, prefixes, quick file count). First of the wiring, so that the
// components made later can be handed the manager.
void setupContextManager(ComponentHolder& holder);

// After every other component: registers each game and system holder the player has at its
// place in the lists, the summaries (and the thumbnail as a transition listener), the header
// of named games, the proxy and commands 64-71 (enabling groups of the user commands present),
// the rewind limit; then reads the system context file once and takes the first snapshot.
// False when no first snapshot can be taken.
bool wireSaveData(ComponentHolder& holder);

// The file name of the save on exit: the option "SaveOnExitFileName" ("onexit" and the save
// extension) while "SaveOnExitEnabled" is set, else empty. Empty means no save on exit.
std::string saveOnExitFileName(const ComponentHolder& holder);
// At shutdown, before the components go, the first of what is written: the save on exit (when
// the scenario asks for it and the wiring completed).
void saveGameOnExit(ComponentHolder& holder);
// At shutdown, the last of what is written (after the user settings and key bindings): the
// system context file, when start-up reached its loading.
void saveSystemContextOnExit(ComponentHolder& holder);

} // namespace nov
