// The layer cursor on a back end that names its cursors: the cursor for the layer under the
// pointer, the fallbacks, the switch, the record and commands 416 and 417.
#include "enginecore/commands/enginetest.h"
#include "layers/colorlayer.h"
#include "layers/layercursor.h"
#include "layers/layermanager.h"
#include "platform/frame/messagepump.h"
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "screen/screen2d.h"
#include "screen/screen2dinput.h"
#include "screen/screeninputcomponent.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using nov::LayerCursorManager;

// Cursors are their names: "system N" or the resource name. Resources are there when listed;
// system cursors when their number is listed.
class NamedCursors : public nov::LayerCursorBackend {
public:
    // The backend keeps a non-owning pointer to the list that setCursor appends to. CursorWorld
    // declares that list before the manager and destroys the manager first, so the list outlives
    // every write.
    NamedCursors(std::set<std::string> resources, std::set<std::int32_t> system,
                 std::vector<std::string>* shown)
        : resources_(std::move(resources)), system_(std::move(system)), shown_(shown) {}

    // Only listed names give a handle. A null handle is what makes the manager fall back, as the
    // resource test below relies on. The handle points at a string the backend itself owns.
    void* loadResourceCursor(const std::string& name) override {
        return resources_.contains(name) ? make(name) : nullptr;
    }
    void* loadSystemCursor(std::int32_t number) override {
        return system_.contains(number) ? make("system " + std::to_string(number)) : nullptr;
    }
    void setCursor(void* cursor) override { shown_->push_back(nameOf(cursor)); }
    // A null handle prints as "none", so a missing fallback shows up in a failed comparison
    // instead of crashing.
    static std::string nameOf(void* cursor) {
        return cursor != nullptr ? *static_cast<std::string*>(cursor) : "none";
    }

private:
    // names_ is a deque, and emplace_back on a deque keeps references to earlier elements valid.
    // That is why every handle returned earlier stays usable while more cursors are loaded.
    void* make(std::string name) { return &names_.emplace_back(std::move(name)); }

    std::set<std::string> resources_;
    std::set<std::int32_t> system_;
    std::vector<std::string>* shown_;
    std::deque<std::string> names_;
};

// The screen input: its listeners hear a move in the order they registered.
class ListInput : public kelp::screen2d::Screen2DInput {
public:
    // Listeners are kept in registration order, and moveTo calls them in that order.
    void addListener(kelp::screen2d::Screen2DInputListener* l) override { listeners.push_back(l); }
    void removeListener(kelp::screen2d::Screen2DInputListener* l) override {
        // std::erase removes every copy of the listener, so a listener added twice is still fully
        // removed.
        std::erase(listeners, l);
    }
    void setImePosition(int32_t, int32_t, int32_t, int32_t) override {}
    // The pointer position comes only through mouseMove calls, never from this query.
    kelp::screen2d::InputPoint getMousePosition() override { return {}; }
    bool isKeyDown(int32_t) override { return false; }
    std::vector<kelp::screen2d::Screen2DInputListener*> listeners;
};

class ListScreen : public kelp::screen2d::Screen2D {
public:
    kelp::screen2d::Canvas* canvas() override { return nullptr; }
    bool busy() override { return false; }
    bool needsFullRedraw() override { return false; }
    void updateRect(int32_t, int32_t, int32_t, int32_t) override {}
    void updateAll() override {}
    void endUpdate() override {}
    void flip() override {}
    bool supportsPartialUpdate() override { return true; }
    // The screen is 300 x 200. Points such as (150, 150) and (250, 150) lie on the screen but
    // below both layers, which end at y = 100.
    int32_t width() override { return 300; }
    int32_t height() override { return 200; }
    kelp::screen2d::Screen2DInput* input() override { return &input_; }
    ListInput input_;
};

