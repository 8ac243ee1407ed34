/*
 * Keeps a settings key in a folder whose "values" file holds typed values. openAt resolves the
 * folder from the root, the escaped manufacturer and application, and the category levels. Reads
 * go through values(), which re-reads the file on each call and reparses only when the file's
 * stamp has changed. Writes go through change, which either collects them in pending_ during a
 * beginChanges/commitChanges batch or commits them at once. commit merges them into what is on
 * disk under an exclusive flock and replaces the file by rename; failures only set the sticky
 * error_ flag.
 */
#include "platform/util/registrykey.h"

#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/util/pathcomponent.h"
#include "platform/util/settingsfile.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelp::util {

namespace {

constexpr char kValuesFile[] = "values";
// Every read-modify-write of the values file holds an exclusive flock on this file beside it.
constexpr char kLockFile[] = "values.lock";
// Temporary files of a write in progress: ".values.XXXXXX".
constexpr char kTempPrefix[] = ".values.";
// A values file larger than this is not a settings file; it reads as empty.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;
// The longest text a read accepts, its terminating zero included.
constexpr std::size_t kMaxTextBytes = 4096;

enum class FileState { Missing, Ok, Bad };

// Closes a descriptor when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
// A function-local static, initialised on first use; hookMutex guards setting it, and commit
// copies it under that mutex and calls the copy outside it.
std::function<bool()>& commitHook() {
    static std::function<bool()> hook;
    return hook;
}

// HOME wins when it is set and non-empty; otherwise the passwd entry of the real user id is read
// with the reentrant getpwuid_r into a 16 KiB buffer; empty when neither gives a directory.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd pw;
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir) {
        return result->pw_dir;
    }
    return {};
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the values file at path. Missing: there is none (nothing to lose). Bad: it exists but
// cannot be opened, is no regular file, is too large, fails to read or is no values file.
FileState readValuesFile(const std::string& path, SettingsValues& values, std::string& stamp) {
    // Cleared first so that nothing from an earlier read carries over into this one.
    values.clear();
    stamp.clear();
    int fd;
    do {
        // O_NONBLOCK keeps open from hanging on a FIFO put under the name, and O_NOCTTY keeps a
        // terminal device from becoming the controlling terminal; such files are then rejected as
        // not regular.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Only ENOENT counts as Missing; any other failure, such as EACCES, is Bad, so a file that
        // exists but cannot be opened is never overwritten.
        return errno == ENOENT ? FileState::Missing : FileState::Bad;
    }
    FileDescriptor holder(fd);
    struct stat st;
    // Directories, devices and files over 16 MiB are rejected before a buffer of the file's size
    // is allocated.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        return FileState::Bad;
    }
    // The stamp joins device, inode, size and modification time to nanoseconds, e.g.
    // "2049:1311:57:1000.500000000"; a replacement by rename has a new inode, so it differs even
    // when the size and time match.
    stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
            std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    // Reads at most the size from fstat, retrying EINTR; if the file shrank in between, only the
    // bytes actually read are parsed.
    while (done < content.size()) {
        ssize_t n = ::read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return FileState::Bad;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    content.resize(done);
    if (!parseSettingsText(content, values)) {
        return FileState::Bad;
    }
    return FileState::Ok;
}

// Says once per process and file that a values file is left alone.
void reportBadFile(const std::string& path) {
    // The set is guarded so that concurrent callers log each path only once; the log call itself
    // runs outside the lock.
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(path).second) {
            return;
        }
    }
    kelp::core::log(3,
                    "The settings file %s cannot be read; it is left unchanged and no setting "
                    "is saved to it until it is repaired or removed.",
                    path.c_str());
}

// Removes the temporary files that a writer which died left in folder. Only called with the
// key's lock held, when no other writer can have one in progress.
void removeStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::string_view prefix(kTempPrefix);
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        // Only names strictly longer than ".values." that start with it, the form mkostemp
        // produces in commit; "values" and "values.lock" do not start with a dot and are kept.
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// Loops over partial writes and retries EINTR; a write of zero bytes counts as failure so the loop
// cannot spin.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// An empty function removes the hook.
void setSettingsCommitHookForTesting(std::function<bool()> hook) {
    std::lock_guard lock(hookMutex());
    commitHook() = std::move(hook);
}

