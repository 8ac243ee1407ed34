/*
 * Turns mouse and key input on layers into event-manager events, and lets scenario commands attach
 * handlers to them. Each source keeps a multimap from layer id to the handlers it made. It listens
 * on a layer's input component only while some handler of that layer needs it. A handler's
 * destructor detaches it from its source, and a source's destructor clears each handler's back
 * pointer. On layer deletion both sources ask the event manager to drop that layer's handlers.
 * Saved events and handlers are 32-bit fields plus a code pointer; reading a handler recreates it
 * through the create call.
 */
#include "engine/layerevents.h"

#include "enginecore/decoder.h"
#include "enginecore/eventmanager.h"
#include "enginecore/keycommandmaps.h"
#include "enginecore/pausestate.h"
#include "layers/layermanager.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/codepointer.h"
#include "scenario/streamwriters.h"
#include "screen/inputablecomponent.h"
#include "text/textarea/clickcmdexecutor.h"

#include <algorithm>
#include <optional>

namespace nov {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::RoutedList;

namespace {

// Upper bound on the byte length of a sized string read from a save stream; it applies to the key
// handler's tag and its command name.
constexpr std::uint32_t kMaxNameBytes = 1048576;

// Reads an unsigned 32-bit value and reinterprets it as signed, so a stored 0xFFFFFFFF comes back
// as layer id -1.
std::int32_t readI32(kelp::io::InputStream& in) {
    return static_cast<std::int32_t>(kelp::io::readU32(in));
}

// Maps a scenario kind number to the routed list to join. Kinds 4, 7, 10 and anything outside 0 to
// 12 have no list, so createHandler refuses them and the destructor skips them.
std::optional<RoutedList> listForKind(std::int32_t kind) {
    switch (kind) {
    case 0:
        return RoutedList::MouseEnter;
    case 1:
        return RoutedList::MouseLeave;
    case 2:
        return RoutedList::LeftButtonDown;
    case 3:
        return RoutedList::LeftButtonUp;
    case 5:
        return RoutedList::RightButtonDown;
    case 6:
        return RoutedList::RightButtonUp;
    case 8:
        return RoutedList::MiddleButtonDown;
    case 9:
        return RoutedList::MiddleButtonUp;
    case 11:
        return RoutedList::MouseMove;
    case 12:
        return RoutedList::MouseWheel;
    default:
        return std::nullopt;
    }
}

// Returns the layer's component only when it is an input component; a missing layer or any other
// kind of component gives null, which callers treat as nothing to listen on.
InputableComponent* inputComponent(LayerManager* layers, std::int32_t id) {
    if (layers == nullptr) {
        return nullptr;
    }
    std::shared_ptr<ManagedLayer> layer = layers->findLayer(id);
    return layer ? dynamic_cast<InputableComponent*>(layer->getComponent()) : nullptr;
}

} // namespace

const char* LayerMouseEvent::typeName() const {
    return LayerMouseEventSource::kTypeName;
}

const char* LayerKeyEvent::typeName() const {
    return LayerKeyEventSource::kTypeName;
}

// ---- handlers ---------------------------------------------------------------------------------

LayerMouseEventHandler::LayerMouseEventHandler(LayerMouseEventSource* source,
                                               std::int32_t codePosition, std::int32_t runCount,
                                               std::int32_t layerId, std::int32_t kind)
    : ManagedEventHandlerBase(codePosition, runCount), source_(source), layerId_(layerId),
      kind_(kind) {}

// A handler removes itself from its source when destroyed, which may also take the source's
// listener off the layer; source_ is null once the source has gone.
LayerMouseEventHandler::~LayerMouseEventHandler() {
    if (source_ != nullptr) {
        source_->detach(this);
    }
}

const char* LayerMouseEventHandler::typeName() const {
    return LayerMouseEventSource::kTypeName;
}

// The type name is compared as a pointer, which holds because every layer mouse event returns the
// source's kTypeName constant. Then param 0 must equal the layer id and param 1 the kind.
bool LayerMouseEventHandler::matches(const ManagedEvent& event) const {
    return event.typeName() == LayerMouseEventSource::kTypeName &&
           dynamic_cast<const LayerMouseEvent*>(&event) != nullptr && event.param(0) == layerId_ &&
           event.param(1) == kind_;
}

// The handler key and its lifetime in the event manager are the base class's; this class only adds
// the source and the layer id.
LayerKeyEventHandlerBase::LayerKeyEventHandlerBase(LayerKeyEventSource* source,
                                                   std::int32_t codePosition,
                                                   std::int32_t runCount, std::int32_t layerId)
    : ManagedEventHandlerBase(codePosition, runCount), source_(source), layerId_(layerId) {}

// Same detach as the mouse handler: after the source is gone source_ is null and nothing is
// called.
LayerKeyEventHandlerBase::~LayerKeyEventHandlerBase() {
    if (source_ != nullptr) {
        source_->detach(this);
    }
}

const char* LayerKeyEventHandlerBase::typeName() const {
    return LayerKeyEventSource::kTypeName;
}

// Param 1 is the key code and param 2 the up flag; the flag is compared with up_ as an integer,
// not as a truth value.
bool LayerKeyEventHandlerRaw::matches(const ManagedEvent& event) const {
    return event.typeName() == LayerKeyEventSource::kTypeName &&
           dynamic_cast<const LayerKeyEvent*>(&event) != nullptr && event.param(0) == layerId_ &&
           event.param(1) == keyCode_ && event.param(2) == up_;
}

// Rebuilds a toolkit key event from the stored params (code 1, up 2, repeat 3, modifiers 4) on the
// layer's current component, and asks the key maps whether it triggers the named command.
bool LayerKeyEventHandlerCmd::matches(const ManagedEvent& event) const {
    if (event.typeName() != LayerKeyEventSource::kTypeName || event.param(0) != layerId_ ||
        source_ == nullptr) {
        return false;
    }
    // A layer that was deleted, or whose component is not an input component, never matches.
    std::shared_ptr<ManagedLayer> layer = layer_.lock();
    if (!layer || dynamic_cast<InputableComponent*>(layer->getComponent()) == nullptr) {
        return false;
    }
    kelp::imagecompo::KeyEvent key;
    key.component = dynamic_cast<InputableComponent*>(layer->getComponent());
    key.kind = event.param(2) != 0 ? kelp::imagecompo::kKeyUp : kelp::imagecompo::kKeyDown;
    key.code = event.param(1);
    key.repeat = event.param(3) != 0;
    key.modifiers = event.param(4);
    return keyEventMatchesCommand(source_->keyMaps(), key, command_.c_str());
}

// ---- mouse source --------------------------------------------------------------------------------

LayerMouseEventSource::LayerMouseEventSource(EventManager* events,
                                             std::shared_ptr<LayerManager> layers,
                                             const QelReader* scenario,
                                             std::shared_ptr<PauseState> pause)
    : events_(events), layers_(std::move(layers)), scenario_(scenario), pause_(std::move(pause)) {
    if (layers_) {
        layers_->addDeleteListener(this);
    }
}

// Leaves every layer it listens on and clears each handler's back pointer, so the destructors of
// handlers that outlive the source skip detach.
LayerMouseEventSource::~LayerMouseEventSource() {
    if (layers_) {
        layers_->removeDeleteListener(this);
    }
    for (auto& [id, handler] : handlers_) {
        if (auto list = listForKind(handler->kind())) {
            if (InputableComponent* c = inputComponent(layers_.get(), id)) {
                c->removeRoutedListener(*list, this);
            }
        }
        handler->source_ = nullptr;
    }
}

// There is at most one routed listener per layer and kind. For example, two handlers for layer 5
// and kind 2 share one LeftButtonDown registration, and the second only joins the multimap. An
// unknown kind, or a layer without an input component, gives null and changes nothing.
std::shared_ptr<LayerMouseEventHandler>
LayerMouseEventSource::createHandler(std::int32_t codePosition, std::int32_t runCount,
                                     std::int32_t layerId, std::int32_t kind) {
    const std::optional<RoutedList> list = listForKind(kind);
    if (!list) {
        return nullptr;
    }
    auto [first, last] = handlers_.equal_range(layerId);
    const bool attached = std::any_of(first, last, [&](const auto& entry) {
        return entry.second->kind() == kind;
    });
    if (!attached) {
        InputableComponent* component = inputComponent(layers_.get(), layerId);
        if (component == nullptr) {
            return nullptr;
        }
        component->addRoutedListener(*list, this);
    }
    auto handler =
        std::make_shared<LayerMouseEventHandler>(this, codePosition, runCount, layerId, kind);
    // The multimap holds raw pointers; the returned shared pointer owns the handler, and its
    // destructor removes this entry.
    handlers_.emplace(layerId, handler.get());
    return handler;
}

// Counts the handlers of the same layer and kind while looking for this one. When the count is 1,
// the routed listener for that kind is removed after the erase. For example, with two kind-2
// handlers on layer 5, erasing the first keeps the listener and erasing the second removes it. A
// handler that is not in the map is ignored.
void LayerMouseEventSource::detach(LayerMouseEventHandler* handler) {
    auto [first, last] = handlers_.equal_range(handler->layerId());
    int sameKind = 0;
    auto self = last;
    for (auto it = first; it != last; ++it) {
        if (it->second->kind() == handler->kind()) {
            ++sameKind;
        }
        if (it->second == handler) {
            self = it;
        }
    }
    if (self == last) {
        return;
    }
    handlers_.erase(self);
    if (sameKind == 1) {
        if (auto list = listForKind(handler->kind())) {
            if (InputableComponent* c = inputComponent(layers_.get(), handler->layerId())) {
                c->removeRoutedListener(*list, this);
            }
        }
    }
}

// Nothing is posted while the game is paused, without a manager or layers, or when the listening
// component belongs to no layer. Otherwise the event carries the layer id, kind, x, y, wheel delta
// and buttons, and the routed event is marked handled.
void LayerMouseEventSource::post(kelp::imagecompo::RoutedMouseEventArgs& args, std::int32_t kind) {
    if (events_ == nullptr || args.current == nullptr || !layers_ ||
        (pause_ && pause_->isPaused())) {
        return;
    }
    const std::optional<std::int32_t> id = layers_->findLayerIdByComponent(args.current);
    if (!id) {
        return;
    }
    std::int32_t x = args.event.x;
    std::int32_t y = args.event.y;
    // The point is adjusted by the offset between the component that raised the event and the
    // layer's component it is heard on.
    if (args.event.source != nullptr) {
        kelp::imagecompo::Component::offsetBetween(args.event.source, args.current, x, y);
    }
    events_->postEvent(std::make_shared<LayerMouseEvent>(*id, kind, x, y, args.event.wheelDelta,
                                                         args.event.buttons));
    args.handled = true;
}

// The handlers are collected first because removeHandlerObject may destroy a handler, whose
// destructor erases from handlers_ while the range would still be walked.
void LayerMouseEventSource::onLayerDeleted(std::int32_t id, ManagedLayer* /*layer*/) {
    std::vector<LayerMouseEventHandler*> gone;
    auto [first, last] = handlers_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        gone.push_back(it->second);
    }
    for (LayerMouseEventHandler* handler : gone) {
        if (events_ != nullptr) {
            events_->removeHandlerObject(handler);
        }
    }
}

