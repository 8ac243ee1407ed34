/*
 * Gathers the scenario's save and load machinery. UserCmdEnabled switches a group of user commands
 * on and off as one, and its state goes into the game context. UserSaveLoadProxy registers a save
 * group and a load group with the ContextManager, and it gates the player's saves and loads on
 * them. The two file name checks keep scenario names inside the context directory.
 * ContextCmdExecutor runs commands 64 to 71 through kCommandTable; each reads tagged arguments
 * until the end marker, acts through the manager or proxy, and jumps on success to a position that
 * the scenario gave.
 */
#include "services/contextcmdexecutor.h"

#include "enginecore/decoder.h"
#include "enginecore/usercmd.h"
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "platform/text/log.h"
#include "scenario/codereader.h"
#include "scenario/streamwriters.h"
#include "services/contextmanager.h"
#include "services/contextsummary.h"

#include <optional>

namespace nov {

// ---- UserCmdEnabled

void UserCmdEnabled::addCmd(const std::shared_ptr<UserCmd>& command) {
    // A null command is ignored and never stored.
    if (!command) {
        return;
    }
    // The group holds weak pointers, so it does not keep a command alive; expired ones are skipped
    // in setEnabled.
    commands_.push_back(command);
    if (!enabled_) {
        command->disable();
    }
}

void UserCmdEnabled::setEnabled(bool enabled) {
    // Without this return a second disable would add a second unit to each command's disable
    // count, and one enable would not undo it.
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    for (const std::weak_ptr<UserCmd>& weak : commands_) {
        if (std::shared_ptr<UserCmd> command = weak.lock()) {
            if (enabled) {
                command->enable();
            } else {
                command->disable();
            }
        }
    }
}

bool UserCmdEnabled::reset() {
    // Goes back to the constructor's initial state, which is disabled by default.
    setEnabled(initialEnabled_);
    return true;
}

void UserCmdEnabled::save(kelp::io::OutputStream& out) {
    // The four-byte tag lets load reject a stream that is not at this record.
    out.write("UCE ", 4);
    writeU8(out, enabled_ ? 1 : 0);
}

bool UserCmdEnabled::load(kelp::io::InputStream& in) {
    // On a wrong tag the flag byte is not read and the state is unchanged.
    if (kelp::io::readFixedString(in, 4) != "UCE ") {
        return false;
    }
    // Any nonzero byte enables the group.
    setEnabled(kelp::io::readU8(in) != 0);
    return true;
}

// ---- UserSaveLoadProxy

UserSaveLoadProxy::UserSaveLoadProxy(std::shared_ptr<ContextManager> manager)
    : manager_(std::move(manager)), saveGroup_(std::make_shared<UserCmdEnabled>()),
      loadGroup_(std::make_shared<UserCmdEnabled>()) {
    // The manager keeps raw pointers to both groups, so the destructor removes them again.
    manager_->addGameHolder(saveGroup_.get(), GameHolderPlace::SaveGroup);
    manager_->addGameHolder(loadGroup_.get(), GameHolderPlace::LoadGroup);
}

UserSaveLoadProxy::~UserSaveLoadProxy() {
    manager_->removeGameHolder(saveGroup_.get());
    manager_->removeGameHolder(loadGroup_.get());
}

bool UserSaveLoadProxy::saveWithComment(const std::string& comment, const std::string& path) {
    // A disabled group refuses before any snapshot is taken or comment set.
    if (!saveGroup_->isEnabled()) {
        return false;
    }
    // With the flag on, the save holds the state at this moment rather than at the last save
    // point; a failed snapshot stops the save.
    if (snapshotBeforeSave_ && !manager_->takeSnapshotBeforeSave()) {
        return false;
    }
    // Without a summarizer named "comment", the comment is dropped.
    auto* commentSummary =
        dynamic_cast<ContextSummarizerComment*>(manager_->findSummarizer("comment"));
    if (commentSummary != nullptr) {
        commentSummary->setText(comment);
    }
    bool saved = manager_->saveFile(path);
    // A comment that a failed save did not write must not turn up in a later save.
    if (commentSummary != nullptr) {
        commentSummary->setText({});
    }
    return saved;
}

bool UserSaveLoadProxy::loadFromFile(const std::string& path) {
    if (!loadGroup_->isEnabled()) {
        return false;
    }
    // A failed load has put the game back as it was before (or, when even that failed, to its
    // start): the player keeps playing the game in progress.
    return manager_->loadFile(path);
}

// Only the flag is reset here; the two groups are reset as holders of their own.
bool UserSaveLoadProxy::reset() {
    snapshotBeforeSave_ = false;
    return true;
}

// A bare byte with no tag, unlike the groups' record.
void UserSaveLoadProxy::save(kelp::io::OutputStream& out) {
    writeU8(out, snapshotBeforeSave_ ? 1 : 0);
}

bool UserSaveLoadProxy::load(kelp::io::InputStream& in) {
    snapshotBeforeSave_ = kelp::io::readU8(in) != 0;
    return true;
}

// ---- file names from the scenario

bool isContainedContextFileName(std::string_view name) {
    // Empty names and names starting with either separator are refused.
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return false;
    }
    // A colon as second character marks a drive, as in "C:save".
    if (name.size() >= 2 && name[1] == ':') {
        return false;
    }
    // The loop splits on both separators and tests each component for "..". Because it runs while
    // start <= size, a trailing empty component is visited too. For example, "a/../b" yields "a",
    // "..", "b" and is refused, while "a/b.." passes.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool isPlainContextFileName(std::string_view name) {
    // ".." is already refused by the containment check, but "." is not.
    return isContainedContextFileName(name) &&
           name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

// ---- ContextCmdExecutor

const CodeCmdEntry<ContextCmdExecutor> ContextCmdExecutor::kCommandTable[] = {
    {64, false, &ContextCmdExecutor::cmdSave},
    {65, false, &ContextCmdExecutor::cmdSaveSettings},
    {66, false, &ContextCmdExecutor::cmdLoad},
    {67, false, &ContextCmdExecutor::cmdLoadSettings},
    {68, false, &ContextCmdExecutor::cmdSetChapter},
    {69, false, &ContextCmdExecutor::cmdSaveSystemContext},
    {70, false, &ContextCmdExecutor::cmdTestFile},
    {71, true, &ContextCmdExecutor::cmdSavePoint},
    {0, false, nullptr},
};

ContextCmdExecutor::ContextCmdExecutor(std::shared_ptr<UserCmdManager> commands,
                                       std::shared_ptr<ContextManager> manager,
                                       std::shared_ptr<ContextSummarizerChapter> chapter,
                                       std::shared_ptr<UserSaveLoadProxy> proxy)
    : commands_(std::move(commands)), manager_(std::move(manager)), chapter_(std::move(chapter)),
      proxy_(std::move(proxy)) {}

std::string ContextCmdExecutor::namedPath(const std::string& name) {
    // An empty result tells every caller to do nothing for this file.
    if (!isContainedContextFileName(name)) {
        kelp::core::log(3, "The save file name \"%s\" leaves the save folder and is refused.",
                        name.c_str());
        return {};
    }
    return manager_->makePath(name);
}

void ContextCmdExecutor::continueAt(std::int32_t position) {
    // -1 means go on after the command.
    if (position != -1) {
        reader().setPosition(position);
    }
}

void ContextCmdExecutor::runUserCommand(std::string_view name) {
    if (!commands_) {
        return;
    }
    if (std::shared_ptr<UserCmd> command = commands_->findCmd(name)) {
        // This is the scenario's own request, so it runs even while a group has disabled the
        // command. A missing manager or command does nothing.
        command->startEvenIfDisabled();
    }
}

ContextCmdExecutor::FileArguments ContextCmdExecutor::readFileArguments() {
    CodeReader& code = reader();
    FileArguments a;
    std::optional<std::int32_t> slot;
    std::optional<std::string> name;
    // The value of an unknown tag is still evaluated so the reader stays aligned with the next
    // tag.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            slot = code.evaluateInt();
        } else if (tag == 1) {
            name = code.readNativeString();
        } else if (tag == 3) {
            a.position = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // A name wins over a slot even when the name is refused. For example, slot 5 with the name
    // "../x" gives named true and an empty path, and nothing is saved.
    a.named = name || slot;
    if (name) {
        a.path = namedPath(*name);
    } else if (slot) {
        a.path = manager_->slotFileName(*slot);
    }
    return a;
}

void ContextCmdExecutor::cmdSave() {
    FileArguments a = readFileArguments();
    if (!a.named) {
        // Without a file the player's own Save command runs instead.
        runUserCommand("Save");
    } else if (!a.path.empty() && manager_->saveFile(a.path)) {
        continueAt(a.position);
    }
}

void ContextCmdExecutor::cmdSaveSettings() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        // Tag 0 switches the save group and tag 1 the snapshot-before-save flag; without a proxy
        // the values are still evaluated.
        if (tag == 0) {
            bool enabled = code.evaluateBool();
            if (proxy_) {
                proxy_->saveGroup().setEnabled(enabled);
            }
        } else if (tag == 1) {
            bool snapshot = code.evaluateBool();
            if (proxy_) {
                proxy_->setSnapshotBeforeSave(snapshot);
            }
        } else {
            code.evaluateVoid();
        }
    }
}

