// Save data in the running player: the holder lists as the wiring builds them, and a game saved
// at a save point loaded back into a fresh player.

#include "engine/startup/startupharness.h"
#include "enginecore/bitset.h"
#include "enginecore/decoder.h"
#include "enginecore/eventmanager.h"
#include "enginecore/execspeed.h"
#include "enginecore/randomgenerator.h"
#include "enginecore/resourcereadchecklist.h"
#include "enginecore/timerevents.h"
#include "fixtures/soundwriters.h"
#include "layers/dynamiclayercontroller.h"
#include "layers/grapharea.h"
#include "layers/graphcmdexecutor.h"
#include "layers/layercursor.h"
#include "platform/io/inputstream.h"
#include "platform/io/outputstream.h"
#include "scenario/variablemanager.h"
#include "services/autoclick.h"
#include "services/contextcmdexecutor.h"
#include "services/contextmanager.h"
#include "services/autoclick.h"
#include "services/contextsummary.h"
#include "services/framehider.h"
#include "services/usercmdcmdexecutor.h"
#include "services/userlayerattributes.h"
#include "text/textarea/textareacmdexecutor.h"
#include "text/textarea/textarealayer.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using namespace quaven::test::startup;

// Where the scenario below puts its message, and how.
struct Message {
    static constexpr int kX = 40, kY = 300, kW = 560, kH = 140;
    static constexpr int kFontSize = 24;
    static constexpr const char* kText = "ようこそ夢の世界へ";
    static constexpr std::int32_t kTextColour = 0xFFE000;
};

// The save data lists of a wired player: every holder the player has, in the order the file
// format fixes, the system holders and the summaries.
void checkSaveLists(const nov::ComponentHolder& holder) {
    ASSERT_TRUE(holder.save.manager && holder.save.proxy);
    nov::ContextManager& manager = *holder.save.manager;
    const std::vector<nov::ContextHolder*> game{
        &holder.variables->gameContextHolder(),
        holder.decoder.get(),
        holder.randomGenerator.get(),
        holder.text.history.get(),
        holder.userCmds.cmdExecutor.get(),
        holder.execSpeed.get(),
        holder.audioManager.get(),
        holder.cameras.get(),
        holder.layerComponents.layers.get(),
        holder.effects.screenArea.get(),
        static_cast<nov::GraphAreaHolderPart*>(holder.effects.graphArea.get()),
        holder.layerKinds.graphCmdExecutor.get(),
        holder.userCmds.frameHiderCmdExecutor.get(),
        holder.interactiveLayers.userLayerAttributes.get(),
        holder.text.defaultTextArea.get(),
        holder.text.selector.get(),
        holder.text.selectCmdExecutor.get(),
        holder.layerKinds.dynamicLayerController.get(),
        holder.interactiveLayers.layerCursor.get(),
        holder.text.clickCmdExecutor.get(),
        holder.userCmds.autoClick.get(),
        holder.timerEventSource.get(),
        holder.eventManager.get(),
        holder.save.chapter.get(),
        &holder.save.proxy->saveGroup(),
        &holder.save.proxy->loadGroup(),
        holder.save.proxy.get(),
    };
    for (nov::ContextHolder* h : game) {
        EXPECT_NE(h, nullptr);
    }
    EXPECT_EQ(manager.gameHolders(), game);
    EXPECT_EQ(manager.systemHolders(),
              (std::vector<nov::ContextHolder*>{&holder.variables->systemContextHolder(),
                                                holder.resourceReadCheckList.get(),
                                                holder.readMessages.get()}));
    std::vector<std::string> names;
    for (nov::ContextSummarizer* s : manager.summarizers()) {
        names.push_back(s->getName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"date", "chapter", "comment", "thumbnail"}));
    EXPECT_EQ(manager.gameTypeText(), "NOV5 GAME CONTEXT FILE:Start-up test:");
    // The first snapshot is there, and the groups start disabled.
    EXPECT_TRUE(manager.currentSnapshot());
    EXPECT_FALSE(holder.save.proxy->saveGroup().isEnabled());
    EXPECT_FALSE(holder.save.proxy->loadGroup().isEnabled());
}

