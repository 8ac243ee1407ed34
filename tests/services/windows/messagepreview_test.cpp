// The message preview: reveal speed and the wait after the text from the user's settings, double
// byte characters revealed whole, the control buttons (real SDL clicks) and the face of the
// previewed virtual font name.
#include "enginecore/virtualfontnametable.h"
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "services/autoclick.h"
#include "services/autoclicksettings.h"
#include "services/builtinsettingitems.h"
#include "services/usersettingmanager.h"
#include "services/windows/messagepreview.h"
#include "support/fakeclock.h"
#include "text/textarea/textservices.h"
#include "ui/builtinsheet.h"
#include "ui/componentfind.h"
#include "ui/sdlscreen.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/widgets/textlabel.h"

#include <gtest/gtest.h>

namespace {

using nov::MessagePreviewPanel;

// The FakeClock is declared first, so it is built before every other member and destroyed after
// them; the timer tasks those members schedule run against it for their whole life.
class MessagePreviewTest : public ::testing::Test {
protected:
    // A failure here stops the test before any panel is made.
    void SetUp() override {
        ASSERT_TRUE(sheet.loaded);
        ASSERT_TRUE(sdl.ok);
    }
    void TearDown() override {
        // Releases the panel, pumps the screen once more and resets the message catalog, so none
        // of this test's state carries into the next one.
        preview.reset();
        sdl.pump();
        kelp::MessageCatalog::resetForTesting();
    }
    // Makes the panel as a child of the screen root under the style name, replacing any earlier
    // panel held in preview, and returns the raw pointer for convenience.
    MessagePreviewPanel* make() {
        preview = kelp::imagecompo::makeComponent<MessagePreviewPanel>(
            sdl.root.get(), "", "nov-config-message-preview");
        return preview.get();
    }
    // Settings with the message speed at this slider position and this auto-click wait.
    std::shared_ptr<nov::UserSettingManager> settingsWith(std::int32_t speed,
                                                          std::int32_t waitPerChar) {
        // The speed item wraps the fixture's shared messageSpeed and the wait item the fixture's
        // autoClick, so both settings act on objects that outlive the returned manager.
        auto settings = std::make_shared<nov::UserSettingManager>();
        auto speedItem = std::make_shared<nov::SettingItemUserMessageSpeed>(messageSpeed);
        speedItem->setValue(speed);
        settings->addItem(speedItem);
        auto waitItem = std::make_shared<nov::SettingItemAutoClickWaitPerChar>(&autoClick, 400);
        waitItem->setValue(waitPerChar);
        settings->addItem(waitItem);
        return settings;
    }
    // Moves the clock on by 1 ms steps, running the due tasks, and records the label's text
    // whenever it changes: {ms since the start, text}.
    std::vector<std::pair<int, std::string>> watch(int ms) {
        std::vector<std::pair<int, std::string>> seen;
        std::string last = preview->label()->text();
        for (int t = 1; t <= ms; ++t) {
            clock.advanceMs(1);
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
            if (preview->label()->text() != last) {
                last = preview->label()->text();
                seen.emplace_back(t, last);
            }
        }
        return seen;
    }