// Six params in the order layer id, kind, x, y, wheel delta, buttons; readEvent passes them back
// to the constructor in the same order.
void LayerMouseEventSource::writeEvent(kelp::io::OutputStream& out, const ManagedEvent& event) {
    for (std::uint32_t i = 0; i < 6; ++i) {
        writeI32(out, event.param(i));
    }
}

std::shared_ptr<ManagedEvent> LayerMouseEventSource::readEvent(kelp::io::InputStream& in) {
    std::int32_t p[6];
    for (std::int32_t& v : p) {
        v = readI32(in);
    }
    return std::make_shared<LayerMouseEvent>(p[0], p[1], p[2], p[3], p[4], p[5]);
}

// The handler record is the code pointer, run count, layer id and kind, which readHandler reads in
// this order.
void LayerMouseEventSource::writeHandler(kelp::io::OutputStream& out,
                                         const ManagedEventHandler& handler) {
    const auto& h = dynamic_cast<const LayerMouseEventHandler&>(handler);
    writeCodePointer(out, *scenario_, h.codePosition());
    writeI32(out, h.runCount());
    writeI32(out, h.layerId());
    writeI32(out, h.kind());
}

// Goes through createHandler, so a loaded handler joins its layer's listener again; if the layer
// is gone or has no input component, null comes back.
std::shared_ptr<ManagedEventHandler> LayerMouseEventSource::readHandler(kelp::io::InputStream& in) {
    const std::int32_t code = readCodePointer(in, *scenario_);
    const std::int32_t runs = readI32(in);
    const std::int32_t layer = readI32(in);
    const std::int32_t kind = readI32(in);
    return createHandler(code, runs, layer, kind);
}

