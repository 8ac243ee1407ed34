#pragma once

// The configuration window's test bench: the player's screen on a real SDL window, the built-in
// style sheet and message catalogue, a scenario with the options under test and two sounds, an
// audio manager over a recording player, user settings and the pause counter.
#include "enginecore/pausestate.h"
#include "enginecore/usercmd.h"
#include "enginecore/virtualfontnametable.h"
#include "fixtures/qel5writer.h"
#include "fixtures/stylesheetfixtures.h"
#include "media/audio/audiomanager.h"
#include "media/fakeplayer.h"
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "product/configwindow.h"
#include "scenario/qelreader.h"
#include "services/usersettingmanager.h"
#include "support/fakeclock.h"
#include "support/scratchdir.h"
#include "ui/componentfind.h"
#include "ui/sdlscreen.h"
#include "ui/stylesheet/uistylesheetloader.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/uiimages.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace configtest {

using quaven::fixtures::OptionNode;

// Resources: 0 "se", 1 "loop-bgm", 2 "loop-voice".
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok);
        kelp::MessageCatalog::loadDomain("QUAVENSYS");
        kelp::MessageCatalog::selectDomain("QUAVENSYS");
        kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
        kelp::rux::initCurrentKeyCommandMap();
    }
    void TearDown() override {
        command.reset();
        sdl.pump();
        kelp::rux::StyleRuleRegistry::instance().clear();
        kelp::rux::setImageLoader(nullptr);
        kelp::rux::resetKeyCommandsForTesting();
        kelp::MessageCatalog::resetForTesting();
    }

    // Writes and reads the scenario with these root options, loads the built-in style sheet
    // and makes the audio manager (its classes' parents from "AudioClasses").
    void load(OptionNode options = OptionNode::map()) {
        quaven::fixtures::ResourceTableBuilder table;
        for (const char* name : {"se", "loop-bgm", "loop-voice"}) {
            table.entry(name, "audio", "file-wav");
        }
        quaven::fixtures::addBuiltInSheetImages(table);
        quaven::fixtures::Qel5Writer writer;
        writer.charChunk(932, 932, 932).optn(options).res2(table).ends();
        reader = std::make_shared<nov::QelReader>();
        ASSERT_TRUE(reader->read(writer.writeFile(dir.file("scenario.qel5"))));
        ASSERT_TRUE(nov::loadUiStyleSheet(reader.get(), ""));
        audio = std::make_shared<nov::AudioManager>(reader);
        audio->setPlayer(player);
        audio->applyClassOptions();
    }

    // Registers and runs "Config"; the open window, or null.
    quavensys::ConfigWindowQuaven* open() {
        if (command && !command->isRunning()) {
            command.reset();
            commands = nov::UserCmdManager();
        }
        if (!command) {
            command = std::make_shared<quavensys::UserCmdConfigQuaven>(settings, sdl.root.get(),
                                                                       pause, audio, fonts, reader);
            commands.addCmd(command);
        }
        EXPECT_TRUE(commands.runCmd("Config"));
        sdl.pump();
        return command->window();
    }
    kelp::rux::UIComponent* byId(const std::string& id) {
        return uitest::findById(command && command->window() ? command->window() : nullptr, id);
    }
    void click(const kelp::imagecompo::Component* c, double fx = 0.5, double fy = 0.5) {
        ASSERT_NE(c, nullptr);
        const kelp::imagecompo::Point p = uitest::screenPoint(c, fx, fy);
        sdl.click(p.x, p.y);
        sdl.pump();
    }
    static std::string utf8(const std::string& acp) { return kelp::acpToUtf8(acp); }

    quaven::test::FakeClock clock;
    kelp::ScopedAcpForTesting acp{932};
    quaven::test::ScratchDir dir;
    uitest::SdlScreen sdl;
    std::shared_ptr<nov::QelReader> reader;
    std::shared_ptr<quaven::test::FakePlayer> player = std::make_shared<quaven::test::FakePlayer>();
    std::shared_ptr<nov::AudioManager> audio;
    std::shared_ptr<nov::UserSettingManager> settings = std::make_shared<nov::UserSettingManager>();
    std::shared_ptr<nov::VirtualFontNameTable> fonts =
        std::make_shared<nov::VirtualFontNameTable>();
    std::shared_ptr<nov::PauseState> pause = std::make_shared<nov::PauseState>();
    nov::UserCmdManager commands;
    std::shared_ptr<quavensys::UserCmdConfigQuaven> command;
};

// A "ConfigWindow" option with the tabs (Name, Type) and more of its entries.
inline OptionNode configWindow(OptionNode tabs, OptionNode more = OptionNode::map()) {
    more.add("Tabs", std::move(tabs));
    return OptionNode::map().add("ConfigWindow", std::move(more));
}
inline OptionNode tab(const char* name, const char* type) {
    OptionNode t = OptionNode::map();
    if (name != nullptr) {
        t.add("Name", OptionNode::string(name));
    }
    if (type != nullptr) {
        t.add("Type", OptionNode::string(type));
    }
    return t;
}

} // namespace configtest
