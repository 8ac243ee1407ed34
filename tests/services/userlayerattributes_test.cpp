// User layer attributes: layer attributes that follow observable user settings times a factor,
// their record, and commands 188 and 189.
#include "enginecore/commands/enginetest.h"
#include "layers/colorlayer.h"
#include "layers/layermanager.h"
#include "platform/animation/animationtarget.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "services/userlayerattributes.h"
#include "services/usersettingmanager.h"
#include "support/logcapture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::SettingItemAnyInt;
using nov::SettingItemType;
using nov::UserLayerAttributeManager;

// Short alias for the opacity attribute id, which most bindings below use.
constexpr std::int32_t kOpacity = nov::attr::kOpacity;

// A layer without a picture that records every attribute write and apply.
class RecordingLayer : public kelp::animation::AnimationTargetElement, public nov::ManagedLayer {
public:
    // std::map::operator[] inserts 0 for an id never written, so reading an unbound attribute
    // gives 0 rather than failing.
    double getAttribute(std::int32_t id) override { return values[id]; }
    void setAttribute(std::int32_t id, double value) override {
        values[id] = value;
        // Every write is logged in order, so tests can count writes per change and not just see
        // the final value.
        writes.push_back({id, value});
    }
    // Applies are counted apart from writes; in the first test each bound write comes with exactly
    // one apply.
    void applyAttributes() override { ++applies; }
    const char* getTypeName() const override { return "RecordingLayer"; }
    kelp::imagecompo::Component* getComponent() override { return nullptr; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return this; }
    void save(kelp::io::OutputStream&) override {}

    std::map<std::int32_t, double> values;
    std::vector<std::pair<std::int32_t, double>> writes;
    int applies = 0;
};

// A layer that takes no attributes at all.
class InertLayer : public nov::ManagedLayer {
public:
    const char* getTypeName() const override { return "InertLayer"; }
    kelp::imagecompo::Component* getComponent() override { return nullptr; }
    // A null animation target is what makes a binding to this layer do nothing.
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return nullptr; }
    void save(kelp::io::OutputStream&) override {}
};

// Settings "S" and "T" (0..100, observable) and "Plain" (a setting that cannot be observed);
// recording layers 10, 11 and 12 and an inert layer 13.
struct Bindings {
    Bindings() {
        settings = std::make_shared<nov::UserSettingManager>();
        // S starts at 20 and T at 3; the expected values in the tests are these starting values
        // times the factor.
        s = std::make_shared<SettingItemAnyInt>("S", SettingItemType::IntLinear, 20, "", 0, 100, "",
                                                "");
        t = std::make_shared<SettingItemAnyInt>("T", SettingItemType::IntLinear, 3, "", 0, 100, "",
                                                "");
        settings->addItem(s);
        settings->addItem(t);
        auto source = std::make_shared<SettingItemAnyInt>("Source", SettingItemType::IntLinear, 0,
                                                          "", 0, 100, "", "");
        // Plain remaps another setting and is the case the tests treat as one that cannot be
        // observed.
        auto plain = std::make_shared<nov::SettingItemRemapIntChoice>("Plain", "", source);
        plain->addChoice({"a", 0, 0, 100});
        settings->addItem(plain);
        for (std::int32_t id : {10, 11, 12}) {
            auto layer = std::make_shared<RecordingLayer>();
            recording[id] = layer.get();
            layers.addLayer(layer, false, id);
        }
        layers.addLayer(std::make_shared<InertLayer>(), false, 13);
        // The manager is declared last, so it is destroyed before layers and settings and never
        // outlives the LayerManager whose address it keeps.
        manager = std::make_unique<UserLayerAttributeManager>(settings, &layers);
    }
    std::string saved() {
        kelp::io::ByteArrayOutputStream out;
        manager->save(out);
        // Copies the stream's bytes into a string for size checks and for reloading into another
        // manager.
        return std::string(reinterpret_cast<const char*>(out.data()), out.size());
    }

