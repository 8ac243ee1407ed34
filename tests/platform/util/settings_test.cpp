/*
 * Tests settings stored as files under a per-user root and a list of read-only system roots, both
 * taken from the XDG variables. RegistryKey names a folder from manufacturer, application and
 * backslash-separated category, and opens or creates it under one root. AppSettings wraps an owned
 * key to read and write typed values. Failed reads and writes set an error flag, and a write goes
 * through a commit step that a test hook can make fail. Each test gets fresh, empty roots in its
 * own scratch directory because SetUp sets the variables before any key is made.
 */
#include "platform/text/acpoverride.h"
#include "platform/util/appsettings.h"
#include "platform/util/registrykey.h"
#include "support/scratchdir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace {

using kelp::util::AppSettings;
using kelp::util::RegistryKey;
using kelp::util::RegistryRoot;

// Points the per-user and the system-wide settings roots into a scratch directory.
class SettingsTest : public ::testing::Test {
protected:
    // XDG_CONFIG_HOME gives the user root, which the scenario-name test checks as "user/quaven".
    // XDG_CONFIG_DIRS lists the system roots with a relative entry between the two absolute ones.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.file("user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (dir.file("sys1") + ":relative:" + dir.file("sys2")).c_str(),
                 1);
    }
    // The commit hook is set through a free function rather than on one object. Clearing it here
    // keeps a hook from one test out of the tests that follow.
    void TearDown() override { kelp::util::setSettingsCommitHookForTesting(nullptr); }

    // Returns the key even when create fails, so a test can check isOpen itself.
    std::unique_ptr<RegistryKey> created(const std::string& category = "",
                                         const std::string& manufacturer = "Maker",
                                         const std::string& application = "Game") {
        auto key = std::make_unique<RegistryKey>(manufacturer, application);
        key->create(category, RegistryRoot::CurrentUser);
        return key;
    }
    // Opening does not create anything. A missing category gives a key that is not open, as
    // CategoryLevelsAreSeparateKeys checks.
    std::unique_ptr<RegistryKey> opened(const std::string& category = "",
                                        RegistryRoot root = RegistryRoot::CurrentUser) {
        auto key = std::make_unique<RegistryKey>("Maker", "Game");
        key->open(category, root);
        return key;
    }

    quaven::test::ScratchDir dir;
};

TEST_F(SettingsTest, ValuesWrittenByOneStoreAreReadByAFreshOne) {
    {
        AppSettings writer(created());
        ASSERT_TRUE(writer.registryKey().isOpen());
        writer.writeInt("MainWindowPosX", -20);
        writer.writeInt("MainWindowPosY", 40);
        writer.writeInt("MainWindowClientSizeX", 1280);
        writer.writeInt("MainWindowClientSizeY", 720);
        writer.writeBool("MainWindowResizable", true);
        writer.writeBool("MainWindowMaximized", false);
        // A '%', a non-ASCII byte pair and a newline all come back byte for byte, even though the
        // file holds one value per line.
        writer.writeString("Font", "MS Gothic % \x82\xA0\nline two");
        // The empty name is a value name of its own.
        writer.writeString("", "default value");
        EXPECT_FALSE(writer.hasError());
    }
    AppSettings reader(opened());
    EXPECT_EQ(reader.readInt("MainWindowPosX", 0), -20);
    EXPECT_EQ(reader.readInt("MainWindowPosY", 0), 40);
    EXPECT_EQ(reader.readInt("MainWindowClientSizeX", 0), 1280);
    EXPECT_EQ(reader.readInt("MainWindowClientSizeY", 0), 720);
    EXPECT_TRUE(reader.readBool("MainWindowResizable"));
    EXPECT_FALSE(reader.readBool("MainWindowMaximized"));
    EXPECT_EQ(reader.readString("Font", ""), "MS Gothic % \x82\xA0\nline two");
    EXPECT_EQ(reader.readString("", ""), "default value");
    EXPECT_FALSE(reader.hasError());
    // A missing value yields the default and sets the flag. This is the first read in this test to
    // do so.
    EXPECT_EQ(reader.readInt("Missing", 7), 7);
    EXPECT_TRUE(reader.hasError());
}

TEST_F(SettingsTest, TypesStayDistinctAndErrorsAreSticky) {
    auto writer = created();
    writer->writeString("Text", "12");
    writer->writeInt("Number", 12);

    AppSettings reader(opened());
    EXPECT_TRUE(reader.hasValue("Text"));
    EXPECT_FALSE(reader.hasError()) << "hasValue leaves the flag alone";
    // A value keeps the type it was written with, so the text "12" is not read as a number.
    EXPECT_EQ(reader.readInt("Text", 5), 5);
    EXPECT_TRUE(reader.hasError());
    // A successful read afterwards does not clear the flag.
    EXPECT_EQ(reader.readInt("Number", 5), 12);
    EXPECT_TRUE(reader.hasError()) << "nothing clears the flag";

    AppSettings other(opened());
    EXPECT_EQ(other.readString("Number", "d"), "d");
    EXPECT_TRUE(other.hasError());
    AppSettings third(opened());
    // readBool on a text value gives false and sets the flag.
    EXPECT_FALSE(third.readBool("Text"));
    EXPECT_TRUE(third.hasError());
    EXPECT_FALSE(third.hasValue("Nothing"));
}