TEST_F(StartupTest, TheWiringRegistersEverySaveHolderInItsPlace) {
    bool checked = false;
    EXPECT_TRUE(run({"-s", writeScenario(ScenarioSpec{})}, [&](nov::AppBase& app) {
        if (!checked) {
            checked = true;
            checkSaveLists(app.holder());
            const nov::ContextManager& manager = *app.holder().save.manager;
            EXPECT_EQ(manager.contextDirectory(), dir.file("data/Quaven/Test/"));
            EXPECT_EQ(manager.systemFilePath(), dir.file("data/Quaven/Test/persists.cfg"));
        }
        return true;
    }));
    EXPECT_TRUE(checked);
    // Shutdown wrote the system file.
    EXPECT_EQ(dir.read("data/Quaven/Test/persists.cfg").substr(0, 35),
              std::string("NOV5 SYSTEM CONTEXT FILE:Start-up test:\0", 40).substr(0, 35));
}

// The body of a game file without a header: after the type text and the summaries block.
std::string gameFileBody(const std::string& file) {
    std::size_t at = file.find('\0');
    if (at == std::string::npos || at + 5 > file.size()) {
        return {};
    }
    ++at;
    auto u32 = [&](std::size_t i) {
        return std::uint32_t(std::uint8_t(file[i])) |
               std::uint32_t(std::uint8_t(file[i + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[i + 2])) << 16 |
               std::uint32_t(std::uint8_t(file[i + 3])) << 24;
    };
    std::uint32_t count = u32(at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        at = file.find('\0', at) + 1 + 4;
        at += 4 + u32(at);
    }
    return file.substr(at);
}

// A scenario with layers, a revealed message, a looping sound, a running timer, a layer
// animation, a camera and a chapter reaches a save point and saves through command 64; a fresh
// player finds the file with command 70 and loads it through command 66. Every holder's record
// after the load equals its record in the saved file, byte for byte; the layers and the message
// are on screen again, the sound plays, the timer and the camera are back.
TEST_F(StartupTest, AGameSavedAtASavePointLoadsBackIntoAFreshPlayer) {
    using T = Message;
    auto real = [](double v) { return Expr().pushF64(v).halt(); };
    WarArchiveSpec war;
    WarEntrySpec looped = WarEntrySpec::pcm(toneSamples(11025, 1, 11025, 440.0), 1, 11025);
    looped.loopCount = -1;
    war.entries.push_back(looped);
    dir.write("sounds.war", war.build());
    ScenarioSpec spec;
    spec.resources = ResourceTableBuilder().entry(
        "loop", "audio", "file-war",
        {{"path", ResourceTableBuilder::Value::of(std::string("sounds.war"))},
         {"arc-index", ResourceTableBuilder::Value::of(0)}});
    spec.code =
        Script()
            .command(70,
                     {arg(0, address("resume")), arg(1, address("play")), arg(3, str("rt.sdt"))})
            .label("play")
            .command(65, {arg(0, boolean(true))})
            .command(161, {arg(17, num(0x0000FF))})
            .command(400, {arg(0, num(5)), arg(2, num(0xFF0000)), arg(16 + 1, real(100)),
                           arg(16 + 2, real(80)), arg(16 + 24, real(32)), arg(16 + 25, real(32))})
            .command(400, {arg(0, num(6)), arg(2, num(0x00FF00)), arg(16 + 1, real(300)),
                           arg(16 + 2, real(200)), arg(16 + 24, real(16)), arg(16 + 25, real(16))})
            .command(224, {arg(0, num(1)), arg(1, num(6)), arg(7, num(1)), arg(14, real(300)),
                           arg(15, real(500)), arg(3, num(100000))})
            .command(226, {arg(0, num(1))})
            .command(272, {arg(0, num(1)), arg(2, num(0))})
            .command(465, {arg(0, num(1)), arg(1, num(100000)), arg(2, num(100000))})
            .command(464, {arg(1, address("handler")), arg(3, num(1))})
            .command(467, {arg(0, num(1))})
            .command(192, {arg(0, num(1)), arg(1, num(0)), arg(2, num(0)), arg(3, num(320)),
                           arg(4, num(240))})
            .command(68, {arg(0, str("Chapter 1"))})
            .command(497, {arg(0, num(-2)), arg(2, num(T::kX)), arg(3, num(T::kY)),
                           arg(4, num(T::kW)), arg(5, num(T::kH))})
            .command(512, {arg(1, str("IPAGothic")), arg(4, num(T::kFontSize)),
                           arg(5, num(T::kTextColour))})
            .text(T::kText)
            .command(60, {arg(0, num(300))})
            .command(71)
            // The saving player writes the file; the loading one comes here after its load.
            .command(70, {arg(0, address("again")), arg(1, address("save")), arg(3, str("rt.sdt"))})
            .label("save")
            .command(64, {arg(1, str("rt.sdt"))})
            .command(60, {arg(0, num(200))})
            .end()
            .label("again")
            .command(96)
            .end()
            .label("resume")
            .command(96)
            .command(66, {arg(1, str("rt.sdt"))})
            .end()
            .label("handler")
            .command(4)
            .build();
    const std::string path = writeScenario(spec);
    const std::string saved = dir.file("data/Quaven/Test/rt.sdt");

    // The first player plays up to the save point and saves.
    {
        FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Tick);
        probeWaitMs = 0;
        EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase&) {
            clock.advanceMs(2);
            return true;
        }));
    }
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(saved));
    const std::string file = dir.read("data/Quaven/Test/rt.sdt");
    const std::string body = gameFileBody(file);
    ASSERT_FALSE(body.empty());

    // A holder at the end of the game list that reads nothing: after every other holder has
    // loaded, it takes each holder's record.
    struct Spy : nov::ContextHolder {
        bool reset() override { return true; }
        void save(kelp::io::OutputStream&) override {}
        bool load(kelp::io::InputStream&) override { return true; }
        bool afterLoad() override {
            records = manager->holderRecords();
            return true;
        }
        nov::ContextManager* manager = nullptr;
        std::vector<std::vector<std::uint8_t>> records;
    } spy;

    // The layer animation's record holds the time of the save: the load is made to happen at
    // that same time, so that the records can be compared byte for byte. The player waits for a
    // click before loading; the click comes with the clock at the time of the save.
    const std::size_t animation = body.find("DLC3");
    ASSERT_NE(animation, std::string::npos);
    std::uint64_t saveTime = 0;
    for (int i = 7; i >= 0; --i) {
        saveTime = saveTime << 8 | std::uint8_t(body[animation + 4 + i]);
    }
    FakeClock clock(1'000'000 * FakeClock::kMs, FakeClock::Reads::Hold);
    probeWaitMs = 0;
    bool clicked = false;
    bool checkedScreen = false;
    bool soundPlaying = false;
    std::size_t holderCount = 0;
    EXPECT_TRUE(run({"-s", path}, [&](nov::AppBase& app) {
        nov::ContextManager& manager = *app.holder().save.manager;
        if (spy.manager == nullptr) {
            spy.manager = &manager;
            manager.addGameHolder(&spy);
            holderCount = manager.gameHolders().size();
        }
        if (!clicked) {
            if (app.holder().decoder->currentCommandId() == 96 &&
                clock.now() > 1'000'100 * FakeClock::kMs) {
                clock.set(saveTime);
                pushClick(app, 320, 240);
                clicked = true;
            } else {
                clock.advanceMs(2);
            }
            return true;
        }
        if (spy.records.empty()) {
            return true;
        }
        clock.advanceMs(2);
        if (checkedScreen) {
            return false;
        }

        Pixels back;
        if (auto f = PlayerScreen::shownFrame(app, back); f != PlayerScreen::Frame::Shown) {
            return f == PlayerScreen::Frame::NotYet;
        }
        checkedScreen = true;
        const std::uint8_t* red = back.at(110, 90);
        EXPECT_TRUE(red[2] >= 250 && red[1] <= 5 && red[0] <= 5) << "colour layer 5";
        const std::uint8_t* blue = back.at(20, 20);
        EXPECT_TRUE(blue[0] >= 250 && blue[1] <= 5 && blue[2] <= 5) << "the graph picture";
        int ink = 0;
        for (int y = T::kY; y < T::kY + T::kH; ++y) {
            for (int x = T::kX; x < T::kX + T::kW; ++x) {
                const std::uint8_t* p = back.at(x, y);
                ink += p[2] > 0xC0 && p[1] > 0xA0 && p[0] < 0x40;
            }
        }
        EXPECT_GT(ink, 200) << "the revealed message";
        auto sound = app.holder().audioManager->findSound(1);
        soundPlaying = sound && sound->isPlaying();
        EXPECT_TRUE(app.holder().cameras->findCamera(1));
        auto* chapter = app.holder().save.chapter.get();
        EXPECT_EQ(chapter->text(), "Chapter 1");
        return false;
    }));
    ASSERT_EQ(spy.records.size(), holderCount);
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < spy.records.size(); ++i) {
        SCOPED_TRACE("holder " + std::to_string(i + 1));
        const std::vector<std::uint8_t>& record = spy.records[i];
        EXPECT_FALSE(record.empty());
        ASSERT_LE(at + record.size(), body.size());
        EXPECT_EQ(std::string(record.begin(), record.end()), body.substr(at, record.size()));
        at += record.size();
    }
    EXPECT_EQ(at, body.size());
    EXPECT_TRUE(checkedScreen);
    EXPECT_TRUE(soundPlaying);
    EXPECT_TRUE(log.boxes().empty());
}

} // namespace