// ---- key source ----------------------------------------------------------------------------------

LayerKeyEventSource::LayerKeyEventSource(EventManager* events,
                                         std::shared_ptr<LayerManager> layers,
                                         const QelReader* scenario, KeyCommandMaps* keyMaps)
    : events_(events), layers_(std::move(layers)), scenario_(scenario), keyMaps_(keyMaps) {
    if (layers_) {
        layers_->addDeleteListener(this);
    }
}

// Same teardown as the mouse source, with one key listener per layer.
LayerKeyEventSource::~LayerKeyEventSource() {
    if (layers_) {
        layers_->removeDeleteListener(this);
    }
    for (auto& [id, handler] : handlers_) {
        if (InputableComponent* c = inputComponent(layers_.get(), id)) {
            c->removeKeyListener(this);
        }
        handler->source_ = nullptr;
    }
}

// Only the first handler of a layer registers the key listener; all key handlers of that layer
// share it. Returns false when the layer has no input component.
bool LayerKeyEventSource::attach(LayerKeyEventHandlerBase* handler) {
    if (handlers_.count(handler->layerId()) == 0) {
        InputableComponent* component = inputComponent(layers_.get(), handler->layerId());
        if (component == nullptr) {
            return false;
        }
        component->addKeyListener(this);
    }
    handlers_.emplace(handler->layerId(), handler);
    return true;
}

