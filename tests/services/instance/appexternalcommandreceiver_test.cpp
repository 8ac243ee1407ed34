/*
 * Tests the receiver that turns a payload of zero-separated fields into actions. A table of
 * payloads checks which user commands run, with what argument, and which payloads are dropped with
 * a log line. A window test checks that only the exact "MainWindow\0Active" request raises a
 * window that still exists, and a split test fixes how empty fields are kept. Further tests check
 * that the sender-side builders produce the same byte layout, and that commands from a sender
 * thread run in order on the thread of the main loop the receiver listens on.
 */
#include "enginecore/usercmd.h"
#include "platform/frame/mainloop.h"
#include "platform/window/window.h"
#include "services/instance/appexternalcommandreceiver.h"
#include "support/fakewindow.h"
#include "support/logcapture.h"
#include "support/scratchdir.h"

#include <any>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using nov::AppExternalCommandReceiver;
using quaven::test::LogCapture;

// A user command that records each run with its text argument.
class RecordingCmd : public nov::UserCmd {
public:
    // runs is held by reference, so the vector must outlive the command; each test owns its vector
    // and builds the commands after it.
    RecordingCmd(std::string name, std::vector<std::string>& runs)
        : UserCmd(std::move(name)), runs_(runs) {}
    void setArgument(const std::any& argument) override {
        const std::string* text = std::any_cast<std::string>(&argument);
        argument_ = text ? *text : "<none>";
    }
    void run() override {
        // Records the run as name(argument), e.g. "QuickLoad(/p)", then clears the argument so a
        // later run without setArgument does not repeat the previous text.
        runs_.push_back(getName() + "(" + argument_ + ")");
        argument_ = "<none>";
        finish(true);
    }

private:
    std::vector<std::string>& runs_;
    std::string argument_ = "<none>";
};

// Going through string_view lets callers write {pointer, length}, so the embedded zero bytes count
// towards the length instead of ending the string.
std::string bytes(std::string_view text) {
    return std::string(text);
}

