#pragma once

#include "platform/util/settingsfile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelp::util {

// The two settings roots: the per-user one (read and write) and the system-wide one (read
// only).
enum class RegistryRoot { CurrentUser, LocalMachine };

// A settings key of one application, kept in files instead of a registry. A key is a folder
//   <root>/<manufacturer>/<application>[/<category level>...]
// whose values live in the file "values" inside it. The per-user root is
// $XDG_CONFIG_HOME/quaven (default ~/.config/quaven); the system-wide roots are "quaven" in
// each folder of $XDG_CONFIG_DIRS (default /etc/xdg), searched in order. The category may hold
// several levels separated by "\". Every level is escaped with escapePathComponent, so no name
// can lead outside the root. Values are typed: 32-bit numbers and texts stay distinct.
//
// Failures never throw: reads give their defaults, writes are dropped, and the sticky error
// flag records that something failed. Writes replace the values file atomically (temporary
// file, sync, rename) while holding an exclusive flock on "values.lock" beside it, so writers
// in any number of processes lose none of each other's values; temporary files that a writer
// which died left behind are removed by the next write. A values file that exists but cannot
// be read or is no values file (not a regular file, too large, an I/O error, no header line)
// is never replaced: reads give their defaults with the error flag, writes fail with it, and
// the problem is logged once per process, until the user repairs or removes the file.
class RegistryKey {
public:
    RegistryKey(std::string manufacturer, std::string application);
    // A null text counts as empty.
    RegistryKey(const char* manufacturer, const char* application);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key. Only when the key is closed and both the manufacturer and the
    // application are non-empty. Returns whether the key is open now.
    bool open(std::string_view category, RegistryRoot root);
    // Creates the key (every missing level) or opens it; the system-wide root cannot be
    // written, so creating there fails.
    bool create(std::string_view category, RegistryRoot root);
    void close();
    bool isOpen() const { return open_; }
    bool hasError() const { return error_; }

    // True when the key's values file is there and reads (false while closed). Leaves the
    // error flag alone.
    bool hasReadableValues() const;
    // True when the value exists (any type). Leaves the error flag alone.
    bool hasValue(std::string_view name) const;
    // A number value: true when non-zero; false and the error flag otherwise.
    bool readBool(std::string_view name);
    // A number value, or the default and the error flag.
    std::int32_t readInt(std::string_view name, std::int32_t defaultValue);
    // A text value of at most 4,096 bytes with its terminating zero, up to its first zero
    // byte; otherwise the default and the error flag.
    std::string readString(std::string_view name, std::string_view defaultValue);

    void writeBool(std::string_view name, bool value);
    void writeInt(std::string_view name, std::int32_t value);
    void writeString(std::string_view name, std::string_view value);
    // Removes the value (any type); removing a missing value is no error.
    void deleteValue(std::string_view name);
    // The names of the key's values, in byte order; empty while closed.
    std::vector<std::string> valueNames() const;

    // Groups the writes up to the matching commitChanges into one change of the values file.
    // Pairs may nest; the outermost commit writes. Closing the key commits what is pending.
    void beginChanges();
    // Writes what was grouped; false when this or an earlier write of the key failed.
    bool commitChanges();

    const std::string& manufacturer() const { return manufacturer_; }
    const std::string& application() const { return application_; }
    // The folder of the open key (UTF-8); empty while closed.
    const std::string& folder() const { return folder_; }

    // The folder of the per-user root and the system-wide roots in search order (UTF-8).
    static std::string userRoot();
    static std::vector<std::string> systemRoots();

    // The file-name form of one level: escaped, then in UTF-8.
    static std::string folderName(std::string_view level);

private:
    using Value = SettingsValue;
    using Values = SettingsValues;

    bool openAt(std::string_view category, RegistryRoot root, bool make);
    std::string keyPath(const std::string& root, std::string_view category) const;
    const Values& values() const;
    const Value* find(std::string_view name);
    void write(std::string_view name, Value value);
    // A value to write, or nothing to delete it.
    using Changes = std::map<std::string, std::optional<Value>, std::less<>>;
    void change(std::string_view name, std::optional<Value> value);
    bool commit(const Changes& changes);

    std::string manufacturer_;
    std::string application_;
    bool open_ = false;
    bool writable_ = false;
    bool error_ = false;
    std::string folder_;

    // Parsed values with the identity of the file they came from.
    mutable Values cache_;
    mutable std::string cacheStamp_;
    // The values file was last found there but unreadable.
    mutable bool fileBad_ = false;

    int batchDepth_ = 0;
    Changes pending_;
};

// Test hook: called after a new values file is written and synced, just before it replaces
// the old one. When it returns false the write stops there, as if the process had died.
void setSettingsCommitHookForTesting(std::function<bool()> hook);

} // namespace kelp::util