// The key listener is removed once the last handler of the layer is gone.
void LayerKeyEventSource::detach(LayerKeyEventHandlerBase* handler) {
    auto [first, last] = handlers_.equal_range(handler->layerId());
    auto self = std::find_if(first, last, [&](const auto& e) { return e.second == handler; });
    if (self == last) {
        return;
    }
    handlers_.erase(self);
    if (handlers_.count(handler->layerId()) == 0) {
        if (InputableComponent* c = inputComponent(layers_.get(), handler->layerId())) {
            c->removeKeyListener(this);
        }
    }
}

std::shared_ptr<LayerKeyEventHandlerRaw>
LayerKeyEventSource::createRawHandler(std::int32_t codePosition, std::int32_t runCount,
                                      std::int32_t layerId, std::int32_t keyCode,
                                      std::int32_t up) {
    // The handler gets its source only after attach succeeds, so a handler that fails to attach is
    // destroyed without calling detach.
    auto handler = std::make_shared<LayerKeyEventHandlerRaw>(nullptr, codePosition, runCount,
                                                             layerId, keyCode, up);
    if (!attach(handler.get())) {
        return nullptr;
    }
    handler->source_ = this;
    return handler;
}

std::shared_ptr<LayerKeyEventHandlerCmd>
LayerKeyEventSource::createCmdHandler(std::int32_t codePosition, std::int32_t runCount,
                                      std::int32_t layerId, const std::string& command) {
    // The layer is looked up now because the command handler is built holding the layer itself.
    std::shared_ptr<ManagedLayer> layer = layers_ ? layers_->findLayer(layerId) : nullptr;
    if (!layer) {
        return nullptr;
    }
    auto handler = std::make_shared<LayerKeyEventHandlerCmd>(nullptr, codePosition, runCount,
                                                             layerId, command, layer);
    if (!attach(handler.get())) {
        return nullptr;
    }
    handler->source_ = this;
    return handler;
}

// True for key down and key up strokes, false for any other kind.
bool LayerKeyEventSource::handleKeyStroke(const kelp::imagecompo::KeyEvent& event) {
    return event.kind == kelp::imagecompo::kKeyDown || event.kind == kelp::imagecompo::kKeyUp;
}

// Unlike the mouse source, this source has no pause check and marks nothing as handled.
void LayerKeyEventSource::post(const kelp::imagecompo::KeyEvent& event, bool up) {
    if (events_ == nullptr || event.component == nullptr || !layers_) {
        return;
    }
    const std::optional<std::int32_t> id = layers_->findLayerIdByComponent(event.component);
    if (!id) {
        return;
    }
    events_->postEvent(
        std::make_shared<LayerKeyEvent>(*id, event.code, up, event.repeat, event.modifiers));
}

