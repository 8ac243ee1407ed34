/*
 * Declares the layer input events: two event sources turn a layer image component's routed mouse
 * notifications and key notifications into LayerMouseEvent and LayerKeyEvent objects for the
 * EventManager. Handlers created by script commands say which layer, mouse kind, key or key
 * command a script waits for. Each source keeps non-owning pointers to its live handlers, and each
 * handler keeps a plain back pointer to its source. LayerEventCmdExecutor exposes handler creation
 * to the decoder, and wireLayerEvents bundles the two sources and the executor into
 * LayerEventComponents.
 */
#pragma once

#include "enginecore/codecmdexecutor.h"
#include "enginecore/managedevent.h"
#include "layers/managedlayer.h"
#include "screen/inputevents.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace nov {

// Only plain pointers and shared pointers of these types appear below, so forward declarations are
// enough.
class EventManager;
class KeyCommandMaps;
class LayerManager;
class LayerKeyEventSource;
class LayerMouseEventSource;
class PauseState;
class QelReader;

// Mouse activity on a layer: layer id, kind, x and y in the layer component's coordinates,
// wheel delta, button and modifier flags.
class LayerMouseEvent : public ManagedEvent {
public:
    // The six values are stored in the order given and read back by index through param;
    // kParamCount must be at least six for this brace initializer to compile, and any extra slots
    // are zero.
    LayerMouseEvent(std::int32_t layerId, std::int32_t kind, std::int32_t x, std::int32_t y,
                    std::int32_t wheel, std::int32_t flags)
        : params_{layerId, kind, x, y, wheel, flags} {}
    const char* typeName() const override;
    // An index outside the array yields 0 instead of reading past it; for example, param(0) is the
    // layer id and param(2) is the x coordinate.
    std::int32_t param(std::uint32_t index) const override {
        return index < kParamCount ? params_[index] : 0;
    }

private:
    std::int32_t params_[kParamCount];
};

// A key going down or up on a layer: layer id, key code, up flag, repeat, modifiers.
class LayerKeyEvent : public ManagedEvent {
public:
    // Both flags are stored as 1 or 0 so that every parameter fits an int32 slot; for example, a
    // repeated key release gives 1 at index 2 and 1 at index 3.
    LayerKeyEvent(std::int32_t layerId, std::int32_t keyCode, bool up, bool repeat,
                  std::int32_t modifiers)
        : params_{layerId, keyCode, up ? 1 : 0, repeat ? 1 : 0, modifiers} {}
    const char* typeName() const override;
    // Uses the same bounds rule as the mouse event, with a fixed count of five that matches the
    // constructor.
    std::int32_t param(std::uint32_t index) const override {
        return index < 5 ? params_[index] : 0;
    }

private:
    std::int32_t params_[5];
};

// A handler for one kind of mouse notification on one layer. It keeps the source's listener on
// the layer's component while it lives.
class LayerMouseEventHandler : public ManagedEventHandlerBase {
public:
    // The layer id and kind are fixed for the handler's life; there are no setters.
    LayerMouseEventHandler(LayerMouseEventSource* source, std::int32_t codePosition,
                           std::int32_t runCount, std::int32_t layerId, std::int32_t kind);
    ~LayerMouseEventHandler() override;
    // Copying is deleted because the source tracks handlers by their address.
    LayerMouseEventHandler(const LayerMouseEventHandler&) = delete;
    LayerMouseEventHandler& operator=(const LayerMouseEventHandler&) = delete;

    const char* typeName() const override;
    bool matches(const ManagedEvent& event) const override;
    bool answersReader() const override { return true; }
    std::int32_t layerId() const { return layerId_; }
    std::int32_t kind() const { return kind_; }

private:
    // The source is a friend so that it can read these private fields; source_ is not owned.
    friend class LayerMouseEventSource;
    LayerMouseEventSource* source_;
    std::int32_t layerId_;
    std::int32_t kind_;
};

// A handler for keys on one layer; the raw one for one key going down or up, the command one
// for every stroke bound to a named key command.
class LayerKeyEventHandlerBase : public ManagedEventHandlerBase {
public:
    // The layer id is fixed at construction and shared by the raw and command subclasses.
    LayerKeyEventHandlerBase(LayerKeyEventSource* source, std::int32_t codePosition,
                             std::int32_t runCount, std::int32_t layerId);
    ~LayerKeyEventHandlerBase() override;
    LayerKeyEventHandlerBase(const LayerKeyEventHandlerBase&) = delete;
    LayerKeyEventHandlerBase& operator=(const LayerKeyEventHandlerBase&) = delete;

    const char* typeName() const override;
    bool answersReader() const override { return true; }
    std::int32_t layerId() const { return layerId_; }

protected:
    // These fields are protected so that both subclasses can use them, and the source is a friend
    // for the same fields.
    friend class LayerKeyEventSource;
    LayerKeyEventSource* source_;
    std::int32_t layerId_;
};

