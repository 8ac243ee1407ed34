// The user-command button: its five state images, the commands it runs and follows, the
// delayed tool-tip image, its record and commands 320 and 321.
#include "layers/core/layertest.h"
#include "layers/imageresource.h"
#include "layers/usercmdlayer.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"

#include <gtest/gtest.h>

namespace {

using namespace layertest;
using namespace quaven::test;
using nov::UserCmdLayer;
using quaven::fixtures::arg;

// A command that records its runs; it ends at once unless told to keep running.
class RecordingCmd : public nov::UserCmd {
public:
    // The log is borrowed, not owned: every run() appends to it, so the vector must still exist
    // whenever the command runs.
    RecordingCmd(std::string name, std::vector<std::string>* log)
        : UserCmd(std::move(name)), log_(log) {}
    // Logs the command's name first, then calls finish(true) unless keepRunning is set. A test can
    // therefore leave a command running and finish it by hand later, as the toggle part of
    // ButtonsFollowTheirCommands does with "On".
    void run() override {
        log_->push_back(getName());
        if (!keepRunning) {
            finish(true);
        }
    }
    // Set by a test before a run to keep this command unfinished after run() returns.
    bool keepRunning = false;

private:
    std::vector<std::string>* log_;
};

// Turns an attribute id into the argument tag that commands 320 and 321 read it from, by adding
// 16. For example, attribute 2 becomes tag 18. Because of the uint8 result, only attributes 0 to
// 239 map without wrapping.
constexpr std::uint8_t tagOf(std::int32_t attribute) {
    return static_cast<std::uint8_t>(16 + attribute);
}

// A scene with the button type and commands "On", "Off", "Press" and "Release"; state images
// red (normal), marker (pressed), blue10 (rolled over), half (pressed and rolled over), red2
// (disabled), tool tip blue10.
struct ButtonScene {
    // The default script only ends, which is enough for tests that never run commands. Each of the
    // four commands logs into runs. The manager holds the shared pointers, while cmds keeps raw
    // pointers so a test can disable, enable or finish a command by name. The layer type gets the
    // manager and the shared tool tip. The executor is registered with the decoder so that
    // commands 320 and 321 in a script reach the layers.
    explicit ButtonScene(fx::Script script = fx::Script().end()) : scene(std::move(script)) {
        for (const char* name : {"On", "Off", "Press", "Release"}) {
            auto command = std::make_shared<RecordingCmd>(name, &runs);
            cmds[name] = command.get();
            commands.addCmd(command);
        }
        toolTip = kelp::imagecompo::makeComponent<nov::ToolTip>();
        scene.layers->registerLayerType(std::make_shared<nov::UserCmdLayerType>(
            scene.harness.reader.get(), nullptr, &commands, toolTip));
        executor = std::make_shared<nov::UserCmdLayerCmdExecutor>(scene.layers.get());
        scene.harness.decoder->registerExecutor(*executor);
    }
    // The destructor body runs before any member is destroyed, so the layers are reset while the
    // command manager, tool tip and runs they were given still exist.
    ~ButtonScene() { scene.layers->reset(); }

    // Returns a visible button carrying every state image, a tool-tip image and a tool-tip place.
    // The place is an offset of (5, 6) from the button with z 9:
    // ToolTipShowsAfter100MsAndGoesOnLeave puts the button at (100, 50) and expects the tip at
    // (105, 56).
    std::shared_ptr<UserCmdLayer> button(const std::string& press, const std::string& release) {
        auto layer = std::dynamic_pointer_cast<UserCmdLayer>(
            scene.layers->createLayer(UserCmdLayer::kTypeName));
        const std::pair<std::int32_t, double> images[] = {
            {UserCmdLayer::kNormal, rRed},      {UserCmdLayer::kPressed, rMarker},
            {UserCmdLayer::kRollover, rBlue10}, {UserCmdLayer::kPressedRollover, rHalf},
            {UserCmdLayer::kDisabled, rRed2},   {nov::attr::kVisible, 1},
        };
        for (const auto& [id, value] : images) {
            layer->setAttribute(id, value);
        }
        // The button is a toggle only when both names are given. button("On", "Off") is a toggle;
        // button("", "Off") and button("Press", "") are plain.
        layer->setToggle(!press.empty() && !release.empty());
        layer->setCommand(UserCmdLayer::kPressCommand, press);
        layer->setCommand(UserCmdLayer::kReleaseCommand, release);
        layer->setToolTipImage(rBlue10);
        layer->setToolTipPlace(5, 6, 9);
        // Applies the attributes set above before the button is brought to the front of the text
        // area.
        layer->applyAttributes();
        scene.text->bringChildToFront(layer.get());
        return layer;
    }
    // Builds routed mouse arguments with the layer as source and calls the matching handler
    // directly. Any kind other than enter, leave or left-down goes to onMouseLeftButtonUp, which
    // is where kRoutedLeftUp lands.
    static void send(UserCmdLayer& layer, int kind) {
        auto args = kelp::imagecompo::RoutedMouseEventArgs::create({&layer, kind});
        switch (kind) {
        case kelp::imagecompo::kRoutedEnter:
            layer.onMouseEnter(*args);
            break;
        case kelp::imagecompo::kRoutedLeave:
            layer.onMouseLeave(*args);
            break;
        case kelp::imagecompo::kRoutedLeftDown:
            layer.onMouseLeftButtonDown(*args);
            break;
        default:
            layer.onMouseLeftButtonUp(*args);
            break;
        }
    }
    // Returns the log and leaves it empty, so each check sees only the runs since the previous
    // take.
    std::vector<std::string> takeRuns() { return std::exchange(runs, {}); }
    // Advances the fake clock and then runs the global timer tasks that are due at the new time.
    // The tool tip's delay moves forward only through this call.
    void waitMs(std::uint64_t ms) {
        scene.harness.clock.advanceMs(ms);
        kelp::core::GlobalTimerTaskManager::instance().runDueTasks(scene.harness.clock.now());
    }