// Same collect-then-remove order as the mouse source, for the same reason.
void LayerKeyEventSource::onLayerDeleted(std::int32_t id, ManagedLayer* /*layer*/) {
    std::vector<LayerKeyEventHandlerBase*> gone;
    auto [first, last] = handlers_.equal_range(id);
    for (auto it = first; it != last; ++it) {
        gone.push_back(it->second);
    }
    for (LayerKeyEventHandlerBase* handler : gone) {
        if (events_ != nullptr) {
            events_->removeHandlerObject(handler);
        }
    }
}

// Five params: layer id, key code, up, repeat, modifiers; readEvent turns the third and fourth
// back into booleans.
void LayerKeyEventSource::writeEvent(kelp::io::OutputStream& out, const ManagedEvent& event) {
    for (std::uint32_t i = 0; i < 5; ++i) {
        writeI32(out, event.param(i));
    }
}

std::shared_ptr<ManagedEvent> LayerKeyEventSource::readEvent(kelp::io::InputStream& in) {
    std::int32_t p[5];
    for (std::int32_t& v : p) {
        v = readI32(in);
    }
    return std::make_shared<LayerKeyEvent>(p[0], p[1], p[2] != 0, p[3] != 0, p[4]);
}

// Each record starts with a tag string that chooses the layout: "Raw" continues with the key code
// and up flag, "Cmd" with the command name. A handler of neither type makes the reference cast
// below throw std::bad_cast.
void LayerKeyEventSource::writeHandler(kelp::io::OutputStream& out,
                                       const ManagedEventHandler& handler) {
    if (const auto* raw = dynamic_cast<const LayerKeyEventHandlerRaw*>(&handler)) {
        writeSizedString(out, "Raw");
        writeCodePointer(out, *scenario_, raw->codePosition());
        writeI32(out, raw->runCount());
        writeI32(out, raw->layerId());
        writeI32(out, raw->keyCode());
        writeI32(out, raw->up());
        return;
    }
    const auto& cmd = dynamic_cast<const LayerKeyEventHandlerCmd&>(handler);
    writeSizedString(out, "Cmd");
    writeCodePointer(out, *scenario_, cmd.codePosition());
    writeI32(out, cmd.runCount());
    writeI32(out, cmd.layerId());
    writeSizedString(out, cmd.command());
}

std::shared_ptr<ManagedEventHandler> LayerKeyEventSource::readHandler(kelp::io::InputStream& in) {
    // An unknown tag is a format error, thrown before anything else is read.
    const std::string tag = kelp::io::readSizedString(in, kMaxNameBytes);
    if (tag != "Raw" && tag != "Cmd") {
        throw kelp::io::IOFormatException();
    }
    const std::int32_t code = readCodePointer(in, *scenario_);
    const std::int32_t runs = readI32(in);
    const std::int32_t layer = readI32(in);
    if (tag == "Raw") {
        const std::int32_t key = readI32(in);
        const std::int32_t up = readI32(in);
        return createRawHandler(code, runs, layer, key, up);
    }
    const std::string command = kelp::io::readSizedString(in, kMaxNameBytes);
    return createCmdHandler(code, runs, layer, command);
}

// ---- commands ------------------------------------------------------------------------------------

const CodeCmdEntry<LayerEventCmdExecutor> LayerEventCmdExecutor::kCommandTable[] = {
    {448, false, &LayerEventCmdExecutor::cmdMouseHandler},
    {449, false, &LayerEventCmdExecutor::cmdRawKeyHandler},
    {450, false, &LayerEventCmdExecutor::cmdCommandKeyHandler},
    {0, false, nullptr},
};

namespace {

// The arguments the three commands share, and the fourth and fifth of each.
struct HandlerArguments {
    // Tag 0 is the handler key, 1 the code position, 2 the run count and 3 the layer id; empty
    // optionals mark arguments that were not given.
    std::optional<std::int32_t> key;
    std::optional<std::int32_t> code;
    std::int32_t runs = 0;
    std::optional<std::int32_t> layer;
    std::optional<std::int32_t> value4;
    std::optional<std::string> text4;
    std::int32_t value5 = 0;