class LayerKeyEventHandlerRaw : public LayerKeyEventHandlerBase {
public:
    // The up selector is stored as given, not narrowed to 0 or 1, unlike the up flag that
    // LayerKeyEvent stores.
    LayerKeyEventHandlerRaw(LayerKeyEventSource* source, std::int32_t codePosition,
                            std::int32_t runCount, std::int32_t layerId, std::int32_t keyCode,
                            std::int32_t up)
        : LayerKeyEventHandlerBase(source, codePosition, runCount, layerId), keyCode_(keyCode),
          up_(up) {}
    bool matches(const ManagedEvent& event) const override;
    std::int32_t keyCode() const { return keyCode_; }
    std::int32_t up() const { return up_; }

private:
    std::int32_t keyCode_;
    std::int32_t up_;
};

class LayerKeyEventHandlerCmd : public LayerKeyEventHandlerBase {
public:
    // The command string is moved in, and the layer is held through a weak_ptr, so the handler
    // never keeps a deleted layer alive and must lock the pointer before use.
    LayerKeyEventHandlerCmd(LayerKeyEventSource* source, std::int32_t codePosition,
                            std::int32_t runCount, std::int32_t layerId, std::string command,
                            std::weak_ptr<ManagedLayer> layer)
        : LayerKeyEventHandlerBase(source, codePosition, runCount, layerId),
          command_(std::move(command)), layer_(std::move(layer)) {}
    bool matches(const ManagedEvent& event) const override;
    const std::string& command() const { return command_; }

private:
    std::string command_;
    std::weak_ptr<ManagedLayer> layer_;
};

// The source of "MOUSE_ON_LAYER_EVENT": listens on a layer component's routed list for a kind
// only while a handler of that layer and kind exists; no events while the game is paused.
class LayerMouseEventSource : public ManagedEventType,
                              public kelp::imagecompo::RoutedMouseEventListener,
                              public ManagedLayerDeleteListener {
public:
    // typeName returns this same constant, so the static name and the virtual name always agree.
    static constexpr const char* kTypeName = "MOUSE_ON_LAYER_EVENT";

    // The event manager and scenario reader are borrowed as plain pointers; the layer manager and
    // pause state are shared, so the source keeps them alive.
    LayerMouseEventSource(EventManager* events, std::shared_ptr<LayerManager> layers,
                          const QelReader* scenario, std::shared_ptr<PauseState> pause);
    ~LayerMouseEventSource() override;

    // A handler attached to its layer, or null (unknown layer, no input component, a kind
    // that is not supported).
    std::shared_ptr<LayerMouseEventHandler> createHandler(std::int32_t codePosition,
                                                          std::int32_t runCount,
                                                          std::int32_t layerId,
                                                          std::int32_t kind);
    // Counts every tracked handler across all layers and kinds, including entries that share a
    // key.
    std::size_t handlerCount() const { return handlers_.size(); }

    const char* typeName() const override { return kTypeName; }
    // Each write has a matching read, so any change to the fields written must be made in both.
    void writeEvent(kelp::io::OutputStream& out, const ManagedEvent& event) override;
    std::shared_ptr<ManagedEvent> readEvent(kelp::io::InputStream& in) override;
    void writeHandler(kelp::io::OutputStream& out, const ManagedEventHandler& handler) override;
    std::shared_ptr<ManagedEventHandler> readHandler(kelp::io::InputStream& in) override;

    // Each routed callback forwards a fixed kind number: enter 0, leave 1, left down 2 and up 3,
    // right 5 and 6, middle 8 and 9, move 11, wheel 12. Kinds 4, 7 and 10 are never produced by
    // these callbacks.
    void onMouseEnter(kelp::imagecompo::RoutedMouseEventArgs& args) override { post(args, 0); }
    void onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& args) override { post(args, 1); }
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& a) override { post(a, 2); }
    void onMouseLeftButtonUp(kelp::imagecompo::RoutedMouseEventArgs& a) override { post(a, 3); }
    void onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& a) override { post(a, 5); }
    void onMouseRightButtonUp(kelp::imagecompo::RoutedMouseEventArgs& a) override { post(a, 6); }
    void onMouseMiddleButtonDown(kelp::imagecompo::RoutedMouseEventArgs& a) override {
        post(a, 8);
    }
    void onMouseMiddleButtonUp(kelp::imagecompo::RoutedMouseEventArgs& a) override { post(a, 9); }
    void onMouseMove(kelp::imagecompo::RoutedMouseEventArgs& args) override { post(args, 11); }
    void onMouseWheel(kelp::imagecompo::RoutedMouseEventArgs& args) override { post(args, 12); }

    void onLayerDeleted(std::int32_t id, ManagedLayer* layer) override;

private:
    friend class LayerMouseEventHandler;
    // detach is private and reachable from handlers only through the friend declaration.
    void detach(LayerMouseEventHandler* handler);
    void post(kelp::imagecompo::RoutedMouseEventArgs& args, std::int32_t kind);

    EventManager* events_;
    std::shared_ptr<LayerManager> layers_;
    const QelReader* scenario_;
    std::shared_ptr<PauseState> pause_;
    // Holds non-owning handler pointers; a multimap lets several handlers share one key.
    std::multimap<std::int32_t, LayerMouseEventHandler*> handlers_;
};