TEST(AppExternalCommandReceiver, PayloadTable) {
    using namespace std::string_literals;
    struct Case {
        std::string payload;
        std::vector<std::string> runs; // what the user commands saw
        bool logged;                   // dropped with a warning
    };
    // The ""s literals keep every embedded \0 byte, so each payload holds exactly the fields
    // written.
    const Case cases[] = {
        {"UserCmdExec\0ReloadQel"s, {"ReloadQel(<none>)"}, false},
        {"UserCmdExec"s, {}, true},                         // one field
        {"UserCmdExec\0Exit\0x"s, {"Exit(<none>)"}, false}, // third field ignored
        {"QuickLoad\0/home/a/save 1.sdt\0"s, {"QuickLoad(/home/a/save 1.sdt)"}, false},
        {"QuickLoad\0/p"s, {"QuickLoad(/p)"}, false},
        {"UserCmdExec\0"s, {}, false},        // empty name: no command
        {"UserCmdExec\0Unknown"s, {}, false}, // unknown name: nothing
        {"usercmdexec\0Exit"s, {}, true},     // words are case-sensitive
        {"MainWindow\0active"s, {}, false},   // only "Active"
        {"MainWindow\0Active"s, {}, false},   // no window: nothing
        {""s, {}, true},
        {"\0"s, {}, true}, // two empty fields
        {"Exit\0Exit"s, {}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::vector<std::string> runs;
        // A fresh manager, log capture and runs vector for each case keep one payload's runs and
        // log lines out of the next case.
        auto commands = std::make_shared<nov::UserCmdManager>();
        for (const char* name : {"ReloadQel", "Exit", "QuickLoad"}) {
            commands->addCmd(std::make_shared<RecordingCmd>(name, runs));
        }
        // The window argument is empty, so a "MainWindow\0Active" payload has no window to act on.
        AppExternalCommandReceiver receiver({}, commands);
        receiver.executeCommand(c.payload);
        EXPECT_EQ(runs, c.runs) << testing::PrintToString(c.payload);
        // logged is compared with whether any debug line was captured at all, not with the text of
        // the line.
        EXPECT_EQ(!log.debugLines().empty(), c.logged) << testing::PrintToString(c.payload);
    }
}

// "MainWindow\0Active" raises the running instance's window while it exists; nothing else
// raises it, and a window that was closed or has gone is left alone.
TEST(AppExternalCommandReceiver, TheActiveRequestRaisesALiveWindow) {
    using namespace std::string_literals;
    // The raw pointer is taken before ownership moves into the Window, so the test can still read
    // the fake's counters while window holds it.
    auto platform = std::make_unique<quaven::test::FakeWindow>();
    quaven::test::FakeWindow* fake = platform.get();
    fake->created = true;
    auto window = std::make_shared<kelp::core::Window>(std::move(platform));
    AppExternalCommandReceiver receiver(window, std::make_shared<nov::UserCmdManager>());
    std::vector<int> raised;
    // After each payload the count reads 1, 1, 2, 2: the exact request raises, the lowercase word
    // and the name alone do not, and a trailing empty third field is still accepted.
    for (const std::string& payload :
         {"MainWindow\0Active"s, "MainWindow\0active"s, "MainWindow\0Active\0"s, "MainWindow"s}) {
        receiver.executeCommand(payload);
        raised.push_back(fake->broughtToFront);
    }
    EXPECT_EQ(raised, (std::vector<int>{1, 1, 2, 2}));
    // A window that is no longer created is left alone, so the count stays at 2.
    fake->created = false; // closed
    receiver.executeCommand("MainWindow\0Active"s);
    EXPECT_EQ(fake->broughtToFront, 2);
    // Dropping the test's handle models a window that has gone; the call after it has no
    // expectation beyond returning.
    window.reset(); // gone
    receiver.executeCommand("MainWindow\0Active"s);
}

TEST(AppExternalCommandReceiver, SplitKeepsEmptyFieldsAtEitherEnd) {
    using namespace std::string_literals;
    using Fields = std::vector<std::string_view>;
    // The split cuts at every zero byte, so n zero bytes give n + 1 fields: "" gives one empty
    // field and "\0a\0" gives three.
    EXPECT_EQ(AppExternalCommandReceiver::splitPayload(""), Fields{""});
    EXPECT_EQ(AppExternalCommandReceiver::splitPayload("a"), Fields{"a"});
    EXPECT_EQ(AppExternalCommandReceiver::splitPayload("\0a\0"s), (Fields{"", "a", ""}));
    EXPECT_EQ(AppExternalCommandReceiver::splitPayload("a\0\0b"s), (Fields{"a", "", "b"}));
}

TEST(AppExternalCommandReceiver, SendersBuildThePayloadsOfASecondInstance) {
    // The explicit lengths count the zero separator, e.g. 11 + 1 + 9 = 21 for "UserCmdExec", the
    // zero byte and "ReloadQel".
    EXPECT_EQ(nov::makeUserCmdPayload("ReloadQel"), bytes({"UserCmdExec\0ReloadQel", 21}));
    EXPECT_EQ(nov::makeUserCmdPayload("ReloadQel").size(), 21u) << "no zero byte at the end";
    EXPECT_EQ(nov::makeQuickLoadPayload("/a/b.sdt"), bytes({"QuickLoad\0/a/b.sdt", 18}));
    EXPECT_EQ(nov::makeMainWindowActivePayload(), bytes({"MainWindow\0Active", 17}));
}

// Ends the main loop once the flag is set.
struct StopWhen : kelp::core::MainLoopTimeWaitObject {
    explicit StopWhen(const std::vector<std::string>& runs) : runs(runs) {}
    std::uint32_t getWaitTime(std::uint64_t) override { return 20; }
    // Keeps returning true while fewer than the two sent commands have been recorded; the test
    // relies on the second run to end loop.run.
    bool run() override { return runs.size() < 2; }
    const std::vector<std::string>& runs;
};

// A sender in another thread reaches the receiver registered with a main loop: the commands run
// on the loop's thread, in the order sent, and each sender returns after its command ran.
TEST(AppExternalCommandReceiver, RequestsRunInTheMainLoopWhileTheSenderWaits) {
    // The scratch directory gets owner-only permissions before it becomes XDG_RUNTIME_DIR for the
    // receiver and senders.
    quaven::test::ScratchDir dir;
    ::chmod(dir.str().c_str(), 0700);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // The old value is copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);

    std::vector<std::string> runs;
    auto commands = std::make_shared<nov::UserCmdManager>();
    commands->addCmd(std::make_shared<RecordingCmd>("ReloadQel", runs));
    commands->addCmd(std::make_shared<RecordingCmd>("QuickLoad", runs));
    kelp::core::MainLoop loop;
    {
        AppExternalCommandReceiver receiver({}, commands);
        const std::string id = "MarlwickVersion5.GlobalAppId.Quaven.ReceiverTest";
        // listen registers exactly one signal wait object with the loop, as the next line checks.
        ASSERT_TRUE(receiver.listen(id, loop));
        EXPECT_EQ(loop.getSignalWaitObjects().size(), 1u);
        // The senders run on their own thread and return only after their command ran, so this
        // thread must run the loop to serve them.
        std::future<std::vector<bool>> sent = std::async(std::launch::async, [&] {
            return std::vector<bool>{nov::sendUserCmdToRunningInstance(id, "ReloadQel"),
                                     nov::sendQuickLoadToRunningInstance(id, "/x/y.sdt")};
        });
        StopWhen stop(runs);
        loop.addTimeWaitObject(&stop);
        kelp::core::ConditionWaiter waiter;
        loop.run(waiter);
        // Removed before stop leaves scope, since the loop holds only its address.
        loop.removeTimeWaitObject(&stop);
        // get() waits for the sender thread; both sends report success.
        EXPECT_EQ(sent.get(), (std::vector<bool>{true, true}));
    }
    // Leaving the block destroys the receiver, which unregisters its wait object from the loop.
    EXPECT_TRUE(loop.getSignalWaitObjects().empty()) << "the receiver leaves the loop";
    EXPECT_EQ(runs, (std::vector<std::string>{"ReloadQel(<none>)", "QuickLoad(/x/y.sdt)"}));
    // Restores XDG_RUNTIME_DIR to its earlier value, or removes it if it was unset.
    if (old) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

} // namespace