RegistryKey::RegistryKey(std::string manufacturer, std::string application)
    : manufacturer_(std::move(manufacturer)), application_(std::move(application)) {}

RegistryKey::RegistryKey(const char* manufacturer, const char* application)
    : RegistryKey(std::string(manufacturer ? manufacturer : ""),
                  std::string(application ? application : "")) {}

RegistryKey::~RegistryKey() {
    close();
}

// XDG_CONFIG_HOME is used only when it is absolute; otherwise home plus "/.config". Without a home
// directory the result is empty, and opening under CurrentUser then fails.
std::string RegistryKey::userRoot() {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        std::string home = homeDirectory();
        if (home.empty()) {
            return {};
        }
        base = home + "/.config";
    }
    return base + "/quaven";
}

// Splits on ":" and keeps only absolute entries, e.g. "/etc/xdg::rel:/opt/cfg" gives
// "/etc/xdg/quaven" and "/opt/cfg/quaven"; the <= bound lets the loop see a trailing empty entry
// and skip it.
std::vector<std::string> RegistryKey::systemRoots() {
    std::string dirs = "/etc/xdg";
    if (const char* env = std::getenv("XDG_CONFIG_DIRS"); env && *env) {
        dirs = env;
    }
    std::vector<std::string> roots;
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(pos, end - pos);
        if (!dir.empty() && dir[0] == '/') {
            roots.push_back(dir + "/quaven");
        }
        pos = end + 1;
    }
    return roots;
}

// An empty UTF-8 result for non-empty input is taken as a failed conversion; the fallback then
// hexes control bytes, "%" and every byte of 0x80 or above, so 0xE9 becomes "%E9" and an escaped
// "%2F" becomes "%252F".
std::string RegistryKey::folderName(std::string_view level) {
    std::string escaped = escapePathComponent(level);
    std::string utf8 = acpToUtf8(escaped);
    if (!utf8.empty() || escaped.empty()) {
        return utf8;
    }
    // Not text of the system code page: keep its bytes readable as hex.
    std::string hexed;
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : escaped) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%' || c >= 0x80) {
            hexed += '%';
            hexed += hex[c >> 4];
            hexed += hex[c & 15];
        } else {
            hexed += ch;
        }
    }
    return hexed;
}

