// The settings store against other writers and against values files it must not replace.
#include "platform/util/registrykey.h"
#include "platform/util/settingsfile.h"
#include "support/childenvironment.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

using kelp::util::RegistryKey;
using kelp::util::RegistryRoot;

// Name of the environment variable that hands each writer process its key prefix, such as "First".
// Its presence is the only thing that makes SettingsWriterProcess.WritesItsKeys run instead of
// skip.
constexpr char kWriterPrefixVariable[] = "QUAVEN_SETTINGS_WRITER_PREFIX";
// Each writer writes keys prefix0 to prefix49, so the parent test expects 2 * 50 = 100 keys, each
// holding its own index.
constexpr int kKeysPerWriter = 50;

// Binary mode and truncation write the bytes exactly as given, so the CR LF line ends used by
// CrLfFileIsReadAndKeptWhenWritten reach the file unchanged.
void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixture points the XDG user and system config roots into a scratch directory, so key
// Maker/Game under the user root lives in dir/user/quaven/Maker/Game.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir.file("user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", dir.file("sys").c_str(), 1);
    }
    // Clearing the commit hook here means a hook set by a test that fails before clearing it
    // cannot reach later tests.
    void TearDown() override { kelp::util::setSettingsCommitHookForTesting(nullptr); }

    // Each call creates the key and returns a new object, so tests read back through an object
    // that did not do the writing.
    static std::unique_ptr<RegistryKey> created() {
        auto key = std::make_unique<RegistryKey>("Maker", "Game");
        key->create("", RegistryRoot::CurrentUser);
        return key;
    }
    std::string folder() const { return dir.file("user/quaven/Maker/Game"); }
    std::string valuesPath() const { return folder() + "/values"; }
    // Lists the temporaries left in the key folder; rfind(".values.", 0) == 0 is a prefix test, so
    // ".values.k3Jx9Q" is listed and "values" is not.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".values.", 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    quaven::test::ScratchDir dir;
};

// Started by WritersInTwoProcessesLoseNothing as a process of its own: writes its keys, one
// write each, through one key object.
TEST(SettingsWriterProcess, WritesItsKeys) {
    const char* prefix = std::getenv(kWriterPrefixVariable);
    if (prefix == nullptr) {
        GTEST_SKIP() << "runs only as a writer process of another test";
    }
    // Every writeInt here is outside beginChanges, so each of the 50 keys is a separate
    // replacement of the values file, racing with the other process.
    RegistryKey key("Maker", "Game");
    ASSERT_TRUE(key.create("", RegistryRoot::CurrentUser));
    for (int i = 0; i < kKeysPerWriter; ++i) {
        key.writeInt(std::string(prefix) + std::to_string(i), i);
    }
    EXPECT_FALSE(key.hasError());
}