// The source of "KEY_ON_LAYER_EVENT": listens to a layer component's keys while a key handler
// of that layer exists, and claims the component's key strokes.
class LayerKeyEventSource : public ManagedEventType,
                            public kelp::imagecompo::KeyListener,
                            public ManagedLayerDeleteListener {
public:
    static constexpr const char* kTypeName = "KEY_ON_LAYER_EVENT";

    // The key command maps are borrowed, not owned, and are handed out again by keyMaps().
    LayerKeyEventSource(EventManager* events, std::shared_ptr<LayerManager> layers,
                        const QelReader* scenario, KeyCommandMaps* keyMaps);
    ~LayerKeyEventSource() override;

    std::shared_ptr<LayerKeyEventHandlerRaw> createRawHandler(std::int32_t codePosition,
                                                              std::int32_t runCount,
                                                              std::int32_t layerId,
                                                              std::int32_t keyCode,
                                                              std::int32_t up);
    std::shared_ptr<LayerKeyEventHandlerCmd> createCmdHandler(std::int32_t codePosition,
                                                              std::int32_t runCount,
                                                              std::int32_t layerId,
                                                              const std::string& command);
    std::size_t handlerCount() const { return handlers_.size(); }
    KeyCommandMaps* keyMaps() const { return keyMaps_; }
    // Returns the raw pointer without sharing ownership, so callers must not keep it beyond the
    // source's life.
    LayerManager* layers() const { return layers_.get(); }

    const char* typeName() const override { return kTypeName; }
    void writeEvent(kelp::io::OutputStream& out, const ManagedEvent& event) override;
    std::shared_ptr<ManagedEvent> readEvent(kelp::io::InputStream& in) override;
    void writeHandler(kelp::io::OutputStream& out, const ManagedEventHandler& handler) override;
    std::shared_ptr<ManagedEventHandler> readHandler(kelp::io::InputStream& in) override;

    // keyDown and keyUp forward the same event with the up flag false or true, which LayerKeyEvent
    // then stores as 0 or 1.
    void keyDown(const kelp::imagecompo::KeyEvent& event) override { post(event, false); }
    void keyUp(const kelp::imagecompo::KeyEvent& event) override { post(event, true); }
    // The preview pass never claims a stroke, which leaves that decision to handleKeyStroke.
    bool previewKeyStroke(const kelp::imagecompo::KeyEvent&) override { return false; }
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;

    void onLayerDeleted(std::int32_t id, ManagedLayer* layer) override;

private:
    friend class LayerKeyEventHandlerBase;
    // Unlike the mouse source, which declares only detach, this source also has an attach that
    // reports success as a bool.
    bool attach(LayerKeyEventHandlerBase* handler);
    void detach(LayerKeyEventHandlerBase* handler);
    void post(const kelp::imagecompo::KeyEvent& event, bool up);

    EventManager* events_;
    std::shared_ptr<LayerManager> layers_;
    const QelReader* scenario_;
    KeyCommandMaps* keyMaps_;
    std::multimap<std::int32_t, LayerKeyEventHandlerBase*> handlers_;
};

// Commands 448 (mouse handler), 449 (raw key handler) and 450 (command key handler).
class LayerEventCmdExecutor : public NoBlockCodeCmdExecutorImpl<LayerEventCmdExecutor> {
public:
    // The CRTP base reads this static table, which is defined out of line.
    static const CodeCmdEntry<LayerEventCmdExecutor> kCommandTable[];

    // All three pointers are borrowed; LayerEventComponents holds the owning shared pointers.
    LayerEventCmdExecutor(EventManager* events, LayerMouseEventSource* mouse,
                          LayerKeyEventSource* keys)
        : events_(events), mouse_(mouse), keys_(keys) {}

private:
    void cmdMouseHandler();
    void cmdRawKeyHandler();
    void cmdCommandKeyHandler();

    EventManager* events_;
    LayerMouseEventSource* mouse_;
    LayerKeyEventSource* keys_;
};

// The layer event side of a player: both sources registered as event types, the executor
// registered with the decoder.
struct LayerEventComponents {
    // As long as this struct is kept, the sources stay alive for the executor's plain pointers to
    // them.
    std::shared_ptr<LayerMouseEventSource> mouseSource;
    std::shared_ptr<LayerKeyEventSource> keySource;
    std::shared_ptr<LayerEventCmdExecutor> executor;
};

// By the constructors above, the pause state can reach only the mouse source and the key maps only
// the key source.
void wireLayerEvents(LayerEventComponents& components, EventManager* events,
                     std::shared_ptr<LayerManager> layers, const QelReader* scenario,
                     std::shared_ptr<PauseState> pause, KeyCommandMaps* keyMaps,
                     Decoder* decoder);

} // namespace nov
