/*
 * Checks how the user data directory is chosen from the UserDataDirType and UserDataDirStr
 * settings, and checks toLocalDateTime. The fixture redirects the XDG config and data roots into a
 * scratch directory, and setType writes a values file into the user or system root.
 * resolveUserDataDirectory then returns a type with its directory and base directory: 1 for a
 * configured folder that exists, 2 for the application data folder, 3 for a UserData folder under
 * the base directory, and 0 when none can be made. A rejected user type falls back to the system
 * root and sets typeRejected.
 */
#include "platform/util/registrykey.h"
#include "platform/util/registrylocation.h"
#include "platform/util/systemfolders.h"
#include "support/scratchdir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

namespace {

using kelp::util::RegistryKey;
using kelp::util::RegistryLocation;
using kelp::util::RegistryRoot;

class UserDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.file("user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", dir.file("sys").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    }

    // Writes a values file for Maker/Game, plus the category when one is given, with the type as
    // an unsigned decimal dword and the text only when it is not empty.
    void setType(RegistryRoot root, const std::string& category, int type, std::string text = "") {
        std::string folder =
            (root == RegistryRoot::CurrentUser ? dir.file("user") : dir.file("sys")) +
            "/quaven/Maker/Game" + (category.empty() ? "" : "/" + category);
        std::filesystem::create_directories(folder);
        std::string values = "quaven-settings 1\ndword UserDataDirType " +
                             std::to_string(static_cast<std::uint32_t>(type)) + "\n";
        if (!text.empty()) {
            values += "sz UserDataDirStr " + text + "\n";
        }
        std::FILE* f = std::fopen((folder + "/values").c_str(), "wb");
        std::fwrite(values.data(), 1, values.size(), f);
        std::fclose(f);
    }

    quaven::test::ScratchDir dir;
};

// With no settings the type is 2, and the data folder for vendor, application and category is
// created; it leaves no base directory and does not set typeRejected.
TEST_F(UserDataTest, NothingConfiguredGivesTheApplicationDataFolder) {
    RegistryLocation location("Maker", "Game", "Cat");
    auto result = kelp::util::resolveUserDataDirectory(location);
    EXPECT_EQ(result.type, 2);
    EXPECT_EQ(result.directory, dir.file("data") + "/Maker/Game/Cat");
    EXPECT_TRUE(std::filesystem::is_directory(result.directory));
    EXPECT_EQ(result.baseDirectory, "");
    EXPECT_FALSE(location.typeRejected);

    // With an empty category the path ends at the application folder.
    RegistryLocation noCategory("Maker", "Game", "");
    EXPECT_EQ(kelp::util::getUserDataDirectory(noCategory), dir.file("data") + "/Maker/Game");
}

// The user root's type 7 is rejected, so the system root's type 3 is used. The base directory's
// trailing slash is dropped in the result.
TEST_F(UserDataTest, RejectedUserTypeFallsToTheSystemRoot) {
    setType(RegistryRoot::CurrentUser, "", 7);
    setType(RegistryRoot::LocalMachine, "", 3);
    RegistryLocation location("Maker", "Game", "");
    location.baseDirectory = dir.file("base") + "/";
    std::filesystem::create_directories(location.baseDirectory);
    auto [type, text] = location.readUserDataDirSetting();
    EXPECT_EQ(type, 3);
    EXPECT_TRUE(location.typeRejected);

    auto result = kelp::util::resolveUserDataDirectory(location);
    EXPECT_EQ(result.type, 3);
    EXPECT_EQ(result.baseDirectory, dir.file("base"));
    std::string user = kelp::util::getLogonUserName();
    // The folder is named after the logon user, or "UnknownUserName" when that name is empty.
    EXPECT_EQ(result.directory,
              dir.file("base") + "/UserData/" + (user.empty() ? "UnknownUserName" : user));
    EXPECT_TRUE(std::filesystem::is_directory(result.directory));
}