// Two processes replace the same values file at once; every key from both must survive, so neither
// replacement may drop keys the other has just written.
TEST_F(SettingsStoreTest, WritersInTwoProcessesLoseNothing) {
    // The key folder exists before either child starts.
    ASSERT_TRUE(created()->isOpen());
    const std::string filter = "--gtest_filter=SettingsWriterProcess.WritesItsKeys";
    std::vector<pid_t> children;
    for (const char* prefix : {"First", "Second"}) {
        std::vector<std::string> env =
            quaven::test::childTestEnvironment({std::string(kWriterPrefixVariable) + "=" + prefix});
        // envp points into the strings of env, which stays alive until posix_spawn returns; the
        // trailing null ends the list.
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // The child runs this same test binary with a filter that selects only the writer test.
        // The arguments are copied into local strings because argv needs non-const char pointers.
        std::string self = "/proc/self/exe";
        std::string filterArg = filter;
        std::string quiet = "--gtest_brief=1";
        char* argv[] = {self.data(), filterArg.data(), quiet.data(), nullptr};
        pid_t pid = 0;
        // Both children are spawned before either is waited for, so their writes overlap.
        ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A zero exit status means the child's test passed or was skipped, including its check
        // that no write failed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegistryKey reader("Maker", "Game");
    ASSERT_TRUE(reader.open("", RegistryRoot::CurrentUser));
    int found = 0;
    for (const char* prefix : {"First", "Second"}) {
        for (int i = 0; i < kKeysPerWriter; ++i) {
            // The default -1 tells a missing key apart from a stored value, since "First0" holds
            // 0.
            found += reader.readInt(std::string(prefix) + std::to_string(i), -1) == i ? 1 : 0;
        }
    }
    EXPECT_EQ(found, 2 * kKeysPerWriter);
    EXPECT_TRUE(temporaries().empty());
}

// For each kind of values file that cannot be read, reads fall back to defaults, writes fail, and
// the file is left exactly as it was.
TEST_F(SettingsStoreTest, ValuesFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"no values file", [](const std::string& path) {
             // This content does not begin with the "quaven-settings 1" line that the other cases'
             // files start with.
             writeFile(path, "[Settings]\nMainWindowPosX=3\n");
         }},
        {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"too large", [](const std::string& path) {
             writeFile(path, "quaven-settings 1\ndword Kept 1\n");
             // 17u << 20 is 17,825,792 bytes; the test expects a file of this size to be refused.
             std::filesystem::resize_file(path, 17u << 20);
         }},
        {"not readable", [](const std::string& path) {
             writeFile(path, "quaven-settings 1\ndword Kept 1\n");
             ::chmod(path.c_str(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture collects debug lines so the reports about this file can be counted.
        quaven::test::LogCapture log;
        auto key = created();
        // The folder exists now because created() ran first; remove_all clears whatever the
        // previous case left, whether file, directory or FIFO.
        std::filesystem::remove_all(valuesPath());
        c.make(valuesPath());
        if (std::string(c.what) == "not readable" && ::access(valuesPath().c_str(), R_OK) == 0) {
            // Permissions do not hold back this user.
            ::chmod(valuesPath().c_str(), 0600);
            continue;
        }
        // lstat records inode, size and modification time without opening the path, which matters
        // for the FIFO.
        struct stat before {};
        ASSERT_EQ(::lstat(valuesPath().c_str(), &before), 0);

        EXPECT_EQ(key->readInt("Kept", 7), 7);
        EXPECT_TRUE(key->hasError());
        // A second object tries both a single write and a grouped commit; both must fail and set
        // the error.
        auto writer = created();
        writer->writeInt("New", 1);
        writer->beginChanges();
        writer->writeInt("Other", 2);
        EXPECT_FALSE(writer->commitChanges());
        EXPECT_TRUE(writer->hasError());

        struct stat after {};
        ASSERT_EQ(::lstat(valuesPath().c_str(), &after), 0);
        // An unchanged inode shows the file was not swapped for a new one, and an unchanged size
        // and time show it was not written in place.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(temporaries().empty());
        std::size_t reports = 0;
        for (const auto& line : log.debugLines()) {
            reports += line.find(valuesPath()) != std::string::npos ? 1 : 0;
        }
        // Across a read, a write and a failed commit on two objects, at most one debug line may
        // name the file.
        EXPECT_LE(reports, 1u) << "the problem is logged once";

        // Once the file is out of the way, writing works again.
        ::chmod(valuesPath().c_str(), 0600);
        std::filesystem::remove_all(valuesPath());
        // A new key object, created after the bad file is removed, writes and reads normally.
        auto repaired = created();
        repaired->writeInt("New", 5);
        EXPECT_FALSE(repaired->hasError());
        EXPECT_EQ(created()->readInt("New", 0), 5);
    }
}

// A values file with CR LF line ends is read without carriage returns in the values, so Font is
// "Gothic". A later write keeps the entries that were already there.
TEST_F(SettingsStoreTest, CrLfFileIsReadAndKeptWhenWritten) {
    auto key = created();
    writeFile(
        valuesPath(), "quaven-settings 1\r\ndword MainWindowClientSizeY 720\r\nsz Font Gothic\r\n");
    EXPECT_EQ(key->readInt("MainWindowClientSizeY", 0), 720);
    EXPECT_EQ(key->readString("Font", ""), "Gothic");
    EXPECT_FALSE(key->hasError());
    key->writeInt("MainWindowClientSizeX", 1280);
    EXPECT_FALSE(key->hasError());
    auto reader = created();
    EXPECT_EQ(reader->readInt("MainWindowClientSizeY", 0), 720);
    EXPECT_EQ(reader->readInt("MainWindowClientSizeX", 0), 1280);
    EXPECT_EQ(reader->readString("Font", ""), "Gothic");
}

TEST_F(SettingsStoreTest, TemporaryFilesNeverOutliveAWrite) {
    auto key = created();
    key->writeInt("Value", 1);
    // One left by a writer that died, and a write that stops before it replaces the file.
    writeFile(folder() + "/.values.k3Jx9Q", "quaven-settings 1\n");
    // A hook returning false stops the write before the file is replaced, so the stored value
    // stays 1.
    kelp::util::setSettingsCommitHookForTesting([] { return false; });
    key->writeInt("Value", 2);
    EXPECT_TRUE(key->hasError());
    // Both the stale temporary and the temporary of the failed write must be gone.
    EXPECT_TRUE(temporaries().empty());
    kelp::util::setSettingsCommitHookForTesting(nullptr);
    EXPECT_EQ(created()->readInt("Value", 0), 1);
}

// Nested groups: the inner commitChanges returns true but writes nothing, and only the outermost
// commit replaces the file, so the hook counts one commit for all three values.
TEST_F(SettingsStoreTest, GroupedWritesReplaceTheFileOnce) {
    auto key = created();
    int commits = 0;
    kelp::util::setSettingsCommitHookForTesting([&commits] {
        ++commits;
        return true;
    });
    key->beginChanges();
    key->writeInt("MainWindowPosX", 10);
    key->writeInt("MainWindowPosY", 20);
    key->beginChanges();
    key->writeBool("MainWindowMaximized", true);
    EXPECT_TRUE(key->commitChanges());
    // Checked between the inner and outer commit, through another object.
    EXPECT_FALSE(created()->hasValue("MainWindowPosX")) << "nothing is written before the end";
    EXPECT_TRUE(key->commitChanges());
    EXPECT_EQ(commits, 1);
    auto reader = created();
    EXPECT_EQ(reader->readInt("MainWindowPosX", 0), 10);
    EXPECT_EQ(reader->readInt("MainWindowPosY", 0), 20);
    EXPECT_TRUE(reader->readBool("MainWindowMaximized"));

    // A group left open is written when the key closes.
    key->beginChanges();
    key->writeInt("MainWindowPosX", 30);
    // Closing with a group still open commits it, which raises the count to 2.
    key->close();
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(created()->readInt("MainWindowPosX", 0), 30);
}

// Formatting then parsing returns an equal set. The set covers a name with a space, the largest
// 32-bit number, text with '%', CR LF and an embedded NUL (the length 9 keeps the NUL), and an
// empty name.
TEST(SettingsText, ParsesWhatItFormats) {
    kelp::util::SettingsValues values;
    values["Name with space"] = {false, 4294967295u, {}};
    values["Text"] = {true, 0, std::string("a%b\r\nc\0d", 9)};
    values[""] = {true, 0, ""};
    kelp::util::SettingsValues back;
    ASSERT_TRUE(kelp::util::parseSettingsText(kelp::util::formatSettingsText(values), back));
    EXPECT_EQ(back, values);

    std::size_t skipped = 0;
    // Empty text parses successfully into an empty set.
    EXPECT_TRUE(kelp::util::parseSettingsText("", back, &skipped)) << "an empty file";
    EXPECT_TRUE(back.empty());
    // Bytes ahead of the header line make the parse fail.
    EXPECT_FALSE(kelp::util::parseSettingsText("\xEF\xBB\xBFquaven-settings 1\n", back));
    // The line "bad" is skipped and counted, while the blank line is not, giving one skipped line
    // and one entry.
    EXPECT_TRUE(kelp::util::parseSettingsText("quaven-settings 1\ndword A 1\nbad\n\n", back,
                                              &skipped));
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(back.size(), 1u);
}

} // namespace
