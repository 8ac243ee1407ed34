// The QuickSave, QuickLoad, Save and Load user commands: the files they write and read, their
// notices and boxes, and the pause they hold exactly while they wait.
#include "enginecore/usercmd.h"
#include "product/notificationwindow.h"
#include "product/saveconfirmwindow.h"
#include "product/saveloadcmds.h"
#include "product/savewindow.h"
#include "producttest.h"
#include "ui/widgets/dropdownlist.h"
#include "ui/widgets/textlabel.h"

#include <filesystem>
#include <fstream>

namespace {

using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using producttest::acp;
using quavensys::NotificationWindow;
using quavensys::UserCmdQuickLoad;
using quavensys::UserCmdQuickSave;
using quavensys::UserCmdSaveLoad;

// Returns the label text when the box is a MessageBoxRux. A null box or another kind gives "(no
// box)", a text no expectation matches, so a missing box fails the comparison instead of crashing.
std::string boxText(nov::MessageBoxBase* box) {
    auto* rux = dynamic_cast<nov::MessageBoxRux*>(box);
    return rux != nullptr ? rux->window().label()->text() : std::string("(no box)");
}

// Fixture holding the four save/load user commands, registered by name and in the proxy's save and
// load groups. They share the base's pause counter and box list.
class SaveLoadCmdTest : public producttest::ProductTest {
protected:
    void SetUp() override {
        ProductTest::SetUp();
        // Only quick save gets the notification window, since it is the only command that reports
        // success with a notice.
        notices = makeComponent<NotificationWindow>(sdl.root.get());
        quickSave = std::make_shared<UserCmdQuickSave>(notices, data.proxy.get(), sdl.root.get(),
                                                       &pause, &boxes);
        quickLoad =
            std::make_shared<UserCmdQuickLoad>(data.proxy.get(), sdl.root.get(), &pause, &boxes);
        save = std::make_shared<UserCmdSaveLoad>(true, data.proxy.get(), sdl.root.get(), &pause,
                                                 &boxes, "");
        load = std::make_shared<UserCmdSaveLoad>(false, data.proxy.get(), sdl.root.get(), &pause,
                                                 &boxes, "");
        // Registering the commands with the manager lets runCmd reach them by name.
        for (auto c : std::initializer_list<std::shared_ptr<nov::UserCmd>>{save, load, quickSave,
                                                                           quickLoad}) {
            commands.addCmd(c);
        }
        // Group membership is what lets the scenario turn saving or loading off;
        // TheScenarioCanForbidSavingAndLoading switches the groups and checks each command's
        // enabled flag.
        data.proxy->saveGroup().addCmd(save);
        data.proxy->saveGroup().addCmd(quickSave);
        data.proxy->loadGroup().addCmd(load);
        data.proxy->loadGroup().addCmd(quickLoad);
    }
    void TearDown() override {
        // The commands are released before the notice window is stopped and taken off the root.
        // The base TearDown then runs last.
        quickSave.reset();
        quickLoad.reset();
        save.reset();
        load.reset();
        notices->stop();
        sdl.root->removeChild(notices.get());
        notices.reset();
        ProductTest::TearDown();
    }
    // Reads a file's "date" summary, or -1 when no date item comes back.
    std::int64_t fileTime(const std::string& path) {
        auto summary = data.manager->readFileSummaries(path, nullptr);
        auto date = std::dynamic_pointer_cast<nov::ContextSummaryDate>(
            nov::findSummaryItem(summary.get(), "date"));
        return date ? date->time : -1;
    }

    Ref<NotificationWindow> notices;
    nov::UserCmdManager commands;
    std::shared_ptr<UserCmdQuickSave> quickSave;
    std::shared_ptr<UserCmdQuickLoad> quickLoad;
    std::shared_ptr<UserCmdSaveLoad> save;
    std::shared_ptr<UserCmdSaveLoad> load;
};

// Twelve quick saves go into ten quick files. Saves at times 1000..1009 fill files 0..9. The
// eleventh (1010) then replaces the oldest, file 0, and the twelfth (1011) replaces file 1; no
// eleventh file appears.
TEST_F(SaveLoadCmdTest, QuickSavesFillTheQuickFilesThenOverwriteTheOldest) {
    nov::ContextManager& m = *data.manager;
    for (int i = 0; i < 12; ++i) {
        producttest::g_saveTime = 1000 + i;
        ASSERT_TRUE(commands.runCmd("QuickSave"));
        // A successful quick save ends within runCmd and leaves no pause held.
        EXPECT_FALSE(quickSave->isRunning());
        EXPECT_EQ(pause.count(), 0);
    }
    const std::int64_t expected[10] = {1010, 1011, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009};
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(fileTime(m.quickFileName(n)), expected[n]) << n;
    }
    EXPECT_FALSE(std::filesystem::exists(m.quickFileName(10)));
}