// Colour layers 1 (0..100 x 0..100) and 2 (100..200 x 0..100) on the root; the rest of the
// screen belongs to no layer. Layers take the pointer only when they are not mouse-transparent.
// System cursors 0-4 and 6-10 exist (no help cursor).
struct CursorWorld {
    explicit CursorWorld(std::set<std::string> resources = {},
                         std::set<std::int32_t> system = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}) {
        screen = std::make_shared<ListScreen>();
        root = kelp::imagecompo::makeComponent<kelp::imagecompo::ScreenInputComponent>(screen);
        root->setVisible(true);
        // Id 1 gets x = 0 and id 2 gets x = (2 - 1) * 100 = 100, so the two layers sit side by
        // side.
        for (std::int32_t id : {1, 2}) {
            auto layer = nov::makeComponentLayer<nov::ColorLayer>();
            layer->setAttribute(nov::attr::kVisible, 1);
            layer->setAttribute(nov::attr::kMouseTransparent, 0);
            layer->setAttribute(nov::attr::kX, (id - 1) * 100);
            layer->setAttribute(nov::ColorLayer::kWidth, 100);
            layer->setAttribute(nov::ColorLayer::kHeight, 100);
            layer->applyAttributes();
            root->addChild(layer.get());
            // The layers are registered under ids 1 and 2, the same ids that setLayerCursor and
            // the commands take.
            layers.addLayer(layer, false, id);
        }
        // The manager is built last, after both layers exist. It owns the backend and holds raw
        // pointers to the screen input, the root and the layer manager.
        manager = std::make_unique<LayerCursorManager>(
            std::make_unique<NamedCursors>(std::move(resources), std::move(system), &shown),
            &screen->input_, root.get(), &layers);
    }
    // The manager is reset first because it points into the layers, the root and the input. The
    // last step delivers any messages still pending so none outlive the world.
    ~CursorWorld() {
        manager.reset();
        layers.eraseAllLayers();
        root.reset();
        kelp::core::MessagePump::instance().deliverAll();
    }
    // The pointer moves as the window reports it: every listener of the screen input hears it.
    std::string moveTo(std::int32_t x, std::int32_t y) {
        // The pointer reaches the manager only through a screen input listener, so a move is
        // simulated by calling every registered listener.
        for (auto* listener : screen->input_.listeners) {
            listener->mouseMove(x, y, 0);
        }
        return current();
    }
    // Reads the manager's current cursor without moving the pointer. The switch test uses it to
    // check changes that need no move.
    std::string current() const { return NamedCursors::nameOf(manager->currentCursor()); }

    std::shared_ptr<ListScreen> screen;
    kelp::imagecompo::Ref<kelp::imagecompo::ScreenInputComponent> root;
    nov::LayerManager layers;
    std::vector<std::string> shown;
    std::unique_ptr<LayerCursorManager> manager;
};

TEST(LayerCursorTest, TheCursorOfTheLayerUnderThePointer) {
    struct Case {
        const char* why;
        std::function<void(LayerCursorManager&)> setUp;
        std::string overLayer1;
        std::string overLayer2;
        std::string overNoLayer;
    };
    const Case cases[] = {
        {"no entries: cursor zero over layers, the default elsewhere", [](auto&) {}, "system 0",
         "system 0", "system 0"},
        {"index 2 without a resource is the system hand", [](auto& m) { m.setLayerCursor(1, 2); },
         "system 2", "system 0", "system 0"},
        {"index 11 without a resource is cursor zero", [](auto& m) { m.setLayerCursor(1, 11); },
         "system 0", "system 0", "system 0"},
        {"index 5 has no system cursor here: cursor zero", [](auto& m) { m.setLayerCursor(2, 5); },
         "system 0", "system 0", "system 0"},
        {"index -1 is cursor zero", [](auto& m) { m.setLayerCursor(1, -1); }, "system 0",
         "system 0", "system 0"},
        {"all layers with index 4 over every layer only",
         [](auto& m) {
             // The per-layer entry for layer 1 is set first. The all-layers index 4 then wins over
             // it, and layer 1 shows system 4, not 2.
             m.setLayerCursor(1, 2);
             m.setAllLayersCursor(4);
         },
         "system 4", "system 4", "system 0"},
        {"a range of layers", [](auto& m) { m.setLayerCursors(0, 5, 10); }, "system 10",
         "system 10", "system 0"},
    };
    // Each case gets a fresh world, so entries from one case never carry into the next.
    for (const Case& c : cases) {
        CursorWorld w;
        c.setUp(*w.manager);
        // The three points are (50, 50) on layer 1, (150, 50) on layer 2 and (150, 150) on no
        // layer.
        EXPECT_EQ(w.moveTo(50, 50), c.overLayer1) << c.why;
        EXPECT_EQ(w.moveTo(150, 50), c.overLayer2) << c.why;
        EXPECT_EQ(w.moveTo(150, 150), c.overNoLayer) << c.why;
    }
}