    nov::LayerManager layers;
    std::shared_ptr<nov::UserSettingManager> settings;
    std::shared_ptr<SettingItemAnyInt> s;
    std::shared_ptr<SettingItemAnyInt> t;
    std::map<std::int32_t, RecordingLayer*> recording;
    std::unique_ptr<UserLayerAttributeManager> manager;
};

TEST(UserLayerAttributesTest, BindingWritesAtOnceAndFollowsEveryChange) {
    Bindings b;
    // Binding writes at once: S 20 × 0.01 gives 0.2, with one apply.
    b.manager->bindSetting(kOpacity, "S", 10, 1.0 / 100);
    RecordingLayer& ten = *b.recording[10];
    EXPECT_DOUBLE_EQ(ten.values[kOpacity], 0.2);
    EXPECT_EQ(ten.applies, 1);
    // 50 × 0.01 = 0.5, with a second write and a second apply.
    b.s->setValue(50);
    EXPECT_DOUBLE_EQ(ten.values[kOpacity], 0.5);
    EXPECT_EQ(ten.applies, 2);
    // A change of another setting writes nothing here.
    b.t->setValue(60);
    EXPECT_EQ(ten.writes.size(), 2u);

    // On a real colour layer the opacity becomes 0.5.
    auto colour = nov::makeComponentLayer<nov::ColorLayer>();
    nov::ColorLayer* c = colour.get();
    b.layers.addLayer(colour, false, 20);
    b.manager->bindSetting(kOpacity, "S", 20, 1.0 / 100);
    // The colour layer keeps opacity in 0..255, so 0.5 reads back as 128/255.
    EXPECT_DOUBLE_EQ(c->getAttribute(kOpacity), 128 / 255.0);
    b.s->setValue(100);
    // S 100 × 0.01 = 1.0, the full 255.
    EXPECT_EQ(c->opacity(), 255);
}

TEST(UserLayerAttributesTest, BindingsThatDoNothing) {
    struct Case {
        const char* why;
        std::int32_t layer;
        const char* setting;
        double factor;
        bool logged;
    };
    // Only the infinite and NaN factors are refused with a debug line; every other refusal here is
    // silent.
    const Case cases[] = {
        {"no such layer", 99, "S", 1, false},
        {"a layer without animation target", 13, "S", 1, false},
        {"no such setting", 11, "Missing", 1, false},
        {"a setting that cannot be observed", 11, "Plain", 1, false},
        {"an infinite factor (denominator 0)", 11, "S", 1.0 / 0.0, true},
        {"a factor that is not a number", 11, "S", std::nan(""), true},
        {"layer 10 and OPACITY are bound already", 10, "T", 5, false},
    };
    for (const Case& c : cases) {
        Bindings b;
        // Each case starts from a fresh Bindings with layer 10's opacity bound to S at factor 2.
        b.manager->bindSetting(kOpacity, "S", 10, 2);
        const std::size_t writes10 = b.recording[10]->writes.size();
        LogCapture log;
        b.manager->bindSetting(kOpacity, c.setting, c.layer, c.factor);
        EXPECT_EQ(b.manager->bindings().size(), 1u) << c.why;
        EXPECT_TRUE(b.recording[11]->writes.empty()) << c.why;
        EXPECT_EQ(b.recording[10]->writes.size(), writes10) << c.why;
        // T must stay unobserved, which checks that the refused duplicate on layer 10 did not
        // register its setting.
        EXPECT_EQ(b.manager->observedSettings().count("T"), 0u) << c.why;
        EXPECT_EQ(!log.debugLines().empty(), c.logged) << c.why;
        // The first binding of layer 10 stays with its setting and factor.
        b.s->setValue(7);
        // 7 × 2 = 14 shows the original factor 2 still drives layer 10.
        EXPECT_DOUBLE_EQ(b.recording[10]->values[kOpacity], 14) << c.why;
    }
}