TEST_F(SaveLoadCmdTest, TheNoticeNamesTheDateAndTheChapter) {
    struct Case {
        bool chapterSummary;
        const char* chapter;
        const char* notice;
    };
    const Case cases[] = {
        {true, "第一章", "セーブしました。\n2012/03/04 05:06:07:第一章"},
        {true, "", "セーブしました。\n2012/03/04 05:06:07"},
        {false, "第一章", "セーブしました。\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        // The summarizer is not added back, so the row that removes it must come last.
        if (!c.chapterSummary) {
            data.manager->removeSummarizer(&data.chapter);
        }
        // The chapter text goes through acp, as the expected notice does, so both sides use the
        // same encoding.
        data.chapter.setText(acp(c.chapter));
        producttest::g_saveTime = producttest::localTime(2012, 3, 4, 5, 6, 7);
        ASSERT_TRUE(commands.runCmd("QuickSave"));
        EXPECT_EQ(notices->label()->text(), acp(c.notice));
        EXPECT_TRUE(notices->isVisible());
        // The notice is stopped so that the next row starts with it hidden.
        notices->stop();
    }
}

TEST_F(SaveLoadCmdTest, AFailedQuickSaveHoldsTheGameWhileItsBoxIsOpen) {
    // The save folder cannot be made: every save fails.
    data.manager->setContextDirectory(data.dir.str() + "/missing/folder/");
    // runCmd still reports the run as started. The failure shows up as a box that the command
    // waits on while holding one pause.
    ASSERT_TRUE(commands.runCmd("QuickSave"));
    EXPECT_TRUE(quickSave->isRunning());
    EXPECT_TRUE(quickSave->waiting());
    EXPECT_EQ(pause.count(), 1);
    EXPECT_EQ(boxText(quickSave->failureBox()), acp("セーブに失敗しました！！"));
    EXPECT_FALSE(notices->isVisible());
    EXPECT_FALSE(commands.runCmd("QuickSave")); // still running
    // Return answers the box. The command then ends, releases its pause and drops the box.
    sdl.tap(SDLK_RETURN);
    EXPECT_FALSE(quickSave->isRunning());
    EXPECT_EQ(pause.count(), 0);
    EXPECT_EQ(quickSave->failureBox(), nullptr);
}

TEST_F(SaveLoadCmdTest, QuickLoadOffersTheQuickSavesNewestFirst) {
    nov::ContextManager& m = *data.manager;
    enum Answer { kEnter, kEscape };
    struct Case {
        int files;
        Answer answer;
        bool dateList;
        std::uint32_t counterAfter;
    };
    // A counter of 77 means nothing was loaded. Each file i holds counter 10+i at time 100+i, so
    // with three files Enter loads quick file 2 (time 102, counter 12), and with one file it loads
    // counter 10.
    const Case cases[] = {
        {1, kEscape, false, 77},
        {1, kEnter, false, 10},
        {3, kEnter, true, 12}, // the newest: quick2
        {3, kEscape, true, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files, answer " << c.answer);
        // The three quick files are removed first, so each row starts with exactly c.files of
        // them.
        for (int i = 0; i < 3; ++i) {
            std::filesystem::remove(m.quickFileName(i));
        }
        for (int i = 0; i < c.files; ++i) {
            ASSERT_TRUE(data.saveAs(m.quickFileName(i), 10 + i, 100 + i));
        }
        // 77 marks the game in progress, so it shows whether a load replaced it.
        data.counter.value = 77;
        ASSERT_TRUE(commands.runCmd("QuickLoad"));
        EXPECT_EQ(pause.count(), 1);
        EXPECT_TRUE(quickLoad->isRunning());
        quavensys::SaveConfirmWindow* w = quickLoad->confirmWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->captionLabel()->text(), acp("クイックロード確認"));
        EXPECT_EQ(w->placeLabel()->text(), acp("クイックセーブ"));
        EXPECT_EQ(w->messageLabel()->text(), acp("クイックセーブデータをロードします。"));
        EXPECT_EQ(w->dateList() != nullptr, c.dateList);
        if (c.dateList) {
            EXPECT_EQ(w->getSelectedPath(), m.quickFileName(2));
        }
        sdl.tap(c.answer == kEnter ? SDLK_RETURN : SDLK_ESCAPE);
        // Either answer closes the confirmation, ends the command and releases the pause.
        EXPECT_EQ(pause.count(), 0);
        EXPECT_FALSE(quickLoad->isRunning());
        EXPECT_EQ(quickLoad->confirmWindow(), nullptr);
        EXPECT_EQ(data.counter.value, c.counterAfter);
    }
}

TEST_F(SaveLoadCmdTest, QuickLoadWithoutFilesOrWithAFailedLoadSaysSo) {
    nov::ContextManager& m = *data.manager;
    // Nothing saved.
    ASSERT_TRUE(commands.runCmd("QuickLoad"));
    EXPECT_FALSE(quickLoad->isRunning());
    EXPECT_EQ(pause.count(), 0);
    EXPECT_EQ(boxText(quickLoad->messageBox()), acp("クイックセーブされていません。"));
    // Return closes the message box before the next run.
    sdl.tap(SDLK_RETURN);

    // A file handed over that does not exist: the same; the next plain run uses the quick files.
    ASSERT_TRUE(data.saveAs(m.quickFileName(0), 5, 100));
    // A file argument that does not exist gives the same "no quick save" box as having no files.
    // The argument is then cleared, so it does not stick to later runs.
    ASSERT_TRUE(commands.runCmd("QuickLoad", std::any(data.dir.file("nowhere.sdt"))));
    EXPECT_EQ(boxText(quickLoad->messageBox()), acp("クイックセーブされていません。"));
    EXPECT_FALSE(quickLoad->fileArgument().has_value());
    sdl.tap(SDLK_RETURN);
    // Without an argument, the run finds quick file 0 and opens its confirmation.
    ASSERT_TRUE(commands.runCmd("QuickLoad"));
    ASSERT_NE(quickLoad->confirmWindow(), nullptr);

    // The file is spoilt while the confirmation is open: the game in progress goes on.
    std::ofstream(m.quickFileName(0), std::ios::binary | std::ios::trunc) << "spoilt";
    data.counter.value = 9;
    // The load fails on the spoilt file, so the counter stays 9, the failure box shows, and the
    // command has ended with no pause left.
    sdl.tap(SDLK_RETURN);
    EXPECT_EQ(data.counter.value, 9u);
    EXPECT_EQ(boxText(quickLoad->messageBox()),
              acp("ロードできませんでした。\nそのままゲームを続けます。"));
    EXPECT_FALSE(quickLoad->isRunning());
    EXPECT_EQ(pause.count(), 0);
}

TEST_F(SaveLoadCmdTest, AFileHandedToQuickLoadIsOfferedAlone) {
    const std::string elsewhere = data.dir.file("sent.sdt");
    ASSERT_TRUE(data.saveAs(elsewhere, 31, 100));
    ASSERT_TRUE(data.saveAs(data.manager->quickFileName(0), 5, 200));
    quickLoad->setArgument(std::any(42)); // not a file name: ignored
    EXPECT_FALSE(quickLoad->fileArgument().has_value());
    // Quick file 0 holds a newer time (200), yet the file handed over is the only one offered,
    // with no date list.
    ASSERT_TRUE(commands.runCmd("QuickLoad", std::any(elsewhere)));
    ASSERT_NE(quickLoad->confirmWindow(), nullptr);
    EXPECT_EQ(quickLoad->confirmWindow()->dateList(), nullptr);
    EXPECT_EQ(quickLoad->confirmWindow()->getSelectedPath(), elsewhere);
    sdl.tap(SDLK_RETURN);
    // 31 is the counter saved in sent.sdt, not the 5 in quick file 0.
    EXPECT_EQ(data.counter.value, 31u);
}

TEST_F(SaveLoadCmdTest, SaveAndLoadHoldTheGameWhileTheirWindowIsOpen) {
    for (const char* name : {"Save", "Load"}) {
        SCOPED_TRACE(name);
        // Save and Load run through the same class, told apart by the flag passed to it at
        // construction.
        UserCmdSaveLoad& cmd = std::string(name) == "Save" ? *save : *load;
        ASSERT_TRUE(commands.runCmd(name));
        ASSERT_NE(cmd.window(), nullptr);
        EXPECT_EQ(cmd.window()->saveMode(), std::string(name) == "Save");
        EXPECT_TRUE(cmd.window()->isVisible());
        EXPECT_EQ(pause.count(), 1);
        quavensys::SaveWindow* first = cmd.window();
        EXPECT_FALSE(commands.runCmd(name)); // running: no second window
        EXPECT_EQ(cmd.window(), first);
        // Escape closes the window, which ends the command and releases its pause.
        sdl.tap(SDLK_ESCAPE);
        EXPECT_EQ(cmd.window(), nullptr);
        EXPECT_FALSE(cmd.isRunning());
        EXPECT_EQ(pause.count(), 0);
    }
}

TEST_F(SaveLoadCmdTest, TheScenarioCanForbidSavingAndLoading) {
    struct Case {
        bool saving, loading;
    };
    for (Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        // The groups decide each command's enabled flag. A disabled command's runCmd returns
        // false.
        data.proxy->saveGroup().setEnabled(c.saving);
        data.proxy->loadGroup().setEnabled(c.loading);
        EXPECT_EQ(save->isEnabled(), c.saving);
        EXPECT_EQ(quickSave->isEnabled(), c.saving);
        EXPECT_EQ(load->isEnabled(), c.loading);
        EXPECT_EQ(quickLoad->isEnabled(), c.loading);
        EXPECT_EQ(commands.runCmd("QuickSave"), c.saving);
        EXPECT_EQ(commands.runCmd("QuickLoad"), c.loading);
        // The two Escapes dismiss whatever the enabled runs left open, so the pause count can
        // return to zero.
        sdl.tap(SDLK_ESCAPE);
        sdl.tap(SDLK_ESCAPE);
        EXPECT_EQ(pause.count(), 0);
    }
}

} // namespace