void ContextCmdExecutor::cmdLoad() {
    FileArguments a = readFileArguments();
    if (!a.named) {
        // Without a file the player's Load command runs instead.
        runUserCommand("Load");
        return;
    }
    // A refused name loads nothing and the command just ends.
    if (a.path.empty()) {
        return;
    }
    // The command ends before the load, so that the state kept to be put back on a failure
    // goes on after this command, and a loaded game is not ended by it.
    finishBlockingCommand();
    // The result is not checked: on success the loaded game's own position takes over.
    manager_->loadFile(a.path);
}

void ContextCmdExecutor::cmdLoadSettings() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            bool enabled = code.evaluateBool();
            if (proxy_) {
                proxy_->loadGroup().setEnabled(enabled);
            }
        } else {
            code.evaluateVoid();
        }
    }
}

void ContextCmdExecutor::cmdSetChapter() {
    CodeReader& code = reader();
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            // The text goes to the chapter summarizer, which supplies it to later saves.
            std::string text = code.readNativeString();
            if (chapter_) {
                chapter_->setText(std::move(text));
            }
        } else {
            code.evaluateVoid();
        }
    }
}

void ContextCmdExecutor::cmdSaveSystemContext() {
    CodeReader& code = reader();
    std::int32_t position = -1;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            // Tag 0 is the position to jump to after the system context is saved.
            position = code.evaluateInt();
        } else {
            code.evaluateVoid();
        }
    }
    // The jump happens only when the system file was written.
    if (manager_->saveSystemContext()) {
        continueAt(position);
    }
}