TEST(LayerCursorTest, ResourcesComeBeforeSystemCursors) {
    // Resources are listed and only system cursors 0 and 1 exist. This lets the test see a
    // resource chosen over a system cursor, and used where a system cursor is missing.
    CursorWorld w(
        {"ID_CURSOR_DEFAULT", "ID_CURSOR_00", "ID_CURSOR_05", "ID_CURSOR_42", "ID_CURSOR_HAND"},
        {0, 1});
    // Index 42 has a resource, ID_CURSOR_42, which is shown.
    w.manager->setLayerCursor(1, 42);
    w.manager->setLayerCursor(2, 2); // no system hand here: the hand resource
    EXPECT_EQ(w.moveTo(50, 50), "ID_CURSOR_42");
    EXPECT_EQ(w.moveTo(150, 50), "ID_CURSOR_HAND");
    // Where no layer is, the default resource is used. In the table test, where no resources
    // exist, the same spot shows system 0.
    EXPECT_EQ(w.moveTo(250, 150), "ID_CURSOR_DEFAULT");
    w.manager->setLayerCursor(2, 100); // above 99: never loaded
    EXPECT_EQ(w.moveTo(150, 50), "ID_CURSOR_00") << "cursor zero is the resource of index 0";
}

TEST(LayerCursorTest, TheSwitchShowsTheArrowAndUpdatesWithoutAMove) {
    CursorWorld w({"ID_CURSOR_DEFAULT"});
    w.manager->setLayerCursor(1, 3);
    EXPECT_EQ(w.moveTo(50, 50), "system 3");
    // The setting works on the manager it is given, and its value starts at 1.
    nov::SettingItemLayerCursorEnabled setting(w.manager.get());
    EXPECT_EQ(setting.getName(), "LayerCursorEnabled");
    EXPECT_EQ(setting.getValue(), 1);
    // Turning the switch off changes the cursor at once, with no move needed.
    setting.setValue(0);
    EXPECT_EQ(w.current(), "system 0") << "the arrow at once";
    EXPECT_EQ(w.moveTo(150, 150), "system 0") << "the arrow also where no layer is";
    EXPECT_EQ(w.moveTo(50, 50), "system 0");
    setting.setValue(1);
    EXPECT_EQ(setting.getValue(), 1);
    EXPECT_EQ(w.current(), "system 3") << "on again without a move";
    EXPECT_EQ(w.shown.back(), "system 3") << "and shown";
}