    // Reads tagged arguments until the end marker. Tag 4 is an integer (the kind or key code) or,
    // for the command-key handler, a native string. Tag 5 is read only in the integer variant;
    // otherwise it falls through and is evaluated and discarded like any unknown tag. A repeated
    // tag overwrites the earlier value.
    void read(CodeReader& reader, bool textTag4) {
        for (std::uint8_t tag = reader.readTag(); tag != CodeReader::kEndOfArguments;
             tag = reader.readTag()) {
            switch (tag) {
            case 0:
                key = reader.evaluateInt();
                break;
            case 1:
                code = reader.evaluateInt();
                break;
            case 2:
                runs = reader.evaluateInt();
                break;
            case 3:
                layer = reader.evaluateInt();
                break;
            case 4:
                if (textTag4) {
                    text4 = reader.readNativeString();
                } else {
                    value4 = reader.evaluateInt();
                }
                break;
            case 5:
                if (!textTag4) {
                    value5 = reader.evaluateInt();
                    break;
                }
                [[fallthrough]];
            default:
                reader.evaluateVoid();
                break;
            }
        }
    }
};

} // namespace

void LayerEventCmdExecutor::cmdMouseHandler() {
    HandlerArguments a;
    a.read(reader(), false);
    // A handler key is allocated even when the command then returns without making a handler.
    const std::int32_t key = a.key ? *a.key : events_->allocateHandlerKey();
    // A code position, a layer and a kind are required; a failed create adds nothing to the event
    // manager.
    if (!a.code || !a.layer || !a.value4 || mouse_ == nullptr) {
        return;
    }
    if (auto handler = mouse_->createHandler(*a.code, a.runs, *a.layer, *a.value4)) {
        events_->addHandler(key, std::move(handler));
    }
}

void LayerEventCmdExecutor::cmdRawKeyHandler() {
    HandlerArguments a;
    a.read(reader(), false);
    const std::int32_t key = a.key ? *a.key : events_->allocateHandlerKey();
    // The layer may be left out; -1 is used then, the id under which wireEffects registers the
    // screen area. Without tag 5 the up flag is 0.
    if (!a.code || !a.value4 || keys_ == nullptr) {
        return;
    }
    if (auto handler =
            keys_->createRawHandler(*a.code, a.runs, a.layer.value_or(-1), *a.value4, a.value5)) {
        events_->addHandler(key, std::move(handler));
    }
}

void LayerEventCmdExecutor::cmdCommandKeyHandler() {
    HandlerArguments a;
    a.read(reader(), true);
    const std::int32_t key = a.key ? *a.key : events_->allocateHandlerKey();
    // A missing or empty command name gives no handler.
    if (!a.code || !a.text4 || a.text4->empty() || keys_ == nullptr) {
        return;
    }
    if (auto handler = keys_->createCmdHandler(*a.code, a.runs, a.layer.value_or(-1), *a.text4)) {
        events_->addHandler(key, std::move(handler));
    }
}

// Each source is created only when its slot is empty, but the event types and the executor are
// registered on every call. The layer manager is copied into the mouse source before it is moved
// into the key source, so the mouse source must be made first.
void wireLayerEvents(LayerEventComponents& components, EventManager* events,
                     std::shared_ptr<LayerManager> layers, const QelReader* scenario,
                     std::shared_ptr<PauseState> pause, KeyCommandMaps* keyMaps,
                     Decoder* decoder) {
    if (!components.mouseSource) {
        components.mouseSource =
            std::make_shared<LayerMouseEventSource>(events, layers, scenario, std::move(pause));
    }
    if (!components.keySource) {
        components.keySource =
            std::make_shared<LayerKeyEventSource>(events, std::move(layers), scenario, keyMaps);
    }
    if (events != nullptr) {
        events->registerEventType(components.mouseSource);
        events->registerEventType(components.keySource);
    }
    if (!components.executor) {
        components.executor = std::make_shared<LayerEventCmdExecutor>(
            events, components.mouseSource.get(), components.keySource.get());
    }
    if (decoder != nullptr) {
        decoder->registerExecutor(*components.executor);
    }
}

} // namespace nov