TEST_F(UserDataTest, ConfiguredDirectory) {
    std::filesystem::create_directories(dir.file("chosen"));
    // A configured folder given with a trailing slash comes back without it, as both the directory
    // and the base directory.
    setType(RegistryRoot::CurrentUser, "", 1, dir.file("chosen") + "/");
    RegistryLocation location("Maker", "Game", "");
    auto result = kelp::util::resolveUserDataDirectory(location);
    EXPECT_EQ(result.type, 1);
    EXPECT_EQ(result.directory, dir.file("chosen"));
    EXPECT_EQ(result.baseDirectory, dir.file("chosen"));

    // A configured directory that does not exist falls through to type 2.
    setType(RegistryRoot::CurrentUser, "Cat", 1, dir.file("missing"));
    RegistryLocation missing("Maker", "Game", "Cat");
    auto fallback = kelp::util::resolveUserDataDirectory(missing);
    EXPECT_EQ(fallback.type, 2);
    EXPECT_EQ(fallback.directory, dir.file("data") + "/Maker/Game/Cat");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// Names containing ".." and backslashes still give exactly three path parts under the data folder:
// vendor, application and category. None of them goes upward, and no "x" appears beside the
// scratch directory.
TEST_F(UserDataTest, ScenarioNamesStayInsideTheDataFolder) {
    RegistryLocation location("..", "../../x", "a\\..\\b");
    auto result = kelp::util::resolveUserDataDirectory(location);
    ASSERT_EQ(result.type, 2);
    auto rel = std::filesystem::relative(result.directory, dir.file("data"));
    EXPECT_EQ(std::distance(rel.begin(), rel.end()), 3) << result.directory;
    EXPECT_NE(*rel.begin(), "..");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename(), "x");
    }
}

// When the data folder cannot be made, the result uses the base directory, type 3. When the base
// directory is itself a file, the result is type 0 with an empty directory.
TEST_F(UserDataTest, NoApplicationDataFolderGivesTheBaseFolder) {
    // A data folder that cannot be made: its parent is a file.
    dir.write("blocker", "file");
    ::setenv("XDG_DATA_HOME", (dir.file("blocker") + "/data").c_str(), 1);
    RegistryLocation location("Maker", "Game", "");
    location.baseDirectory = dir.str();
    auto result = kelp::util::resolveUserDataDirectory(location);
    EXPECT_EQ(result.type, 3);
    EXPECT_EQ(result.directory.rfind(dir.str() + "/UserData/", 0), 0u);

    location.baseDirectory = dir.file("blocker");
    auto none = kelp::util::resolveUserDataDirectory(location);
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.directory, "");
}

TEST(LocalDateTime, FieldsAndFailure) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto epoch = kelp::util::toLocalDateTime(0);
    EXPECT_EQ(epoch.year, 1970);
    EXPECT_EQ(epoch.month, 1);
    EXPECT_EQ(epoch.day, 1);
    // The epoch was a Thursday, which is 4 when Sunday counts as 0.
    EXPECT_EQ(epoch.weekday, 4);
    // 3661 seconds is 3600 + 60 + 1, one hour, one minute and one second after midnight.
    auto later = kelp::util::toLocalDateTime(951782400 + 3661); // 2000-02-29 01:01:01
    EXPECT_EQ(later.year, 2000);
    EXPECT_EQ(later.month, 2);
    EXPECT_EQ(later.day, 29);
    EXPECT_EQ(later.hour, 1);
    EXPECT_EQ(later.minute, 1);
    EXPECT_EQ(later.second, 1);

    // A time too large to convert gives zeros and weekday -1 instead of partial fields.
    auto bad = kelp::util::toLocalDateTime(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(bad.year, 0);
    EXPECT_EQ(bad.month, 0);
    EXPECT_EQ(bad.second, 0);
    EXPECT_EQ(bad.weekday, -1);
}

} // namespace