TEST(UserLayerAttributesTest, ObservesEachSettingOnceWhileBindingsUseIt) {
    Bindings b;
    b.manager->bindSetting(kOpacity, "S", 10, 1);
    b.manager->bindSetting(kOpacity, "S", 11, 2);
    b.manager->bindSetting(nov::attr::kX, "S", 11, 3);
    // The count for S is 3, one per binding that uses it, while the manager is registered with S
    // only once.
    EXPECT_EQ(b.manager->observedSettings().at("S"), 3);
    b.recording[10]->writes.clear();
    b.recording[11]->writes.clear();
    b.s->setValue(5);
    // One write per binding: the manager was registered once.
    EXPECT_EQ(b.recording[10]->writes.size(), 1u);
    // Layer 11 has two bindings on S, opacity and X, hence two writes.
    EXPECT_EQ(b.recording[11]->writes.size(), 2u);

    // Unbinding layer 11 keeps layer 10 updated.
    b.manager->unbindLayer(11);
    // Unbinding layer 11 removes both of its bindings, so the count drops from 3 to 1.
    EXPECT_EQ(b.manager->observedSettings().at("S"), 1);
    b.s->setValue(6);
    // 6 × factor 1 = 6.
    EXPECT_DOUBLE_EQ(b.recording[10]->values[kOpacity], 6);
    EXPECT_EQ(b.recording[11]->writes.size(), 2u);

    // Deleting layer 10 unbinds it and ends the observation.
    b.layers.eraseLayer(10);
    EXPECT_TRUE(b.manager->bindings().empty());
    EXPECT_TRUE(b.manager->observedSettings().empty());
    b.s->setValue(8); // reaches no binding (and no erased layer)

    // reset drops every binding and observation.
    b.manager->bindSetting(kOpacity, "T", 12, 1);
    EXPECT_TRUE(b.manager->reset());
    EXPECT_TRUE(b.manager->bindings().empty());
    EXPECT_TRUE(b.manager->observedSettings().empty());
}

TEST(UserLayerAttributesTest, RecordRebindsWithTheCurrentSettingValues) {
    Bindings b;
    b.manager->bindSetting(kOpacity, "S", 10, 0.5);
    b.manager->bindSetting(nov::attr::kY, "T", 11, -1);
    b.manager->bindSetting(nov::attr::kX, "S", 12, 1);
    const std::string record = b.saved();
    // Four bytes of count, then 4 + 1 + 4 + 4 + 8 = 21 bytes per binding: 4 + 63 = 67 bytes here.
    ASSERT_EQ(record.size(), 4u + 3u * (4 + 1 + 4 + 4 + 8));

    // Load into a world where the settings changed and layer 12 is gone.
    Bindings other;
    // S is now 40, and loading uses the current values: 40 × 0.5 = 20, and T 3 × -1 = -3.
    other.s->setValue(40);
    // With layer 12 gone, its binding is skipped on load, which leaves 2 bindings and a 4 + 42 =
    // 46 byte save.
    other.layers.eraseLayer(12);
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(other.manager->load(in));
    ASSERT_EQ(other.manager->bindings().size(), 2u);
    EXPECT_DOUBLE_EQ(other.recording[10]->values[kOpacity], 20);
    EXPECT_DOUBLE_EQ(other.recording[11]->values[nov::attr::kY], -3);
    EXPECT_EQ(other.saved().size(), 4u + 2u * (4 + 1 + 4 + 4 + 8));

    // Short records throw; a huge count with no bindings behind it fails on the first read.
    for (std::size_t cut : {std::size_t(2), std::size_t(6), record.size() - 1}) {
        Bindings fresh;
        const std::string part = record.substr(0, cut);
        kelp::io::MemoryInputStream short_(part.data(), part.size());
        EXPECT_THROW(fresh.manager->load(short_), kelp::io::IOFormatException) << cut;
    }
    Bindings fresh;
    // Only the count bytes are present, with no binding data after them.
    const std::string huge("\xff\xff\xff\x7f", 4);
    kelp::io::MemoryInputStream hugeIn(huge.data(), huge.size());
    EXPECT_THROW(fresh.manager->load(hugeIn), kelp::io::IOFormatException);
}