void ContextCmdExecutor::cmdTestFile() {
    CodeReader& code = reader();
    std::int32_t readable = -1;
    std::int32_t unreadable = -1;
    std::optional<std::string> path;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        // Tag 0 and tag 1 are the jump targets; tags 2 and 3 pick the file, and the last one given
        // wins.
        if (tag == 0) {
            readable = code.evaluateInt();
        } else if (tag == 1) {
            unreadable = code.evaluateInt();
        } else if (tag == 2) {
            path = manager_->slotFileName(code.evaluateInt());
        } else if (tag == 3) {
            path = namedPath(code.readNativeString());
        } else {
            code.evaluateVoid();
        }
    }
    // With no file at all there is no jump, not even to the unreadable target.
    if (!path) {
        return;
    }
    // A file counts as readable when its head checks and all its summaries can be read. A refused
    // name counts as unreadable.
    bool exists = !path->empty() && manager_->readFileSummaries(*path, nullptr) != nullptr;
    continueAt(exists ? readable : unreadable);
}

void ContextCmdExecutor::cmdSavePoint() {
    // The snapshot records the decoder after this command, not inside it.
    finishBlockingCommand();
    // Keeps the previous snapshot, so the save point may join the current place or push it to the
    // history.
    manager_->takeSnapshot(true);
}

} // namespace nov
