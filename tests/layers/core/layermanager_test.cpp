// The layer manager's table, erasing, focus, parents and its saved record, with a small layer
// kind of the test's own.

#include "layers/layermanager.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"
#include "screen/inputablecomponent.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kelp::imagecompo::Component;
using kelp::imagecompo::Ref;
using nov::LayerManager;

// A layer over an input-taking component; its record is "Fake" and its z.
class FakeLayer : public kelp::imagecompo::InputableComponent, public nov::ManagedLayer {
public:
    // The layer is visible and takes keys, so it can be given focus. type_ keeps the caller's
    // pointer and does not copy the string.
    explicit FakeLayer(const char* type) : type_(type) {
        setVisible(true);
        setKeyEnabled(true);
    }
    const char* getTypeName() const override { return type_; }
    Component* getComponent() override { return this; }
    kelp::animation::AnimationTargetElement* getAnimationTarget() override { return nullptr; }
    // Writes the same 4-byte tag and 32-bit z that createLayerFromRecord reads back.
    void save(kelp::io::OutputStream& out) override {
        out.write("Fake", 4);
        nov::writeI32(out, z());
    }

private:
    const char* type_;
};

class FakeType : public nov::ManagedLayerType {
public:
    explicit FakeType(const char* name) : name_(name) {}
    std::shared_ptr<nov::ManagedLayer> createLayer() override {
        return nov::makeComponentLayer<FakeLayer>(name_);
    }
    // The tag and z are both read before the tag is checked. A cut record therefore throws even if
    // its tag is wrong, while a complete record with a different tag returns nullptr.
    std::shared_ptr<nov::ManagedLayer> createLayerFromRecord(kelp::io::InputStream& in) override {
        char tag[4];
        if (in.read(tag, 4) != 4) {
            throw kelp::io::IOFormatException();
        }
        const auto z = std::int32_t(kelp::io::readU32(in));
        if (std::string(tag, 4) != "Fake") {
            return nullptr;
        }
        auto layer = nov::makeComponentLayer<FakeLayer>(name_);
        layer->setZ(z);
        return layer;
    }
    const char* getTypeName() const override { return name_; }

private:
    const char* name_;
};

// Both registered types build FakeLayer but report different type names, so tests can filter by
// type. The area component is protected layer -3, and new layers are attached under it by default.
struct Scene {
    Scene() {
        root = kelp::imagecompo::makeComponent<kelp::imagecompo::InputableComponent>();
        root->setVisible(true);
        root->setKeyEnabled(true);
        area = kelp::imagecompo::makeComponent<kelp::imagecompo::InputableComponent>();
        area->setVisible(true);
        area->setKeyEnabled(true);
        root->addChild(area.get());
        layers.addLayer(std::make_shared<nov::ManagedGlobalLayer>(area.get()), true, -3);
        layers.registerLayerType(std::make_shared<FakeType>("Fake"));
        layers.registerLayerType(std::make_shared<FakeType>("Other"));
    }
    // Creates the layer through the manager's type registry, expects the id to be accepted, then
    // attaches the layer's component under the given parent layer's component.
    std::shared_ptr<nov::ManagedLayer> add(std::int32_t id, const char* type = "Fake",
                                           std::int32_t parent = -3) {
        auto layer = layers.createLayer(type);
        EXPECT_TRUE(nov::addManagedLayer(layers, layer, id));
        layers.attachComponentToLayer(layer->getComponent(), parent);
        return layer;
    }
    // Collects ids in the manager's iteration order. The tests expect that order to be ascending.
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> v;
        for (const auto& [id, info] : layers.layers()) {
            v.push_back(id);
        }
        return v;
    }
    std::string save() {
        kelp::io::ByteArrayOutputStream out;
        layers.save(out);
        return std::string(reinterpret_cast<const char*>(out.data()), out.size());
    }
    // Resets first, so the load never merges into layers left from earlier steps.
    bool load(const std::string& bytes) {
        kelp::io::MemoryInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                                           bytes.size());
        layers.reset();
        return layers.load(in);
    }
    Ref<kelp::imagecompo::InputableComponent> root;
    Ref<kelp::imagecompo::InputableComponent> area;
    LayerManager layers;
};

