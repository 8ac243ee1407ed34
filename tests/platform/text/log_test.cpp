/*
 * Checks the logging path. log() formats a printf-style message and offers it to a message box, a
 * debug-string output and an optional user log file. Each output has a threshold that setLogLevel
 * changes by name, and a line reaches an output when its level is at most that threshold. The
 * fixture captures boxes and debug lines and gives each test a scratch directory for the user log.
 * Further tests cover when the box appears, file stamps and CRLF endings, the message length
 * limit, keeping only the first user log, and the time-stamp format.
 */
#include "platform/text/log.h"
#include "platform/text/logsink.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quaven::test::LogCapture;
using quaven::test::ScratchDir;

class LogTest : public ::testing::Test {
protected:

    // Read in binary so the CR before each LF stays visible to the regex checks.
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    LogCapture capture_;
    ScratchDir scratch_;
    // Bound to scratch_, which is declared above it and therefore constructed first.
    const fs::path& dir_ = scratch_.path();
};

// The search resumes one character after each hit, so overlapping matches count too.
int countOccurrences(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

TEST_F(LogTest, LevelsReachTheOutputsWhoseThresholdIsAtLeastTheLevel) {
    const fs::path file = dir_ / "user.log";
    ASSERT_TRUE(kelp::openUserLog(file.string()));

    struct Case {
        int level;
        bool box, debug, file;
    };
    // These rows show the default thresholds: the box takes levels up to 2, the debug output and
    // the user log up to 3, and level 4 or above reaches none.
    const Case cases[] = {
        {1, true, true, true},    {2, true, true, true},    {3, false, true, true},
        {4, false, false, false}, {6, false, false, false},
    };
    for (const Case& c : cases) {
        const std::string marker = "message at level " + std::to_string(c.level);
        kelp::core::log(c.level, "%s", marker.c_str());
        SCOPED_TRACE(marker);
        const auto boxes = capture_.boxes();
        // Boxes build up over the loop, so the test checks that this marker appears exactly once
        // rather than checking the total.
        EXPECT_EQ(c.box, std::count(boxes.begin(), boxes.end(), marker) == 1);
        EXPECT_EQ(c.debug, capture_.debugContains(marker));
        EXPECT_EQ(c.file, readFile(file).find(marker) != std::string::npos);
    }
}

// A box may stay up for ever (nobody watches the screen, or the program is killed while it
// waits): the outputs that do not wait have the line before the box is shown, whatever their
// place in the table.
TEST_F(LogTest, TheBoxComesAfterTheOutputsThatDoNotWait) {
    const fs::path file = dir_ / "user.log";
    ASSERT_TRUE(kelp::openUserLog(file.string()));
    int boxes = 0;
    bool debugFirst = false;
    bool fileFirst = false;
    // At the moment the box would show, the replacement sink records whether the debug output and
    // the file already hold the text; the previous sink is put back afterwards.
    auto previous = kelp::core::setMessageBoxSink([&](const std::string& text) {
        ++boxes;
        debugFirst = capture_.debugContains(text);
        fileFirst = readFile(file).find(text) != std::string::npos;
    });
    kelp::core::log(2, "an error the user must see");
    kelp::core::setMessageBoxSink(std::move(previous));
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(debugFirst) << "the debug output got the line after the box";
    EXPECT_TRUE(fileFirst) << "the user log got the line after the box";
}

TEST_F(LogTest, ThresholdsChangeByOutputName) {
    // "UserLog" is unknown until openUserLog succeeds, so setLogLevel reports false for a name
    // with no installed output.
    EXPECT_FALSE(kelp::core::setLogLevel("UserLog", 4)) << "no user log is open yet";
    EXPECT_FALSE(kelp::core::setLogLevel("messagebox", 2)) << "names compare case-sensitively";
    EXPECT_FALSE(kelp::core::setLogLevel("", 2));

    // Threshold 0 drops even level 1 from the box, while the debug output still gets the line.
    ASSERT_TRUE(kelp::core::setLogLevel("MessageBox", 0));
    kelp::core::log(1, "silenced box");
    EXPECT_TRUE(capture_.boxes().empty());
    EXPECT_TRUE(capture_.debugContains("silenced box"));

    ASSERT_TRUE(kelp::core::setLogLevel("DebugString", 4));
    kelp::core::log(4, "detail %d", 7);
    EXPECT_TRUE(capture_.debugContains("detail 7"));

    const fs::path file = dir_ / "user.log";
    ASSERT_TRUE(kelp::openUserLog(file.string()));
    // Lowering the file threshold to 1 keeps the level 2 line out while level 1 still gets in.
    EXPECT_TRUE(kelp::core::setLogLevel("UserLog", 1));
    kelp::core::log(2, "not in the file");
    kelp::core::log(1, "in the file");
    const std::string text = readFile(file);
    EXPECT_EQ(text.find("not in the file"), std::string::npos);
    EXPECT_NE(text.find("in the file"), std::string::npos);
}

TEST_F(LogTest, FileLinesAreStampedAndEndWithCrLf) {
    const fs::path file = dir_ / "user.log";
    {
        // Existing content is written first to show that openUserLog appends rather than
        // truncates.
        std::ofstream earlier(file, std::ios::binary);
        earlier << "earlier content\r\n";
    }
    ASSERT_TRUE(kelp::openUserLog(file.string()));
    kelp::core::log(3, "first %s", "line");
    kelp::core::log(2, "second line");

    const std::string text = readFile(file);
    // Each file line is a stamp in two-digit fields, a blank, the text and CRLF.
    const std::regex stamped(R"(^earlier content\r\n)"
                             R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d first line\r\n)"
                             R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d second line\r\n$)");
    EXPECT_TRUE(std::regex_match(text, stamped)) << text;

    // Both lines reach the debug output with the same stamp but end in a bare LF; only the level 2
    // line makes a box, and it has no stamp.
    const auto debug = capture_.debugLines();
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(debug[0], std::regex(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d first line\n)")))
        << debug[0];
    ASSERT_EQ(capture_.boxes().size(), 1u);
    EXPECT_EQ(capture_.boxes()[0], "second line") << "boxes carry no time stamp";
}

TEST_F(LogTest, LongMessagesAreCutToTheBuffer) {
    // Of 5000 characters the box keeps the first 2047.
    const std::string longText(5000, 'x');
    kelp::core::log(2, "%s", longText.c_str());
    ASSERT_EQ(capture_.boxes().size(), 1u);
    EXPECT_EQ(capture_.boxes()[0], std::string(2047, 'x'));
}

TEST_F(LogTest, SecondUserLogKeepsTheFirst) {
    const fs::path first = dir_ / "first.log";
    const fs::path second = dir_ / "second.log";
    ASSERT_TRUE(kelp::openUserLog(first.string()));
    // The second open fails and the first file stays in use, so the line lands there once; the
    // second file may exist but must not hold it.
    EXPECT_FALSE(kelp::openUserLog(second.string()));
    kelp::core::log(3, "only once");
    EXPECT_EQ(countOccurrences(readFile(first), "only once"), 1);
    EXPECT_FALSE(fs::exists(second) && readFile(second).find("only once") != std::string::npos);
}

TEST_F(LogTest, UnopenableUserLogIsReportedAndNotInstalled) {
    // The parent directory does not exist, so the open fails. The failure is logged at level 3,
    // which the debug output takes and the box does not, and "UserLog" stays unknown.
    const fs::path missing = dir_ / "no such directory" / "user.log";
    EXPECT_FALSE(kelp::openUserLog(missing.string()));
    EXPECT_TRUE(capture_.debugContains(missing.string())) << "the failure is logged at level 3";
    EXPECT_TRUE(capture_.boxes().empty());
    EXPECT_FALSE(kelp::core::setLogLevel("UserLog", 3));

    // A later attempt with a good path still works.
    EXPECT_TRUE(kelp::openUserLog((dir_ / "user.log").string()));
}

TEST(LogTimeStamp, TwoDigitFieldsInLocalTime) {
    // TZ is saved, set to UTC and restored afterwards, with tzset after each change, so the
    // local-time conversion uses it and later tests see the old zone.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The year keeps only its last two digits, and every field pads to two digits, as the last
    // case shows.
    EXPECT_EQ(kelp::core::formatLogTimeStamp(1700000000), "23-11-14 22:13:20");
    EXPECT_EQ(kelp::core::formatLogTimeStamp(946684799), "99-12-31 23:59:59");
    EXPECT_EQ(kelp::core::formatLogTimeStamp(978307205), "01-01-01 00:00:05");
    if (oldTz) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

} // namespace
