#pragma once

#include "enginecore/codecmdexecutor.h"
#include "scenario/contextholder.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nov {

class ContextManager;
class ContextSummarizerChapter;
class UserCmd;
class UserCmdManager;

// A group of user commands that the scenario enables or disables together (the save commands,
// the load commands). While the group is disabled each of its commands carries one extra unit
// of its disable count. The state is part of the game context (record "UCE " and one byte).
class UserCmdEnabled : public ContextHolder {
public:
    explicit UserCmdEnabled(bool initialEnabled = false)
        : initialEnabled_(initialEnabled), enabled_(initialEnabled) {}

    // Appends the command; a disabled group disables it at once.
    void addCmd(const std::shared_ptr<UserCmd>& command);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    bool initialEnabled_;
    bool enabled_;
    std::vector<std::weak_ptr<UserCmd>> commands_;
};

// The player's own saves and loads (save window, quick save and load, the save on exit): they
// follow the scenario's switches, optionally take a snapshot first, and carry the comment. A
// failed load leaves the game in progress as the manager put it back.
class UserSaveLoadProxy : public ContextHolder {
public:
    // Creates both groups and registers them with the manager at their places.
    explicit UserSaveLoadProxy(std::shared_ptr<ContextManager> manager);
    ~UserSaveLoadProxy() override;

    bool saveWithComment(const std::string& comment, const std::string& path);
    bool loadFromFile(const std::string& path);
    void setSnapshotBeforeSave(bool on) { snapshotBeforeSave_ = on; }
    bool snapshotBeforeSave() const { return snapshotBeforeSave_; }
    UserCmdEnabled& saveGroup() { return *saveGroup_; }
    UserCmdEnabled& loadGroup() { return *loadGroup_; }
    ContextManager& manager() { return *manager_; }

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    std::shared_ptr<ContextManager> manager_;
    std::shared_ptr<UserCmdEnabled> saveGroup_;
    std::shared_ptr<UserCmdEnabled> loadGroup_;
    bool snapshotBeforeSave_ = false;
};

// Whether a file name from the scenario stays inside the context directory: not empty, not
// absolute (no leading separator, no drive), no ".." component. Sub-folders are fine.
bool isContainedContextFileName(std::string_view name);
// Whether a name from the scenario's options is a plain file name of the context directory: not
// empty, no separator, not "." or "..", no drive.
bool isPlainContextFileName(std::string_view name);

// The scenario's save commands: 64 save, 65 save switches, 66 load, 67 load switch, 68 chapter,
// 69 save the system context, 70 test a save file, 71 save point.
class ContextCmdExecutor : public NoBlockCodeCmdExecutorImpl<ContextCmdExecutor> {
public:
    static const CodeCmdEntry<ContextCmdExecutor> kCommandTable[];

    ContextCmdExecutor(std::shared_ptr<UserCmdManager> commands,
                       std::shared_ptr<ContextManager> manager,
                       std::shared_ptr<ContextSummarizerChapter> chapter,
                       std::shared_ptr<UserSaveLoadProxy> proxy);

private:
    void cmdSave();
    void cmdSaveSettings();
    void cmdLoad();
    void cmdLoadSettings();
    void cmdSetChapter();
    void cmdSaveSystemContext();
    void cmdTestFile();
    void cmdSavePoint();
    // The file of command 64 or 66: tag 0 a slot, tag 1 a file name (which wins), tag 3 where
    // to go on after a save. named is false without either; path is empty for a refused name.
    struct FileArguments {
        bool named = false;
        std::string path;
        std::int32_t position = -1;
    };
    FileArguments readFileArguments();
    // Starts the named user command even while the player may not run it.
    void runUserCommand(std::string_view name);
    // The context path of a scenario file name; empty (and a log line) when it would leave the
    // context directory.
    std::string namedPath(const std::string& name);
    void continueAt(std::int32_t position);

    std::shared_ptr<UserCmdManager> commands_;
    std::shared_ptr<ContextManager> manager_;
    std::shared_ptr<ContextSummarizerChapter> chapter_;
    std::shared_ptr<UserSaveLoadProxy> proxy_;
};

} // namespace nov
