#pragma once

// A save-data manager over a scratch folder (date, chapter and comment summaries, one counter
// as the game), its save/load proxy with both groups enabled, the player's message boxes, the
// built-in style sheet and the message catalogue, on a real SDL screen driven by a fake clock.

#include "enginecore/pausestate.h"
#include "platform/frame/timertask.h"
#include "platform/io/inputstream.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "scenario/streamwriters.h"
#include "services/contextcmdexecutor.h"
#include "services/contextmanager.h"
#include "services/contextsummary.h"
#include "services/windows/messagebox.h"
#include "support/fakeclock.h"
#include "support/scratchdir.h"
#include "ui/builtinsheet.h"
#include "ui/sdlscreen.h"
#include "ui/uitest.h"
#include "ui/widgets/keycommands.h"

#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace producttest {

// The game: one counter ("Cntr" and a u32).
class Counter : public nov::ContextHolder {
public:
    bool reset() override {
        value = 0;
        return true;
    }
    void save(kelp::io::OutputStream& out) override {
        out.write("Cntr", 4);
        nov::writeU32(out, value);
    }
    bool load(kelp::io::InputStream& in) override {
        if (kelp::io::readFixedString(in, 4) != "Cntr") {
            return false;
        }
        value = kelp::io::readU32(in);
        return true;
    }
    std::uint32_t value = 0;
};

inline std::int64_t g_saveTime = 1'000'000;
inline std::int64_t saveClock() {
    return g_saveTime;
}

// Seconds since 1970 of a local time.
inline std::int64_t localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::int64_t(std::mktime(&t));
}

inline std::string acp(const char* utf8) {
    return kelp::utf8ToAcp(utf8);
}

struct SaveData {
    SaveData() {
        nov::ContextSummarizerDate::setClockForTest(&saveClock);
        manager = std::make_shared<nov::ContextManager>();
        manager->setContextDirectory(dir.str() + "/");
        manager->setTitleAndVersion("Test", "1");
        manager->addSummarizer(&date, nov::SummarizerPlace::Date);
        manager->addSummarizer(&chapter, nov::SummarizerPlace::Chapter);
        manager->addSummarizer(&comment, nov::SummarizerPlace::Comment);
        manager->addGameHolder(&counter, nov::GameHolderPlace::GameVariables);
        manager->addGameHolder(&chapter, nov::GameHolderPlace::Chapter);
        proxy = std::make_shared<nov::UserSaveLoadProxy>(manager);
        proxy->saveGroup().setEnabled(true);
        proxy->loadGroup().setEnabled(true);
        proxy->setSnapshotBeforeSave(true);
        manager->takeSnapshot(false);
    }
    ~SaveData() { nov::ContextSummarizerDate::setClockForTest(nullptr); }

    // Saves the game with the counter at value into the path at the time.
    bool saveAs(const std::string& path, std::uint32_t value, std::int64_t time,
                const std::string& chapterText = "", const std::string& commentText = "") {
        g_saveTime = time;
        counter.value = value;
        chapter.setText(chapterText);
        return proxy->saveWithComment(commentText, path);
    }
    bool saveSlot(std::int32_t slot, std::uint32_t value, std::int64_t time,
                  const std::string& chapterText = "", const std::string& commentText = "") {
        return saveAs(manager->slotFileName(slot), value, time, chapterText, commentText);
    }

    quaven::test::ScratchDir dir;
    nov::ContextSummarizerDate date;
    nov::ContextSummarizerChapter chapter;
    nov::ContextSummarizerComment comment;
    Counter counter;
    std::shared_ptr<nov::ContextManager> manager;
    std::shared_ptr<nov::UserSaveLoadProxy> proxy;
};

class ProductTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sheet.loaded);
        ASSERT_TRUE(sdl.ok);
        ASSERT_TRUE(kelp::MessageCatalog::loadDomain("QUAVENSYS"));
        kelp::MessageCatalog::selectDomain("QUAVENSYS");
    }
    void TearDown() override {
        sdl.pump();
        uitest::StyleRuleRegistry::instance().clear();
        kelp::rux::resetKeyCommandsForTesting();
        kelp::MessageCatalog::resetForTesting();
    }
    // Moves the fake clock on and runs the timer tasks that are due, one step at a time.
    void advance(std::uint64_t ms) {
        for (std::uint64_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        }
        sdl.pump();
    }
    // The centre of a component in screen coordinates.
    static kelp::imagecompo::Point centreOf(kelp::imagecompo::Component* c) {
        kelp::imagecompo::Point p{c->bounds().width / 2, c->bounds().height / 2};
        for (auto* at = c; at->parent() != nullptr; at = at->parent()) {
            p = at->localToParent(p);
        }
        return p;
    }
    void clickOn(kelp::imagecompo::Component* c) {
        const auto p = centreOf(c);
        sdl.click(p.x, p.y);
    }
    void rightClickAt(int32_t x, int32_t y) {
        sdl.move(x, y);
        sdl.button(x, y, true, SDL_BUTTON_RIGHT);
        sdl.button(x, y, false, SDL_BUTTON_RIGHT);
    }

    quaven::test::FakeClock clock;
    uitest::SdlScreen sdl{800, 600};
    uitest::BuiltInSheet sheet;
    SaveData data;
    nov::PauseState pause;
    nov::MessageBoxFactoryRux boxes{sdl.root.get()};
};

} // namespace producttest