// Records each deleted id and whether focus was still held at that moment. It also checks that the
// layer can still be found while its listener runs.
class Recorder : public nov::ManagedLayerDeleteListener {
public:
    explicit Recorder(LayerManager& m) : manager(m) {}
    void onLayerDeleted(std::int32_t id, nov::ManagedLayer* layer) override {
        deleted.push_back(id);
        focusAtCall.push_back(manager.hasFocus());
        EXPECT_EQ(manager.findLayer(id).get(), layer); // still there while told
    }
    LayerManager& manager;
    std::vector<std::int32_t> deleted;
    std::vector<bool> focusAtCall;
};

// Adding at a protected id or adding a null layer is refused, and an unknown type name creates
// nothing.
TEST(LayerManager, ProtectedIdsStayAndErasingHonoursRangesAndTypes) {
    Scene s;
    auto protectedLayer = s.layers.findLayer(-3);
    EXPECT_FALSE(nov::addManagedLayer(s.layers, s.layers.createLayer("Fake"), -3));
    EXPECT_EQ(s.layers.findLayer(-3), protectedLayer);
    EXPECT_FALSE(nov::addManagedLayer(s.layers, nullptr, 40));
    EXPECT_EQ(s.layers.createLayer("Unknown"), nullptr);

    s.add(3);
    s.add(4, "Other");
    s.add(5);
    s.add(6);
    // A range whose start is above its end erases nothing.
    s.layers.eraseLayersInRange(5, 3);
    EXPECT_EQ(s.ids(), (std::vector<std::int32_t>{-3, 3, 4, 5, 6}));
    // With a type filter, 3 and 5 go but 4 stays, because 4 was made by the "Other" type.
    s.layers.eraseLayersInRange(3, 5, "Fake");
    EXPECT_EQ(s.ids(), (std::vector<std::int32_t>{-3, 4, 6}));
    // A type mismatch keeps 4, and the protected -3 cannot be erased.
    s.layers.eraseLayer(4, "Fake");
    s.layers.eraseLayer(-3);
    EXPECT_EQ(s.ids(), (std::vector<std::int32_t>{-3, 4, 6}));
    EXPECT_EQ(s.layers.findLayerIdsByType("Other"), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(s.layers.findLayerIdsByType("ManagedGlobalLayer"), (std::vector<std::int32_t>{-3}));
    // The full int32 range removes every unprotected layer. The area left with no children shows
    // their components were detached too.
    s.layers.eraseLayersInRange(INT32_MIN, INT32_MAX);
    EXPECT_EQ(s.ids(), (std::vector<std::int32_t>{-3}));
    EXPECT_EQ(s.area->children().size(), 0u);
}

// The same listener is added twice but told only once per deletion, and focus is already gone when
// it runs.
TEST(LayerManager, FocusIsClearedBeforeTheDeleteListenersRun) {
    Scene s;
    Recorder recorder(s.layers);
    s.layers.addDeleteListener(&recorder);
    s.layers.addDeleteListener(&recorder);
    s.add(7);
    EXPECT_NE(s.layers.setFocusLayer(7), kelp::imagecompo::kFocusRefused);
    EXPECT_EQ(s.layers.focusedLayerId(), 7);
    s.layers.eraseLayer(7);
    EXPECT_EQ(recorder.deleted, (std::vector<std::int32_t>{7}));
    EXPECT_EQ(recorder.focusAtCall, (std::vector<bool>{false}));
    // An unknown id gets 0 and leaves no focus behind.
    EXPECT_EQ(s.layers.setFocusLayer(99), 0);
    EXPECT_FALSE(s.layers.hasFocus());
}

TEST(LayerManager, ErasingAParentLayerLeavesItsChildLayersDetached) {
    Scene s;
    auto parent = s.add(1);
    auto child = s.add(2, "Fake", 1);
    EXPECT_EQ(child->getComponent()->parent(), parent->getComponent());
    // The test's own reference to the parent is dropped before erasing it.
    parent.reset();
    s.layers.eraseLayer(1);
    // The child stays in the table but loses its parent component.
    ASSERT_NE(s.layers.findLayer(2), nullptr);
    EXPECT_EQ(child->getComponent()->parent(), nullptr);
    EXPECT_TRUE(s.layers.attachComponentToLayer(child->getComponent(), -3));
    // After a successful attach to -3, a failed attach to a missing layer leaves the component
    // with no parent, not with its previous one.
    EXPECT_FALSE(s.layers.attachComponentToLayer(child->getComponent(), 55));
    EXPECT_EQ(child->getComponent()->parent(), nullptr);
}

TEST(LayerManagerRecord, RoundTripKeepsSiblingOrderParentsAndFocus) {
    Scene s;
    s.add(1);
    s.add(2);
    s.add(3);
    s.add(4, "Other", 2);
    // A layer whose parent is no layer is saved without a parent.
    auto loose = s.add(9);
    // Moving 9 under root, which belongs to no layer, makes it a layer with no parent layer.
    s.area->removeChild(loose->getComponent());
    s.root->addChild(loose->getComponent());
    // Bring 1 to the front of its equal-z siblings: order 2, 3, 1.
    s.layers.attachComponentToLayer(s.layers.getLayerComponent(1), -3);
    s.layers.setFocusLayer(3);
    const std::string saved = s.save();

    // Loading must restore sibling order, the parent link from 4 to 2, the parentless 9 and focus
    // on 3. Saving again must give the same bytes.
    ASSERT_TRUE(s.load(saved));
    std::vector<Component*> order;
    for (const auto& c : s.area->children()) {
        order.push_back(c.get());
    }
    EXPECT_EQ(order, (std::vector<Component*>{s.layers.getLayerComponent(2),
                                              s.layers.getLayerComponent(3),
                                              s.layers.getLayerComponent(1)}));
    EXPECT_EQ(s.layers.getLayerComponent(4)->parent(), s.layers.getLayerComponent(2));
    EXPECT_EQ(s.layers.getLayerComponent(9)->parent(), nullptr);
    EXPECT_TRUE(s.layers.hasFocus());
    EXPECT_EQ(s.layers.focusedLayerId(), 3);
    EXPECT_EQ(s.save(), saved);
}

TEST(LayerManagerRecord, ForeignRecordsFailAndShortOnesThrow) {
    Scene s;
    s.add(1);
    s.add(2, "Other");
    const std::string saved = s.save();

    // A hand-built record of the tag followed by 13 zero bytes loads and yields no unprotected
    // layers.
    std::string empty = std::string("LayM", 4) + std::string(8, '\0') + std::string(5, '\0');
    EXPECT_TRUE(s.load(empty));
    EXPECT_EQ(s.layers.countUnprotectedLayers(), 0);

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string unknownType = saved;
    unknownType.replace(unknownType.find("Other"), 5, "Ather");
    std::string wrongVersion = saved;
    // Changes the byte right after the 4-byte tag.
    wrongVersion[4] = 1;
    const Case foreign[] = {
        {"tag", "LayN" + saved.substr(4)},
        {"version", wrongVersion},
        {"unregistered type", unknownType},
    };
    // A wrong tag, a changed byte after the tag, or an unregistered type name makes load return
    // false rather than throw.
    for (const Case& c : foreign) {
        EXPECT_FALSE(s.load(c.bytes)) << c.name;
    }
    // Every cut of the record is a short read: a format error, never a crash.
    for (std::size_t n = 0; n < saved.size(); ++n) {
        EXPECT_THROW(s.load(saved.substr(0, n)), kelp::io::IOFormatException) << n;
    }
    // A huge count with no data behind it fails on the first missing layer.
    std::string huge = saved.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4);
    EXPECT_THROW(s.load(huge), kelp::io::IOFormatException);
}

} // namespace