TEST(LayerCursorTest, EntriesStopAt65535AndRangesWalkOnlyWhatTheyChange) {
    CursorWorld w;
    // The range 1000 to 66534 is inclusive: 66534 - 1000 + 1 = 65535 ids, exactly the entry limit.
    w.manager->setLayerCursors(1000, 1000 + 65534, 3);
    ASSERT_EQ(w.manager->layerCursors().size(), LayerCursorManager::kMaxEntries);
    // At the limit, a new id (5) is refused and an existing id (1000) keeps its index 3.
    w.manager->setLayerCursor(5, 4);
    w.manager->setLayerCursor(1000, 4);
    EXPECT_FALSE(w.manager->layerCursors().contains(5)) << "no new entry";
    EXPECT_EQ(w.manager->layerCursors().at(1000), 3) << "no change of an existing one either";

    // The widest ranges end quickly in both directions.
    const auto start = std::chrono::steady_clock::now();
    CursorWorld wide;
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // A range over all of int32 stops adding at the entry limit instead of walking four billion
    // ids.
    wide.manager->setLayerCursors(kMin, kMax, 1);
    EXPECT_EQ(wide.manager->layerCursors().size(), LayerCursorManager::kMaxEntries);
    // Clearing the full range must finish quickly too, which the timer below checks.
    wide.manager->clearLayerCursors(kMin, kMax);
    EXPECT_TRUE(wide.manager->layerCursors().empty());
    // A range ending at the int32 maximum must stop after that id without overflowing, and it
    // yields two entries.
    wide.manager->setLayerCursors(kMax - 1, kMax, 1);
    EXPECT_EQ(wide.manager->layerCursors().size(), 2u) << "the last id ends the range";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Copies the saved record into a string so the test can measure it, cut it and patch it.
std::string saved(LayerCursorManager& m) {
    kelp::io::ByteArrayOutputStream out;
    m.save(out);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

TEST(LayerCursorTest, RecordAndMalformedRecords) {
    CursorWorld w;
    w.manager->setLayerCursor(2, 1);
    w.manager->setLayerCursor(-7, 3);
    w.manager->setAllLayersCursor(4);
    const std::string record = saved(*w.manager);
    // The expected size is two 4-byte tags (8) plus a flag byte (1), the all-layers index (4), the
    // entry count (4) and two entries of id and index at 4 bytes each (16), 33 bytes in all. So
    // the flag sits at offset 8, the index at 9 and the count at 13.
    ASSERT_EQ(record.size(), 8u + 1 + 4 + 4 + 2 * 8);
    EXPECT_EQ(record.substr(0, 8), "LyCMLxCM");

    CursorWorld back;
    kelp::io::MemoryInputStream in(record.data(), record.size());
    ASSERT_TRUE(back.manager->load(in));
    EXPECT_TRUE(back.manager->allLayers());
    EXPECT_EQ(back.manager->allLayersIndex(), 4);
    EXPECT_EQ(back.manager->layerCursors(),
              (std::map<std::int32_t, std::int32_t>{{-7, 3}, {2, 1}}));
    EXPECT_EQ(back.moveTo(50, 50), "system 4");
    // reset reports true and leaves no all-layers cursor and no entries.
    EXPECT_TRUE(back.manager->reset());
    EXPECT_FALSE(back.manager->allLayers());
    EXPECT_TRUE(back.manager->layerCursors().empty());

    // Overwrites bytes in place, keeping the record's length, so only the patched field is
    // malformed.
    auto patched = [&](std::size_t at, std::string bytes) {
        std::string r = record;
        r.replace(at, bytes.size(), bytes);
        return r;
    };
    struct Bad {
        const char* why;
        std::string bytes;
        bool throws;
    };
    const Bad bad[] = {
        {"first tag", patched(0, "LyCX"), false},
        {"second tag", patched(4, "LyCM"), false},
        {"all-layers index 100", patched(9, std::string("\x64\0\0\0", 4)), false},
        {"all-layers index -1", patched(9, "\xff\xff\xff\xff"), false},
        {"count 65536", patched(13, std::string("\0\0\1\0", 4)), false},
        {"short head", record.substr(0, 7), true},
        {"short entries", record.substr(0, record.size() - 2), true},
    };
    // Each malformed record is tried in a fresh world. Records that are rejected without throwing
    // must leave no entries behind, and truncated records must throw the format error.
    for (const Bad& b : bad) {
        CursorWorld fresh;
        kelp::io::MemoryInputStream bin(b.bytes.data(), b.bytes.size());
        if (b.throws) {
            EXPECT_THROW(fresh.manager->load(bin), kelp::io::IOFormatException) << b.why;
        } else {
            EXPECT_FALSE(fresh.manager->load(bin)) << b.why;
            EXPECT_TRUE(fresh.manager->layerCursors().empty()) << b.why;
        }
    }
    // An index outside 0-99 without the all-layers flag is kept.
    CursorWorld lenient;
    // Five bytes at offset 8 write a flag of 0 and an all-layers index of 100. The load succeeds
    // because the index is only checked when the flag is set.
    const std::string unused = patched(8, std::string("\0\x64\0\0\0", 5));
    kelp::io::MemoryInputStream lin(unused.data(), unused.size());
    EXPECT_TRUE(lenient.manager->load(lin));
}

TEST(LayerCursorTest, Commands416And417) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    Script script;
    script.command(416, {arg(0, num(1))}); // no index: nothing
    // Arg 0 names layer 1 and arg 4 gives index 2, producing entry {1, 2}. Arg 9 changes nothing
    // visible.
    script.command(416, {arg(0, num(1)), arg(4, num(2)), arg(9, num(0))});
    // Args 1 and 2 are an inclusive range, so ids 10, 11 and 12 get index 3.
    script.command(416, {arg(1, num(10)), arg(2, num(12)), arg(4, num(3))});
    script.command(416, {arg(1, num(kMin)), arg(4, num(1))}); // half a range: nothing
    // Command 417 clears 11 through the maximum, which leaves only {10, 3} from the range.
    script.command(417, {arg(1, num(11)), arg(2, num(kMax))});
    // Arg 3 sets the all-layers cursor, with index 6, so layer 1 shows system 6.
    script.command(416, {arg(3, num(1)), arg(4, num(6))});
    EngineHarness h(script.end());
    CursorWorld w;
    // One executor serves all four scripts. Its state lives in the manager, so each script
    // continues from the previous one's entries.
    nov::LayerCursorCmdExecutor executor(w.manager.get());
    h.decoder->registerExecutor(executor);
    ASSERT_GT(h.runToEnd(), 0);
    EXPECT_EQ(w.manager->layerCursors(), (std::map<std::int32_t, std::int32_t>{{1, 2}, {10, 3}}));
    EXPECT_TRUE(w.manager->allLayers());
    EXPECT_EQ(w.moveTo(50, 50), "system 6");

    Script clear;
    clear.command(417, {arg(0, num(1))});
    // After both clear commands, neither the flag nor any entry remains, so entry 10 went with the
    // arg 3 form.
    clear.command(417, {arg(3, num(1))});
    EngineHarness h2(clear.end());
    h2.decoder->registerExecutor(executor);
    ASSERT_GT(h2.runToEnd(), 0);
    EXPECT_FALSE(w.manager->allLayers());
    EXPECT_TRUE(w.manager->layerCursors().empty());
    EXPECT_EQ(w.current(), "system 0");

    // The widest range through the commands ends quickly: 416 stops at the entry limit, 417
    // walks only the entries there are.
    const auto start = std::chrono::steady_clock::now();
    Script fill;
    // Command 416 over all of int32 stops at the entry limit, just as setLayerCursors does.
    fill.command(416, {arg(1, num(kMin)), arg(2, num(kMax)), arg(4, num(1))});
    EngineHarness h3(fill.end());
    h3.decoder->registerExecutor(executor);
    ASSERT_GT(h3.runToEnd(), 0);
    EXPECT_EQ(w.manager->layerCursors().size(), LayerCursorManager::kMaxEntries);
    Script empty;
    empty.command(417, {arg(1, num(kMin)), arg(2, num(kMax))});
    EngineHarness h4(empty.end());
    h4.decoder->registerExecutor(executor);
    ASSERT_GT(h4.runToEnd(), 0);
    EXPECT_TRUE(w.manager->layerCursors().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

} // namespace
