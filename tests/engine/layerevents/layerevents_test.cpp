// Mouse and key events on layers reach the scenario's handlers through the event manager.

#include "engine/layerevents.h"
#include "enginecore/events/eventtest.h"
#include "enginecore/keycommandmaps.h"
#include "layers/layermanager.h"
#include "screen/inputablecomponent.h"

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;
using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::RoutedList;

// A key command map that ignores registrations and turns only a kind-0 event with key code 13 into
// "Basic.Enter".
class EnterOnly : public nov::KeyCommandMaps {
public:
    void addCommand(const std::string&) override {}
    void addKeyStroke(const std::string&, const kelp::core::KeyStroke&) override {}
    void registerKeyCommand(const std::string&, const std::string&) override {}
    std::vector<std::string> findCommandsForKeyEvent(const nov::KeyCommandEvent& e) override {
        if (e.kind == 0 && e.keyCode == 13) {
            return {"Basic.Enter"};
        }
        return {};
    }
};

// Handlers "h" (mouse), "k" (raw key) and "c" (command key) say their letter and return to
// the loop; a, b and c receive the first three event parameters.
Script layerScript() {
    Script s;
    s.command(435, {arg(0, varRef(vA)), arg(0, varRef(vB)), arg(0, varRef(vC))});
    // The three 448 commands differ in tag 3 (7 or 99) and tag 4 (2 or 4); the test's checks count
    // only the first, on layer 7, as a handler.
    s.command(448, {arg(1, address("h")), arg(3, num(7)), arg(4, num(2))});
    s.command(448, {arg(1, address("h")), arg(3, num(7)), arg(4, num(4))});
    s.command(448, {arg(1, address("h")), arg(3, num(99)), arg(4, num(2))});
    // Raw key handler on layer 7 for code 65, which key(65) later triggers.
    s.command(449, {arg(0, num(50)), arg(1, address("k")), arg(3, num(7)), arg(4, num(65))});
    // Command-key handler on layer 7 for "Basic.Enter", which EnterOnly produces from key 13.
    s.command(450, {arg(1, address("c")), arg(3, num(7)), arg(4, str("Basic.Enter"))});
    s.command(432).text("after").end();
    s.label("h").text("h").command(4);
    s.label("k").text("k").command(4);
    s.label("c").text("c").command(4);
    return s;
}

struct LayerEventWorld : EventWorld {
    // A global layer with id 7 holds a component that has one child at (10, 20), and the layer
    // event sources are wired against it.
    LayerEventWorld() : EventWorld(layerScript()) {
        layers = std::make_shared<nov::LayerManager>();
        layerComponent = kelp::imagecompo::makeComponent<InputableComponent>();
        child = kelp::imagecompo::makeComponent<InputableComponent>();
        child->setPosition(10, 20);
        layerComponent->addChild(child.get());
        layers->addLayer(std::make_shared<nov::ManagedGlobalLayer>(layerComponent.get()), false, 7);
        layerPause = std::make_shared<nov::PauseState>();
        nov::wireLayerEvents(events, manager.get(), layers, h.reader.get(), layerPause, &keys,
                             h.decoder.get());
    }
    // Resetting the manager first removes the listeners it put on layerComponent while that
    // component still exists.
    ~LayerEventWorld() { manager->reset(); }

    void click(InputableComponent* source, std::int32_t x, std::int32_t y,
               bool* handled = nullptr) {
        // The event's source is the clicked component and its current is the layer component, so
        // the handler gets coordinates relative to the layer.
        kelp::imagecompo::RoutedMouseEvent e;
        e.source = source;
        e.kind = kelp::imagecompo::kRoutedLeftDown;
        e.x = x;
        e.y = y;
        auto args = kelp::imagecompo::RoutedMouseEventArgs::create(e);
        args->current = layerComponent.get();
        events.mouseSource->onMouseLeftButtonDown(*args);
        if (handled != nullptr) {
            *handled = args->handled;
        }
    }
    void key(std::int32_t code) {
        kelp::imagecompo::KeyEvent e;
        e.component = layerComponent.get();
        e.kind = kelp::imagecompo::kKeyDown;
        e.code = code;
        events.keySource->keyDown(e);
    }

    std::shared_ptr<nov::LayerManager> layers;
    kelp::imagecompo::Ref<InputableComponent> layerComponent;
    kelp::imagecompo::Ref<InputableComponent> child;
    std::shared_ptr<nov::PauseState> layerPause;
    EnterOnly keys;
    nov::LayerEventComponents events;
};