    quaven::test::FakeClock clock;
    kelp::ScopedAcpForTesting acp{932};
    uitest::SdlScreen sdl;
    uitest::BuiltInSheet sheet;
    std::shared_ptr<nov::UserMessageSpeed> messageSpeed = std::make_shared<nov::UserMessageSpeed>();
    nov::AutoClickManager autoClick{nullptr};
    kelp::imagecompo::Ref<MessagePreviewPanel> preview;
};

TEST_F(MessagePreviewTest, SpeedAndWaitComeFromTheSettings) {
    // When settings is false the panel gets no setting manager and speed and waitPerChar are
    // unused. interval and wait are the values expected from the panel after startPreview.
    struct Case {
        const char* what;
        bool settings;
        std::int32_t speed;       // slider position, 10 = 100 %
        std::int32_t waitPerChar; // ms
        std::string text;
        std::int32_t interval;
        std::int32_t wait;
    };
    // In the rows with settings the expected wait is 300 plus waitPerChar for each character: 300
    // + 4 × 10 = 340 for ABCD, 300 + 3 × 10 = 330 for two double-byte characters and Z. Empty text
    // gives 300 whatever the per-character wait.
    const Case cases[] = {
        {"no settings", false, 0, 0, "ABCD", 15, 500},
        {"no settings, empty text", false, 0, 0, "", 15, 500},
        {"100 %", true, 10, 0, "ABCD", 15, 300},
        {"200 % and 10 ms a character", true, 0, 10, "ABCD", 30, 340},
        {"0 %: the shortest step", true, 20, 10, "AB", 1, 320},
        {"empty text", true, 10, 25, "", 15, 300},
        {"double-byte characters count once", true, 10, 10, "\x82\xa0\x82\xa2Z", 15, 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row makes a fresh panel and removes it at the end, so no state carries from one row
        // to the next.
        make();
        if (c.settings) {
            preview->setSettingManager(settingsWith(c.speed, c.waitPerChar));
        }
        preview->setPreviewText(c.text);
        EXPECT_EQ(preview->label()->text(), c.text) << "idle: the whole text";
        preview->startPreview(0);
        EXPECT_EQ(preview->interval(), c.interval);
        EXPECT_EQ(preview->autoClickWait(), c.wait);
        // One run: a character at once, then one per interval; then the whole text waits.
        int t = 0;
        // Counts the milliseconds until the reveal ends. The 5000 ms cap ends a reveal that never
        // stops, and the ASSERT below then fails.
        while (preview->state() == MessagePreviewPanel::kRevealing && t < 5000) {
            clock.advanceMs(1);
            ++t;
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        }
        ASSERT_EQ(preview->state(), MessagePreviewPanel::kWaiting);
        EXPECT_EQ(preview->label()->text(), c.text);
        // Counts characters rather than bytes. Two bytes are taken off only when the first byte
        // has its high bit set, which fits the one row that opens with two double-byte characters:
        // 5 − 2 = 3. Empty text counts as one character.
        const int chars = c.text.empty() ? 1 : int(c.text.size()) - (c.text[0] < 0 ? 2 : 0);
        // The first character shows at once, so the reveal takes (chars − 1) intervals: ABCD at 15
        // ms takes 45 ms, and AB at 1 ms takes 1 ms. Taking the max with 1 expects the panel to
        // still be revealing at the first step, even for empty text.
        EXPECT_EQ(t, std::max(1, (chars - 1) * c.interval));
        // The next run starts after the wait (and 10 ms).
        int waited = 0;
        while (preview->state() == MessagePreviewPanel::kWaiting && waited < 5000) {
            clock.advanceMs(1);
            ++waited;
            kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
        }
        // The 33 ms floor matters only for waits shorter than that. Every row here waits 300 ms or
        // more, so the wait itself is expected.
        EXPECT_EQ(waited, std::max(33, c.wait));
        EXPECT_EQ(preview->state(), MessagePreviewPanel::kRevealing) << "runs for ever";
        preview->stopPreview();
        EXPECT_EQ(preview->label()->text(), c.text);
        // Removed from the root before the reference is dropped, so the next row's panel is not
        // added beside this one.
        preview->parent()->removeChild(preview.get());
        preview.reset();
    }
}

TEST_F(MessagePreviewTest, ADoubleByteCharacterIsRevealedWhole) {
    make();
    // Under the fixture's code page 932, each lead byte and the byte after it form one character.
    preview->setPreviewText("\x82\xa0X\x82\xa2");
    preview->startPreview(0);
    const auto seen = watch(100);
    std::vector<std::string> texts;
    for (const auto& [t, text] : seen) {
        texts.push_back(text);
    }
    // A lone lead byte is never shown: the first change already holds the whole first pair.
    EXPECT_EQ(texts, (std::vector<std::string>{"\x82\xa0", "\x82\xa0X", "\x82\xa0X\x82\xa2"}));
    ASSERT_EQ(seen.size(), 3u);
    // 15 ms is the interval without settings, the same value as in the first test's table.
    EXPECT_EQ(seen[2].first - seen[1].first, 15);
}

TEST_F(MessagePreviewTest, TheControlButtonsPlayThePreviewOnceOrTwice) {
    for (int word : {0, 1, 2}) {
        SCOPED_TRACE(word);
        make();
        preview->setPreviewText("AB");
        auto button = kelp::imagecompo::makeComponent<nov::MessagePreviewControlButton>(
            sdl.root.get(), "", "nov-config-message-preview-start1");
        // The word is the only thing that differs between the passes. The expectations below
        // require the click on this button to act on the panel.
        button->setActionCommand(word, 0, 0);
        button->setTarget(sdl.root.get());
        button->setText("Preview");
        button->updateSize();
        button->setPosition(400, 300);
        // Started by the player in the middle of a run: the text starts over.
        preview->startPreview(0);
        // Five milliseconds into a run, the first character is showing (position 1).
        watch(5);
        ASSERT_EQ(preview->position(), 1);
        const kelp::imagecompo::Point p = uitest::screenPoint(button.get());
        sdl.click(p.x, p.y);
        sdl.pump();
        if (word == 2) {
            EXPECT_EQ(preview->repeatCount(), -1) << "other words do nothing";
        } else {
            // The click restarts the run from position 0.
            EXPECT_EQ(preview->position(), 0);
            int runs = 0;
            int32_t last = 0;
            for (int t = 0; t < 5000 && preview->isRunning(); ++t) {
                clock.advanceMs(1);
                kelp::core::GlobalTimerTaskManager::instance().runDueTasks(clock.now());
                // Counts each step on which the position enters 1 from another value, which is the
                // first character of each new run. Word 0 expects one run and word 1 two, after
                // which the panel stops by itself with the whole text shown.
                runs += preview->position() == 1 && last != 1;
                last = preview->position();
            }
            EXPECT_FALSE(preview->isRunning());
            EXPECT_EQ(runs, word + 1);
            EXPECT_EQ(preview->label()->text(), "AB");
        }
        button->parent()->removeChild(button.get());
        preview->parent()->removeChild(preview.get());
        preview.reset();
    }
}

TEST_F(MessagePreviewTest, ThePreviewFollowsTheChosenFace) {
    auto fonts = std::make_shared<nov::VirtualFontNameTable>();
    fonts->setMapping("msg", "Message", 0, "DejaVu Sans");
    make();
    ASSERT_NE(preview->label()->textRenderer(), nullptr);
    auto face = [&] { return preview->label()->textRenderer()->getFontSpec().face; };
    preview->setPreviewFont(fonts, "msg");
    EXPECT_EQ(face(), "DejaVu Sans");
    fonts->setUserFace("msg", "DejaVu Serif");
    // The user's face is expected to show only after the screen is pumped.
    sdl.pump();
    EXPECT_EQ(face(), "DejaVu Serif");
    // An empty name or table changes nothing.
    preview->setPreviewFont(nullptr, "msg");
    preview->setPreviewFont(fonts, "");
    EXPECT_EQ(face(), "DejaVu Serif");
}

} // namespace