    LayerScene scene;
    nov::UserCmdManager commands;
    // Raw pointers to the commands that the manager above owns, keyed by name.
    std::map<std::string, RecordingCmd*> cmds;
    std::vector<std::string> runs;
    Ref<nov::ToolTip> toolTip;
    std::shared_ptr<nov::UserCmdLayerCmdExecutor> executor;
};

using namespace kelp::imagecompo;

// Each case is a mouse sequence on a plain button. A release command runs only if the pointer is
// still over the button when the button goes up. A press command runs on the down, so leaving
// afterwards cannot undo it. The shown state ends as rolled over while the pointer stays over the
// button, and as normal once it has left.
TEST(UserCmdLayerTest, PlainButtonRunsPressAndReleaseAndLeavingDropsTheRelease) {
    // A plain button has one command (two make a toggle).
    struct Case {
        const char* why;
        const char* press;
        const char* release;
        std::vector<int> events;
        std::vector<std::string> runs;
        std::int32_t shown;
    };
    const Case cases[] = {
        {"a click runs the release command",
         "",
         "Release",
         {kRoutedEnter, kRoutedLeftDown, kRoutedLeftUp},
         {"Release"},
         UserCmdLayer::kRollover},
        {"press, leave, release: no release command",
         "",
         "Release",
         {kRoutedEnter, kRoutedLeftDown, kRoutedLeave, kRoutedLeftUp},
         {},
         UserCmdLayer::kNormal},
        {"a click runs the press command",
         "Press",
         "",
         {kRoutedEnter, kRoutedLeftDown, kRoutedLeftUp},
         {"Press"},
         UserCmdLayer::kRollover},
        {"press, leave, release: only the press command",
         "Press",
         "",
         {kRoutedEnter, kRoutedLeftDown, kRoutedLeave, kRoutedLeftUp},
         {"Press"},
         UserCmdLayer::kNormal},
        {"held down while hovered",
         "Press",
         "",
         {kRoutedEnter, kRoutedLeftDown},
         {"Press"},
         UserCmdLayer::kPressedRollover},
        {"held down, then left",
         "Press",
         "",
         {kRoutedEnter, kRoutedLeftDown, kRoutedLeave},
         {"Press"},
         UserCmdLayer::kNormal},
    };
    for (const Case& c : cases) {
        // Every case builds a fresh scene, so neither runs nor button state carry over between
        // cases.
        ButtonScene s;
        auto b = s.button(c.press, c.release);
        for (int kind : c.events) {
            ButtonScene::send(*b, kind);
        }
        EXPECT_EQ(s.takeRuns(), c.runs) << c.why;
        EXPECT_EQ(b->shownStateImageIndex(), c.shown) << c.why;
        // The painted source must be the image resource of the state being shown, not only the
        // right state index.
        EXPECT_EQ(b->sourceImage(),
                  nov::getImageResource(s.scene.harness.reader.get(), b->stateImageIndex(c.shown)))
            << c.why;
    }
}

// A button's state follows whether its commands are available. For a toggle with "On" disabled,
// only "Off" can run, so the button shows pressed; with both disabled it shows disabled. A plain
// button("", "Off") has no press command, so disabling "On" leaves it normal, while disabling
// "Off" disables it.
TEST(UserCmdLayerTest, ButtonsFollowTheirCommands) {
    struct Case {
        const char* why;
        bool toggle;
        std::vector<std::string> disabled;
        std::int32_t shown;
    };
    const Case cases[] = {
        {"toggle, both available: off", true, {}, UserCmdLayer::kNormal},
        {"toggle, only the release command: pressed", true, {"On"}, UserCmdLayer::kPressed},
        {"toggle, neither: disabled", true, {"On", "Off"}, UserCmdLayer::kDisabled},
        {"plain, release command disabled", false, {"Off"}, UserCmdLayer::kDisabled},
        {"plain, only the press command disabled", false, {"On"}, UserCmdLayer::kNormal},
    };
    for (const Case& c : cases) {
        ButtonScene s;
        auto b = c.toggle ? s.button("On", "Off") : s.button("", "Off");
        for (const std::string& name : c.disabled) {
            s.cmds[name]->disable();
        }
        EXPECT_EQ(b->shownStateImageIndex(), c.shown) << c.why;
        // A disabled button ignores presses.
        ButtonScene::send(*b, kRoutedLeftDown);
        ButtonScene::send(*b, kRoutedLeftUp);
        if (c.shown == UserCmdLayer::kDisabled) {
            EXPECT_TRUE(s.takeRuns().empty()) << c.why;
        }
        for (const std::string& name : c.disabled) {
            s.cmds[name]->enable();
        }
        // Drops whatever ran in the enabled cases so nothing is carried into later checks.
        s.takeRuns();
        // Once its commands are enabled again, a plain button goes back to normal. Toggles are not
        // checked here, because their state depends on which command can run.
        if (!c.toggle) {
            EXPECT_EQ(b->shownStateImageIndex(), UserCmdLayer::kNormal) << c.why;
        }
    }

    // A toggle flips on each press: the press command switches on, the release command off.
    ButtonScene s;
    auto b = s.button("On", "Off");
    // Keeps "On" running after the click, so the button can be checked while the command is still
    // running.
    s.cmds["On"]->keepRunning = true;
    ButtonScene::send(*b, kRoutedLeftDown);
    ButtonScene::send(*b, kRoutedLeftUp);
    EXPECT_EQ(s.takeRuns(), std::vector<std::string>{"On"});
    EXPECT_TRUE(b->isPressed());
    // From here the pressed state comes only from the commands' availability: with "On" disabled
    // and "Off" enabled, the toggle stays pressed even after "Off" has run.
    s.cmds["On"]->finish(true);
    s.cmds["On"]->disable(); // the function is on: only "Off" makes sense now
    EXPECT_TRUE(b->isPressed());
    ButtonScene::send(*b, kRoutedLeftDown);
    EXPECT_EQ(s.takeRuns(), std::vector<std::string>{"Off"});
    EXPECT_TRUE(b->isPressed()) << "the commands still say on";
    s.cmds["On"]->enable();
    s.cmds["Off"]->disable();
    // Enabling "On" and disabling "Off" turns the availability round, so the toggle reads released
    // and shows its normal image.
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(b->shownStateImageIndex(), UserCmdLayer::kNormal);
}

// The tool tip appears only after the pointer has stayed 100 ms. At 99 ms it is hidden, and at 101
// ms it is shown if there is an image. A disabled button still shows it, and a tool-tip image of
// -1 means no tool tip at all. When shown, it sits on the screen rather than the text area, at the
// button position plus (5, 6), z 9, and 10 pixels wide.
TEST(UserCmdLayerTest, ToolTipShowsAfter100MsAndGoesOnLeave) {
    struct Case {
        const char* why;
        bool disabled;
        bool withImage;
    };
    const Case cases[] = {
        {"enabled", false, true},
        {"disabled", true, true},
        {"no tool-tip image", false, false},
    };
    for (const Case& c : cases) {
        ButtonScene s;
        auto b = s.button("", "Release");
        b->setPosition(100, 50);
        if (c.disabled) {
            s.cmds["Release"]->disable();
        }
        if (!c.withImage) {
            // -1 clears the tool-tip image set by button().
            b->setToolTipImage(-1);
        }
        ButtonScene::send(*b, kRoutedEnter);
        s.waitMs(99);
        EXPECT_FALSE(s.toolTip->isVisible()) << c.why;
        s.waitMs(2);
        EXPECT_EQ(s.toolTip->isVisible(), c.withImage) << c.why;
        if (c.withImage) {
            EXPECT_EQ(s.toolTip->parent(), s.scene.screen.get()) << c.why;
            EXPECT_EQ(s.toolTip->x(), 105) << c.why;
            EXPECT_EQ(s.toolTip->y(), 56) << c.why;
            EXPECT_EQ(s.toolTip->z(), 9) << c.why;
            EXPECT_EQ(s.toolTip->bounds().width, 10) << c.why;
        }
        // Leaving hides the tool tip at once, without any delay.
        ButtonScene::send(*b, kRoutedLeave);
        EXPECT_FALSE(s.toolTip->isVisible()) << c.why;
    }
    // A press hides it too; the picture shows the image where it was placed.
    ButtonScene s;
    auto b = s.button("", "Release");
    ButtonScene::send(*b, kRoutedEnter);
    s.waitMs(150);
    std::shared_ptr<kelp::image::Image> shot = s.scene.paint();
    // 150 ms is past the delay, so the painted frame holds the tip. The pixel is checked four
    // pixels inside the placed corner (5, 6).
    EXPECT_EQ(pixelAt(*shot, 5 + 4, 6 + 4), kBlue);
    // A left-button press hides a shown tool tip just as leaving does.
    ButtonScene::send(*b, kRoutedLeftDown);
    EXPECT_FALSE(s.toolTip->isVisible());
}

// The hit area comes from the normal image, or from HITIMAGE when one is set, whatever state is
// showing. In the cases, the red normal image covers (16, 16) and (20, 20) but not (40, 16). A
// 10-pixel rolled-over image therefore still leaves (20, 20) hittable, while a 10-pixel HITIMAGE
// tested with opacity 0.5 hits (5, 5) and misses (20, 20).
TEST(UserCmdLayerTest, TheButtonKeepsTheAreaOfItsNormalImageInEveryState) {
    // Were the area that of the shown image, a state without an image (or with a smaller one)
    // would lose the pointer on rolling over, and the next frame's hover refresh would roll the
    // button back, turn after turn.
    struct Case {
        const char* why;
        std::vector<std::pair<std::int32_t, double>> attributes;
        std::vector<int> events;
        bool releaseDisabled;
        Point point;
        bool hit;
    };
    const std::pair<std::int32_t, double> normalOnly{UserCmdLayer::kNormal, rRed};
    const std::pair<std::int32_t, double> smallRollover{UserCmdLayer::kRollover, rBlue10};
    const std::pair<std::int32_t, double> ownHitImage{nov::attr::kHitImage, rBlue10};
    const std::pair<std::int32_t, double> byAlpha{nov::attr::kHitOpacity, 0.5};
    const Case cases[] = {
        {"only a normal image, rolled over", {normalOnly}, {kRoutedEnter}, false, {16, 16}, true},
        {"only a normal image, pressed while rolled over",
         {normalOnly},
         {kRoutedEnter, kRoutedLeftDown},
         false,
         {16, 16},
         true},
        {"only a normal image, disabled", {normalOnly}, {}, true, {16, 16}, true},
        {"a smaller rolled-over image, outside it",
         {normalOnly, smallRollover},
         {kRoutedEnter},
         false,
         {20, 20},
         true},
        {"HITIMAGE names the area: inside it",
         {normalOnly, ownHitImage, byAlpha},
         {},
         false,
         {5, 5},
         true},
        {"HITIMAGE names the area: outside it",
         {normalOnly, ownHitImage, byAlpha},
         {},
         false,
         {20, 20},
         false},
        {"outside the normal image", {normalOnly}, {kRoutedEnter}, false, {40, 16}, false},
    };
    for (const Case& c : cases) {
        ButtonScene s;
        auto b = std::dynamic_pointer_cast<UserCmdLayer>(
            s.scene.layers->createLayer(UserCmdLayer::kTypeName));
        // The HITIMAGE set to -1 comes before the case attributes, so only the cases that list
        // ownHitImage have a hit image of their own.
        b->setAttribute(nov::attr::kVisible, 1);
        b->setAttribute(nov::attr::kHitImage, -1);
        for (const auto& [id, value] : c.attributes) {
            b->setAttribute(id, value);
        }
        b->setCommand(UserCmdLayer::kPressCommand, "Press");
        // "Release" is named only in the disabled case, so disabling it below puts the button into
        // its disabled state. In the other cases the button is plain, with only "Press".
        b->setCommand(UserCmdLayer::kReleaseCommand, c.releaseDisabled ? "Release" : "");
        b->applyAttributes();
        s.scene.text->bringChildToFront(b.get());
        if (c.releaseDisabled) {
            s.cmds["Release"]->disable();
        }
        for (int kind : c.events) {
            ButtonScene::send(*b, kind);
        }
        // The painting must come before the hit test, so that the test runs against the image of
        // the state the events reached.
        s.scene.paint(); // commits the pending image
        EXPECT_EQ(b->hitTestDeep(c.point.x, c.point.y, nullptr, nullptr, kHitPosition),
                  c.hit ? b.get() : nullptr)
            << c.why;
    }
}

// Returns the bytes that save() wrote, as a string so that records can be compared and edited byte
// by byte.
std::string saved(UserCmdLayer& layer) {
    kelp::io::ByteArrayOutputStream out;
    layer.save(out);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// A saved toggle loads back as a toggle with the same state images and tool-tip image, and saving
// it again gives identical bytes. The loaded button is bound to the same command manager, so
// disabling "On" makes it read pressed. Malformed inputs are a changed second tag byte, four
// replaced bytes at offset 12, a record cut to 10 bytes, and a record one byte short. Every one
// must throw IOFormatException, not return a layer.
TEST(UserCmdLayerTest, RecordRoundTripAndMalformedRecords) {
    ButtonScene s;
    auto b = s.button("On", "Off");
    const std::string record = saved(*b);
    EXPECT_EQ(record.substr(0, 4), "UCLy");
    auto type = s.scene.layers->findLayerType(UserCmdLayer::kTypeName);
    kelp::io::MemoryInputStream in(record.data(), record.size());
    auto back = std::dynamic_pointer_cast<UserCmdLayer>(type->createLayerFromRecord(in));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isToggle());
    EXPECT_EQ(back->stateImageIndex(UserCmdLayer::kPressed), rMarker);
    EXPECT_EQ(back->getAttribute(UserCmdLayer::kToolTipImage), rBlue10);
    EXPECT_EQ(saved(*back), record);
    s.cmds["On"]->disable();
    EXPECT_TRUE(back->isPressed()) << "the loaded button follows its commands";

    std::string otherTag = record;
    otherTag[1] = 'X';
    std::string hugeName = record;
    hugeName.replace(12, 4, std::string("\x01\x00\x10\x00", 4));
    for (const std::string& bad :
         {otherTag, hugeName, record.substr(0, 10), record.substr(0, record.size() - 1)}) {
        kelp::io::MemoryInputStream bin(bad.data(), bad.size());
        EXPECT_THROW(type->createLayerFromRecord(bin), kelp::io::IOFormatException);
    }
}

// The create label runs command 320 four times: one full button with id 5, one plain button with
// id 6, one with id -2, and one without an id. Only ids 5 and 6 are counted as unprotected layers
// afterwards. The erase label runs 321 with tag 1 set to 1, which removes both unprotected buttons
// and keeps the layer with id -2.
TEST(UserCmdLayerTest, Commands320And321) {
    fx::Script script;
    script.label("create");
    script.command(320, {arg(0, num(5)), arg(3, str("On")), arg(2, str("Nobody")),
                         arg(4, str("Off")), arg(5, num(rBlue10)), arg(6, num(1)),
                         arg(tagOf(UserCmdLayer::kNormal), realValue(rRed))});
    script.command(320, {arg(0, num(6)), arg(4, str("Release"))});
    script.command(320, {arg(0, num(-2)), arg(4, str("Release"))}); // protected: dropped
    script.command(320, {arg(4, str("Release"))});                  // no id
    script.end();
    script.label("erase");
    script.command(321, {arg(1, num(1))});
    script.end();
    ButtonScene s(script);
    s.scene.run("create");
    auto* five = dynamic_cast<UserCmdLayer*>(s.scene.layers->findLayer(5).get());
    ASSERT_NE(five, nullptr);
    // Both tag 2 and tag 4 set the release command, and the later tag 4 wins. With tag 3 as the
    // press command, the button becomes a toggle.
    EXPECT_TRUE(five->isToggle()) << "tag 4 replaced tag 2";
    EXPECT_EQ(five->parent(), s.scene.text.get()) << "under the default text area";
    // The test expects layer id 5 to give z -5.
    EXPECT_EQ(five->z(), -5);
    EXPECT_EQ(five->stateImageIndex(UserCmdLayer::kNormal), rRed);
    auto* six = dynamic_cast<UserCmdLayer*>(s.scene.layers->findLayer(6).get());
    ASSERT_NE(six, nullptr);
    EXPECT_FALSE(six->isToggle());
    // The two layers counted are the ones with ids 5 and 6.
    EXPECT_EQ(s.scene.layers->countUnprotectedLayers(), 2);
    s.scene.run("erase");
    EXPECT_EQ(s.scene.layers->countUnprotectedLayers(), 0);
    EXPECT_TRUE(s.scene.layers->findLayer(-2)) << "no protected layer goes";
}

} // namespace