// Each level is escaped on its own, so a "/" inside a level cannot create an extra folder. Empty
// levels are skipped: "A\\\\B\\" gives ".../A/B". The loop runs up to i == size so the last level
// is flushed.
std::string RegistryKey::keyPath(const std::string& root, std::string_view category) const {
    std::string path = root + "/" + folderName(manufacturer_) + "/" + folderName(application_);
    // Category levels are separated by "\" (never the second byte of a double-byte character).
    std::size_t start = 0;
    for (std::size_t i = 0; i <= category.size(); ++i) {
        // A lead byte and its following byte are stepped over together, so a trail byte equal to
        // "\" never splits a level.
        if (i < category.size() && isDbcsLeadByte(static_cast<unsigned char>(category[i])) &&
            i + 1 < category.size()) {
            ++i;
            continue;
        }
        if (i == category.size() || category[i] == '\\') {
            if (i > start) {
                path += "/" + folderName(category.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return path;
}

bool RegistryKey::openAt(std::string_view category, RegistryRoot root, bool make) {
    // An open key stays where it is and reports true, so it must be closed before opening another
    // category; empty names never open.
    if (open_ || manufacturer_.empty() || application_.empty()) {
        return open_;
    }
    if (root == RegistryRoot::CurrentUser) {
        std::string base = userRoot();
        if (base.empty()) {
            return false;
        }
        std::string path = keyPath(base, category);
        // Errors from create_directories are ignored; the isDirectory check below decides, and it
        // also accepts a folder that already existed.
        if (make) {
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
        }
        if (!isDirectory(path)) {
            return false;
        }
        folder_ = path;
        writable_ = true;
    } else {
        // The system roots are read-only: create fails there, and open takes the first root, in
        // XDG_CONFIG_DIRS order, whose key folder exists.
        if (make) {
            return false;
        }
        for (const auto& base : systemRoots()) {
            std::string path = keyPath(base, category);
            if (isDirectory(path)) {
                folder_ = path;
                break;
            }
        }
        if (folder_.empty()) {
            return false;
        }
        writable_ = false;
    }
    // Dropping the cache and its stamp keeps values of a previously opened folder from being
    // reused.
    open_ = true;
    cache_.clear();
    cacheStamp_.clear();
    return true;
}

bool RegistryKey::open(std::string_view category, RegistryRoot root) {
    return openAt(category, root, false);
}

bool RegistryKey::create(std::string_view category, RegistryRoot root) {
    return openAt(category, root, true);
}

// Pending batched changes are committed even when the batch is unfinished; a failure only sets
// error_, which close leaves set.
void RegistryKey::close() {
    if (!pending_.empty()) {
        batchDepth_ = 0;
        Changes changes = std::move(pending_);
        pending_.clear();
        commit(changes);
    }
    batchDepth_ = 0;
    open_ = false;
    writable_ = false;
    folder_.clear();
    cache_.clear();
    cacheStamp_.clear();
}

// Re-reads the file on every call and keeps the parsed cache when the stamp matches. Missing or
// Bad empties the cache; Bad also sets fileBad_ and logs the path once. The returned reference may
// change on the next call.
const RegistryKey::Values& RegistryKey::values() const {
    if (!open_) {
        cache_.clear();
        cacheStamp_.clear();
        return cache_;
    }
    Values fresh;
    std::string stamp;
    const std::string path = folder_ + "/" + kValuesFile;
    switch (readValuesFile(path, fresh, stamp)) {
    case FileState::Missing:
        fileBad_ = false;
        cache_.clear();
        cacheStamp_.clear();
        break;
    case FileState::Bad:
        fileBad_ = true;
        reportBadFile(path);
        cache_.clear();
        cacheStamp_.clear();
        break;
    case FileState::Ok:
        fileBad_ = false;
        if (stamp != cacheStamp_) {
            cache_ = std::move(fresh);
            cacheStamp_ = stamp;
        }
        break;
    }
    return cache_;
}

// An unreadable file turns into the sticky error flag here; hasValue and valueNames use values()
// directly and leave the flag alone.
const RegistryKey::Value* RegistryKey::find(std::string_view name) {
    const auto& all = values();
    if (fileBad_) {
        error_ = true;
    }
    auto it = all.find(name);
    return it == all.end() ? nullptr : &it->second;
}

// A separate read that touches neither the cache nor fileBad_.
bool RegistryKey::hasReadableValues() const {
    if (!open_) {
        return false;
    }
    Values values;
    std::string stamp;
    return readValuesFile(folder_ + "/" + kValuesFile, values, stamp) == FileState::Ok;
}

bool RegistryKey::hasValue(std::string_view name) const {
    if (!open_) {
        return false;
    }
    const auto& all = values();
    return all.find(name) != all.end();
}

bool RegistryKey::readBool(std::string_view name) {
    // On a closed key the file is not read at all; the result is false with the error flag.
    const Value* v = open_ ? find(name) : nullptr;
    if (!v || v->isText) {
        error_ = true;
        return false;
    }
    return v->number != 0;
}

std::int32_t RegistryKey::readInt(std::string_view name, std::int32_t defaultValue) {
    const Value* v = open_ ? find(name) : nullptr;
    if (!v || v->isText) {
        error_ = true;
        return defaultValue;
    }
    // writeInt stores the value as std::uint32_t, so casting back returns it unchanged: -1 is
    // stored as 4294967295 and read as -1.
    return static_cast<std::int32_t>(v->number);
}

std::string RegistryKey::readString(std::string_view name, std::string_view defaultValue) {
    const Value* v = open_ ? find(name) : nullptr;
    // size + 1 counts the terminating zero, so 4,095 bytes is the longest text accepted; the
    // result stops at the first zero byte, so "ab\0c" reads as "ab".
    if (!v || !v->isText || v->text.size() + 1 > kMaxTextBytes) {
        error_ = true;
        return std::string(defaultValue);
    }
    return v->text.substr(0, v->text.find('\0'));
}

void RegistryKey::writeBool(std::string_view name, bool value) {
    Value v;
    v.number = value ? 1 : 0;
    write(name, std::move(v));
}

void RegistryKey::writeInt(std::string_view name, std::int32_t value) {
    Value v;
    v.number = static_cast<std::uint32_t>(value);
    write(name, std::move(v));
}

void RegistryKey::writeString(std::string_view name, std::string_view value) {
    Value v;
    v.isText = true;
    v.text.assign(value);
    write(name, std::move(v));
}

void RegistryKey::beginChanges() {
    ++batchDepth_;
}

// An unmatched commit does not take the depth below zero; an inner commit or an empty batch writes
// nothing and returns the negated sticky flag.
bool RegistryKey::commitChanges() {
    if (batchDepth_ > 0) {
        --batchDepth_;
    }
    if (batchDepth_ > 0 || pending_.empty()) {
        return !error_;
    }
    // pending_ is emptied before commit, so changes of a failed commit are not kept for a later
    // one.
    Changes changes = std::move(pending_);
    pending_.clear();
    return commit(changes);
}

void RegistryKey::deleteValue(std::string_view name) {
    change(name, std::nullopt);
}

std::vector<std::string> RegistryKey::valueNames() const {
    std::vector<std::string> names;
    if (!open_) {
        return names;
    }
    for (const auto& [name, value] : values()) {
        names.push_back(name);
    }
    return names;
}

void RegistryKey::write(std::string_view name, Value value) {
    change(name, std::move(value));
}

// A closed or read-only key refuses the change and sets the flag. In a batch a later change of the
// same name replaces the earlier one, and a deletion is kept as an empty optional.
void RegistryKey::change(std::string_view name, std::optional<Value> value) {
    if (!open_ || !writable_) {
        error_ = true;
        return;
    }
    if (batchDepth_ > 0) {
        pending_[std::string(name)] = std::move(value);
        return;
    }
    Changes changes;
    changes.emplace(std::string(name), std::move(value));
    commit(changes);
}

bool RegistryKey::commit(const Changes& changes) {
    if (!open_ || !writable_) {
        error_ = true;
        return false;
    }
    // One writer at a time, in this and every other process: the values are read, changed and
    // replaced under the lock, so that no writer's keys are lost.
    const std::string lockPath = folder_ + "/" + kLockFile;
    // O_NOFOLLOW refuses a symbolic link at the lock path; the lock file is created with mode 0600
    // when absent and is never removed.
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        error_ = true;
        return false;
    }
    int locked;
    do {
        // Blocks until writers in other processes release the lock, retrying on EINTR; the lock
        // goes when the descriptor is closed on return.
        locked = ::flock(lock.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        error_ = true;
        return false;
    }
    removeStaleTemporaries(folder_);

    // Start from what is on disk now. A file that is there but cannot be read is the user's
    // and is never replaced.
    const std::string target = folder_ + "/" + kValuesFile;
    Values updated;
    std::string stamp;
    // Missing counts as no values, so the first write creates the file.
    if (readValuesFile(target, updated, stamp) == FileState::Bad) {
        fileBad_ = true;
        reportBadFile(target);
        error_ = true;
        return false;
    }
    // Erasing a name that is not there changes nothing, so deleting a missing value succeeds.
    for (const auto& [name, value] : changes) {
        if (value) {
            updated[name] = *value;
        } else {
            updated.erase(name);
        }
    }
    const std::string text = formatSettingsText(updated);

    std::string temp = folder_ + "/" + kTempPrefix + "XXXXXX";
    // mkostemp fills in the XXXXXX inside temp's buffer, so temp then names the created file; a
    // leftover one is removed by a later commit.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = true;
        return false;
    }
    // Data is synced before the rename, so a crash leaves either the old file or the complete new
    // one; a failing close also counts as failure.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        std::function<bool()> hook;
        {
            std::lock_guard guard(hookMutex());
            hook = commitHook();
        }
        // A false result from the hook skips the rename, and the temporary file is unlinked below.
        if (hook && !hook()) {
            ok = false;
        } else {
            ok = ::rename(temp.c_str(), target.c_str()) == 0;
        }
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error_ = true;
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // file has already been replaced.
    int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    fileBad_ = false;
    // Clearing the stamp makes the next values() call take the new file's contents.
    cacheStamp_.clear();
    return true;
}

} // namespace kelp::util