TEST(LayerEventsTest, ClicksAndKeysReachTheirHandlers) {
    LayerEventWorld w;
    const std::int32_t firstKey = w.manager->nextAutomaticKey();
    w.start();
    ASSERT_TRUE(w.runUntil([&] { return w.waiting(); }));
    // Kind 4 and an unknown layer add nothing, but each used up an automatic key.
    EXPECT_EQ(w.manager->handlerCount(), 3u);
    // Automatic keys are counted from before start, so the difference covers only what the
    // scenario registered.
    EXPECT_EQ(w.manager->nextAutomaticKey(), firstKey + 4);
    EXPECT_EQ(w.layerComponent->routedListeners(RoutedList::LeftButtonDown).size(), 1u);
    EXPECT_EQ(w.layerComponent->keyListeners().size(), 1u);

    // A click on the child arrives with the layer's id and the layer's coordinates.
    bool handled = false;
    w.click(w.child.get(), 3, 4, &handled);
    EXPECT_TRUE(handled);
    ASSERT_TRUE(w.runUntil([&] { return w.waiting() && w.text.texts.size() == 1; }));
    EXPECT_EQ(w.text.texts.back(), "h");
    EXPECT_EQ(w.h.intVar(vA), 7);
    EXPECT_EQ(w.h.intVar(vB), 2);
    // The click at (3, 4) on the child placed at (10, 20) arrives at x 3 + 10 = 13; vA holds the
    // layer id 7 and vB the kind 2.
    EXPECT_EQ(w.h.intVar(vC), 13);

    // Paused: no mouse events, but keys still come.
    w.layerPause->pause();
    w.click(w.child.get(), 3, 4, &handled);
    EXPECT_FALSE(handled);
    w.key(65);
    ASSERT_TRUE(w.runUntil([&] { return w.waiting() && w.text.texts.size() == 2; }));
    EXPECT_EQ(w.text.texts.back(), "k");
    w.key(13);
    ASSERT_TRUE(w.runUntil([&] { return w.waiting() && w.text.texts.size() == 3; }));
    EXPECT_EQ(w.text.texts.back(), "c");
    // Key 66 matches no handler, and no command comes from EnterOnly, so after 5 ms there is still
    // no new text.
    w.key(66);
    w.afterMs(5);
    EXPECT_EQ(w.text.texts.size(), 3u);
    w.layerPause->resume();

    // Every handler of every kind saves and loads back into the same bytes.
    const std::string saved = w.saveAll();
    w.manager->reset();
    EXPECT_EQ(w.layerComponent->keyListeners().size(), 0u);
    ASSERT_TRUE(w.loadAll(saved));
    EXPECT_EQ(w.saveAll(), saved);
    EXPECT_EQ(w.layerComponent->routedListeners(RoutedList::LeftButtonDown).size(), 1u);

    // Deleting the layer takes its handlers and the listeners with it.
    w.layers->eraseLayer(7);
    EXPECT_EQ(w.manager->handlerCount(), 0u);
    EXPECT_TRUE(w.layerComponent->routedListeners(RoutedList::LeftButtonDown).empty());
    EXPECT_TRUE(w.layerComponent->keyListeners().empty());
    // With the layer gone, nothing takes a click any more.
    w.click(w.child.get(), 1, 1, &handled);
    EXPECT_FALSE(handled);
}

TEST(LayerEventsTest, TwoHandlersShareOneListener) {
    LayerEventWorld w;
    // Both handlers use the same arguments apart from the first, and they share a single MouseMove
    // listener that is removed only when the second handler goes.
    auto first = w.events.mouseSource->createHandler(1, 0, 7, 11);
    auto second = w.events.mouseSource->createHandler(2, 0, 7, 11);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(w.layerComponent->routedListeners(RoutedList::MouseMove).size(), 1u);
    first.reset();
    EXPECT_EQ(w.layerComponent->routedListeners(RoutedList::MouseMove).size(), 1u);
    second.reset();
    EXPECT_TRUE(w.layerComponent->routedListeners(RoutedList::MouseMove).empty());
    // 7 in place of 11 as the last argument, or 8 in place of 7 for the key command handler, gives
    // no handler.
    EXPECT_FALSE(w.events.mouseSource->createHandler(1, 0, 7, 7));
    EXPECT_FALSE(w.events.keySource->createCmdHandler(1, 0, 8, "Basic.Enter"));
    // A key handler body with another tag is malformed.
    std::string bad = std::string("\x03\0\0\0Xyz", 7) + std::string(16, '\0');
    kelp::io::MemoryInputStream in(bad.data(), bad.size());
    EXPECT_THROW(w.events.keySource->readHandler(in), kelp::io::IOFormatException);
}

} // namespace