TEST_F(SettingsTest, TextsUpTo4096BytesWithTheirZero) {
    auto writer = created();
    // The length limit of 4096 bytes includes the terminating zero. So 4095 characters fit, while
    // 4096 would need 4097 bytes and read back as the default.
    writer->writeString("Fits", std::string(4095, 'f'));
    writer->writeString("TooLong", std::string(4096, 't'));
    writer->writeString("Zero", std::string("ab\0cd", 5));
    AppSettings reader(opened());
    EXPECT_EQ(reader.readString("Fits", "").size(), 4095u);
    EXPECT_FALSE(reader.hasError());
    // The text ends at its first zero byte, so "ab\0cd" reads as "ab".
    EXPECT_EQ(reader.readString("Zero", ""), "ab");
    EXPECT_EQ(reader.readString("TooLong", "d"), "d");
    EXPECT_TRUE(reader.hasError());
}

TEST_F(SettingsTest, CategoryLevelsAreSeparateKeys) {
    created("C")->writeInt("Value", 1);
    created("C\\keybindings")->writeInt("Value", 2);
    created()->writeInt("Value", 3);
    EXPECT_EQ(opened("C")->readInt("Value", 0), 1);
    EXPECT_EQ(opened("C\\keybindings")->readInt("Value", 0), 2);
    // Doubled and trailing backslashes make empty levels, which are dropped, so this is the same
    // key as "C\\keybindings".
    EXPECT_EQ(opened("C\\\\keybindings\\")->readInt("Value", 0), 2) << "empty levels are skipped";
    EXPECT_EQ(opened("")->readInt("Value", 0), 3);
    EXPECT_FALSE(opened("Other")->isOpen()) << "open does not create";
}

TEST_F(SettingsTest, WithoutManufacturerOrApplicationNothingIsStored) {
    for (auto [maker, app] : {std::pair{"", "Game"}, std::pair{"Maker", ""}}) {
        AppSettings settings(std::make_unique<RegistryKey>(maker, app));
        // Both names are needed, so create fails and later writes only set the flag.
        EXPECT_FALSE(settings.registryKey().create("", RegistryRoot::CurrentUser));
        settings.writeInt("Value", 1);
        EXPECT_TRUE(settings.hasError());
        EXPECT_EQ(settings.readInt("Value", 9), 9);
    }
    RegistryKey nulls(nullptr, nullptr);
    EXPECT_FALSE(nulls.create("", RegistryRoot::CurrentUser));
    // None of these attempts made even the user root folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("user")));
}

// Names from a scenario are path components only after escaping: nothing lands outside the
// settings root.
TEST_F(SettingsTest, ScenarioNamesCannotLeaveTheRoot) {
    const std::string root = RegistryKey::userRoot();
    ASSERT_EQ(root, dir.file("user") + "/quaven");
    const std::pair<std::string, std::string> names[] = {
        {"../x", "Game"},
        {"..", ".."},
        {".", "a/b"},
        {"\\evil", "..\\.."},
        {std::string("nul\0byte", 8), "/abs"},
        {"%2E%2E", "Game"},
    };
    for (const auto& [maker, app] : names) {
        // The category "..\\..\\.." has three levels. Each level, the maker and the application
        // become one folder name apiece, so the relative path has 2 + 3 = 5 parts and none of them
        // is "..".
        auto key = created("..\\..\\..", maker, app);
        ASSERT_TRUE(key->isOpen()) << maker;
        key->writeInt("Value", 1);
        EXPECT_FALSE(key->hasError());
        auto rel = std::filesystem::relative(key->folder(), root).lexically_normal();
        EXPECT_FALSE(rel.empty());
        EXPECT_NE(*rel.begin(), "..") << key->folder();
        EXPECT_EQ(std::distance(rel.begin(), rel.end()), 5) << key->folder();
    }
    // Only the root folder was touched.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // Nothing appeared beside "user", so no name reached a system root or the scratch
        // directory itself.
        EXPECT_EQ(entry.path().filename(), "user");
    }
    // Different texts give different keys.
    created("", "../x", "Game")->writeInt("V", 1);
    // Escaping keeps "../x" and "..%2Fx" apart, so reading "../x" still gives 1, not 2.
    created("", "..%2Fx", "Game")->writeInt("V", 2);
    RegistryKey a("../x", "Game");
    a.open("", RegistryRoot::CurrentUser);
    EXPECT_EQ(a.readInt("V", 0), 1);
}

