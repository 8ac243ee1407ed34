#pragma once

#include <string>
#include <utility>

namespace kelp::util {

// Where the settings and the user data of one scenario live.
class RegistryLocation {
public:
    RegistryLocation(std::string manufacturer, std::string application, std::string category)
        : manufacturer(std::move(manufacturer)), application(std::move(application)),
          category(std::move(category)) {}

    // The user-data type and the configured directory text from the settings values
    // "UserDataDirType" and "UserDataDirStr", looked up in the per-user root and then in the
    // system-wide root. A type other than 1, 2 or 3 sets typeRejected and the search goes on;
    // when no root gives a valid type, the result is (defaultUserDataType, "").
    std::pair<int, std::string> readUserDataDirSetting();

    std::string manufacturer;
    std::string application;
    std::string category;
    // Base of user-data type 3; empty means the executable's directory.
    std::string baseDirectory;
    int defaultUserDataType = 2;
    bool typeRejected = false;
};

struct UserDataDirectory {
    int type = 0; // 1, 2 or 3; 0 when no directory could be made
    std::string directory;
    // Type 1: the directory itself; type 3: the base under which "UserData" was made.
    std::string baseDirectory;
};

// Resolves the user-data directory by the configured type, falling through when a step gives
// nothing:
//   1  the configured directory, when it exists;
//   2  <application data>/<manufacturer>/<application>[/<category>], made on demand;
//   3  <base>/UserData/<user name or "UnknownUserName">, made on demand.
// Names from the scenario are escaped into single path components.
UserDataDirectory resolveUserDataDirectory(RegistryLocation& location);
std::string getUserDataDirectory(RegistryLocation& location);

} // namespace kelp::util
