/*
 * Works out where a scenario keeps its user data. readUserDataDirSetting reads a type and a
 * directory text from the settings store, trying the per-user root before the system-wide one.
 * resolveUserDataDirectory turns that type into a directory, dropping from type 1 to 2 to 3
 * whenever a step yields nothing. Directories for types 2 and 3 are created under the
 * application-data folder or under a base directory. Scenario names and the user name are escaped
 * so each becomes a single path component.
 */
#include "platform/util/registrylocation.h"

#include "platform/text/codepage.h"
#include "platform/resources/modulepath.h"
#include "platform/resources/paths.h"
#include "platform/util/pathcomponent.h"
#include "platform/util/registrykey.h"
#include "platform/util/systemfolders.h"

namespace kelp::util {

std::pair<int, std::string> RegistryLocation::readUserDataDirSetting() {
    // The per-user root is tried first, so a valid type there wins over any type in the
    // system-wide root.
    for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
        RegistryKey key(manufacturer, application);
        // A root that cannot be opened, or that has no type value, is skipped without setting
        // typeRejected.
        if (!key.open(category, root) || !key.hasValue("UserDataDirType")) {
            continue;
        }
        int type = key.readInt("UserDataDirType", 0);
        std::string text = key.readString("UserDataDirStr", "");
        if (type >= 1 && type <= 3) {
            return {type, text};
        }
        // An out-of-range type is remembered but does not end the search. For example, type 7 in
        // the per-user root and 3 in the system-wide root gives 3, with typeRejected set.
        typeRejected = true;
    }
    return {defaultUserDataType, ""};
}

UserDataDirectory resolveUserDataDirectory(RegistryLocation& location) {
    auto [type, configured] = location.readUserDataDirSetting();
    // This also catches a defaultUserDataType outside 1..3, which readUserDataDirSetting returns
    // unchecked.
    if (type < 1 || type > 3) {
        type = 2;
    }
    if (type == 1) {
        std::string full = getFullPath(configured);
        if (!full.empty() && isExistingDirectory(full)) {
            std::string dir = removeTrailingSeparator(full);
            return {1, dir, dir};
        }
        // A configured directory that cannot be made full, or that does not exist, falls through
        // to type 2 instead of failing.
        type = 2;
    }
    if (type == 2) {
        std::string dir = getAppDataDirectory();
        if (!dir.empty()) {
            dir = ensureSubdirectory(dir, escapePathComponent(location.manufacturer));
        }
        if (!dir.empty()) {
            dir = ensureSubdirectory(dir, escapePathComponent(location.application));
        }
        if (!dir.empty() && !location.category.empty()) {
            dir = ensureSubdirectory(dir, escapePathComponent(location.category));
        }
        if (!dir.empty()) {
            return {2, dir, ""};
        }
    }
    // Reached by type 3, and by type 2 when the application-data folder or one of its
    // subdirectories could not be made.
    std::string base = location.baseDirectory;
    if (base.empty()) {
        base = getExeDirectory();
    }
    base = removeTrailingSeparator(base);
    std::string dir = ensureSubdirectory(base, "UserData");
    if (!dir.empty()) {
        std::string user = getLogonUserName();
        dir = ensureSubdirectory(dir, user.empty() ? std::string("UnknownUserName")
                                                   : escapePathComponent(user));
    }
    if (!dir.empty()) {
        return {3, dir, base};
    }
    // Type 0 and empty paths, when even the UserData directory or the per-user directory below it
    // cannot be made.
    return {};
}

std::string getUserDataDirectory(RegistryLocation& location) {
    return resolveUserDataDirectory(location).directory;
}

} // namespace kelp::util