TEST_F(SettingsTest, GarbledFilesReadAsDefaults) {
    auto key = created();
    key->writeInt("Good", 1);
    std::string values = key->folder() + "/values";
    // A fixed seed gives the same noise on every run.
    std::mt19937 rng(7);
    std::string noise(5000, '\0');
    for (auto& c : noise) {
        c = static_cast<char>(rng());
    }
    // Each content is invalid as a whole, or holds only lines that do not give Good a usable
    // value. The cases are random bytes, an empty file, no header, format version 2, and a header
    // followed only by broken lines and noise.
    const std::string garbled[] = {
        noise,
        "",
        "dword Good 1\n",                    // no header line
        "quaven-settings 2\ndword Good 1\n", // another format
        std::string("quaven-settings 1\ndword Good 99999999999\nsz Good %ZZ\nsz\n") +
            "dword Good\nwhat Good 1\ndword Good -1\ndword Good 1x\n" + noise,
    };
    for (const auto& content : garbled) {
        std::filesystem::remove(values);
        {
            std::FILE* f = std::fopen(values.c_str(), "wb");
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        // In every case Good reads as the default, and hasValue reports it missing instead of
        // failing in some other way.
        AppSettings reader(opened());
        EXPECT_EQ(reader.readInt("Good", 42), 42);
        EXPECT_FALSE(reader.hasValue("Good"));
    }
    // Bad lines are skipped, good ones still count; a write repairs the file.
    {
        std::FILE* f = std::fopen(values.c_str(), "wb");
        // The header is valid, so the garbage line is skipped and Kept still counts.
        std::string content = "quaven-settings 1\n\x01\x02garbage\ndword Kept 5\n";
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    auto repair = opened();
    EXPECT_EQ(repair->readInt("Kept", 0), 5);
    // The write rewrites the whole file, keeping Kept and adding New.
    repair->writeInt("New", 6);
    EXPECT_FALSE(repair->hasError());
    auto after = opened();
    EXPECT_EQ(after->readInt("Kept", 0), 5);
    EXPECT_EQ(after->readInt("New", 0), 6);
}

TEST_F(SettingsTest, InterruptedWriteLeavesTheOldFile) {
    auto key = created();
    key->writeInt("Value", 1);
    // While the hook returns false, every commit fails, so both writes below set the key's flag.
    kelp::util::setSettingsCommitHookForTesting([] { return false; });
    key->writeInt("Value", 2);
    key->writeString("Other", "x");
    EXPECT_TRUE(key->hasError());
    kelp::util::setSettingsCommitHookForTesting(nullptr);

    AppSettings reader(opened());
    // The file still holds the value committed before the hook, and the uncommitted Other is
    // absent.
    EXPECT_EQ(reader.readInt("Value", 0), 1);
    EXPECT_FALSE(reader.hasValue("Other"));

    auto again = created();
    // Once the hook is cleared, a new key writes normally over the same file.
    again->writeInt("Value", 3);
    EXPECT_FALSE(again->hasError());
    EXPECT_EQ(opened()->readInt("Value", 0), 3);
}

TEST_F(SettingsTest, TwoHoldersOfOneKeyLoseNothing) {
    auto first = created();
    auto second = created();
    // The second holder reads A as missing before the first writes it. Its own write of B still
    // keeps A, and it then reads A as 1.
    EXPECT_EQ(second->readInt("A", 0), 0);
    first->writeInt("A", 1);
    second->writeInt("B", 2);
    EXPECT_EQ(second->readInt("A", 0), 1) << "a holder sees the other's writes";
    auto reader = opened();
    EXPECT_EQ(reader->readInt("A", 0), 1);
    EXPECT_EQ(reader->readInt("B", 0), 2);
}

TEST_F(SettingsTest, SystemRootIsReadOnlyAndSearchedInOrder) {
    // A key present only in the second system root.
    std::filesystem::create_directories(dir.file("sys2/quaven/Maker/Game"));
    // The key exists only in the second system root, so reading it shows that later roots are
    // searched too.
    dir.write("sys2/quaven/Maker/Game/values", "quaven-settings 1\ndword UserDataDirType 3\n");
    auto key = opened("", RegistryRoot::LocalMachine);
    ASSERT_TRUE(key->isOpen());
    EXPECT_EQ(key->readInt("UserDataDirType", 0), 3);
    // The system root is read-only: the write sets the flag, and a fresh key still reads 3.
    key->writeInt("UserDataDirType", 1);
    EXPECT_TRUE(key->hasError());
    EXPECT_EQ(opened("", RegistryRoot::LocalMachine)->readInt("UserDataDirType", 0), 3);

    RegistryKey creating("Maker", "Other");
    EXPECT_FALSE(creating.create("", RegistryRoot::LocalMachine));

    // Opening twice does nothing new.
    EXPECT_TRUE(key->open("Elsewhere", RegistryRoot::CurrentUser));
    EXPECT_EQ(key->readInt("UserDataDirType", 0), 3);
}

TEST_F(SettingsTest, DoubleByteNamesBecomeUtf8Folders) {
    kelp::ScopedAcpForTesting acp(932);
    // Under code page 932 each name ends in a 0x5C trail byte, and each must stay one level rather
    // than split.
    auto key = created("\x95\x5C", "\x83\x5C", "Game"); // the category and maker end in 0x5C
    ASSERT_TRUE(key->isOpen());
    // The folder runs root, maker, application, then category, each name converted to UTF-8.
    EXPECT_EQ(key->folder(), RegistryKey::userRoot() + "/\xE3\x82\xBD/Game/\xE8\xA1\xA8");
}

} // namespace