TEST(UserLayerAttributesTest, Commands188And189) {
    Script script;
    // Tags 3 and 4 form the factor as numerator over denominator: 1/100 gives S 20 × 0.01 = 0.2 on
    // layer 10.
    script.command(188, {arg(0, str("S")), arg(1, num(10)), arg(2, num(kOpacity)),
                         arg(3, realValue(1)), arg(4, realValue(100)), arg(9, num(1))});
    script.command(188, {arg(0, str("S")), arg(1, num(11)), arg(2, num(kOpacity)),
                         arg(4, realValue(0))});                    // denominator 0: refused
    script.command(188, {arg(0, str("S")), arg(2, num(kOpacity))}); // no layer id
    script.command(188, {arg(1, num(12)), arg(2, num(kOpacity))});  // no name
    // With tags 3 and 4 absent, the value written is T's 3 itself, so the factor is 1; command 189
    // then unbinds layer 12, but the written value stays.
    script.command(188, {arg(0, str("T")), arg(1, num(12)), arg(2, num(nov::attr::kX))});
    script.command(189, {arg(0, num(12))});
    EngineHarness h(script.end());
    Bindings b;
    nov::UserLayerAttributeCmdExecutor executor(b.manager.get());
    h.decoder->registerExecutor(executor);
    LogCapture log;
    ASSERT_GT(h.runToEnd(), 0);
    // Only layer 10's binding is left: layer 11's is refused, the two commands that lack a tag
    // bind nothing, and layer 12 is unbound.
    ASSERT_EQ(b.manager->bindings().size(), 1u);
    EXPECT_DOUBLE_EQ(b.recording[10]->values[kOpacity], 0.2);
    EXPECT_TRUE(b.recording[11]->writes.empty());
    EXPECT_DOUBLE_EQ(b.recording[12]->values[nov::attr::kX], 3) << "bound, then unbound";
    EXPECT_EQ(b.manager->observedSettings().count("T"), 0u);
    // The refused zero denominator leaves a debug line.
    EXPECT_FALSE(log.debugLines().empty());
}

} // namespace

// A player keeps at most 4096 bindings; a record that claims more is refused before it is read,
// so a forged count cannot make its load check each binding against thousands of others.
TEST(UserLayerAttributesTest, BindingsStopAtTheirLimit) {
    Bindings b;
    const LogCapture log;
    // 4097 distinct attributes on one layer, so none is a duplicate and only the limit refuses the
    // last one.
    for (std::int32_t attribute = 1000; attribute < 1000 + 4097; ++attribute) {
        b.manager->bindSetting(attribute, "S", 10, 1);
    }
    EXPECT_EQ(b.manager->bindings().size(), 4096u);
    const std::string full = b.saved();
    {
        Bindings other;
        kelp::io::MemoryInputStream in(full.data(), full.size());
        // Exactly 4096 bindings still load.
        ASSERT_TRUE(other.manager->load(in));
        EXPECT_EQ(other.manager->bindings().size(), 4096u);
    }
    // The same record with one binding more.
    std::string over = full.substr(4) + full.substr(4, 4 + 1 + 4 + 4 + 8);
    // A new four-byte count goes in front of the bindings.
    over.insert(0, std::string("\x01\x10\x00\x00", 4));
    Bindings other;
    kelp::io::MemoryInputStream in(over.data(), over.size());
    EXPECT_THROW(other.manager->load(in), kelp::io::IOFormatException);
    // The refusal binds nothing at all, not even the first 4096.
    EXPECT_TRUE(other.manager->bindings().empty());
}
