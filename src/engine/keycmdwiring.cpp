/*
 * Carries the screen's input to the key-command sender and prepares the key-command maps.
 * KeyCmdInputListener owns a key listener and a mouse listener that turn toolkit events into the
 * sender's event types. Each event's component is wrapped in a FocusProbe, so the sender can ask
 * about focus without the toolkit's types. wireKeyCommands resets the process-wide default map, so
 * it must run before loadStoredKeyBindings, which starts from that map. It also creates the
 * listener that attach is later called on. saveStoredKeyBindings writes whatever map is current at
 * that moment.
 */
#include "engine/keycmdwiring.h"

#include "engine/appsettingsbase.h"
#include "engine/componentholder.h"
#include "enginecore/usercmd.h"
#include "scenario/qeloption.h"
#include "scenario/qelreader.h"
#include "ui/widgets/frame.h"
#include "ui/widgets/keybindingstore.h"
#include "ui/widgets/keycommands.h"

namespace nov {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;

namespace {

// The focus question of the sender, asked of a component of the tree.
class FocusProbe : public KeyCmdComponent {
public:
    // Keeps the component without owning it; each probe is a local of the forwarding method and
    // goes out of scope when the sender returns.
    explicit FocusProbe(InputableComponent* component) : component_(component) {}
    bool hasKeyboardFocus() const override {
        return component_ != nullptr && component_->hasFocus();
    }

private:
    InputableComponent* component_;
};

// An event without a component carries no probe, so the sender sees a null component rather than a
// probe that answers false; the modifiers are cast to the sender's 32-bit form.
KeyCmdKeyEvent toSenderEvent(const kelp::imagecompo::KeyEvent& event, KeyCmdComponent* probe) {
    return KeyCmdKeyEvent{event.component != nullptr ? probe : nullptr, event.kind, event.code,
                          event.repeat, std::uint32_t(event.modifiers)};
}

} // namespace

// Each callback builds a fresh probe for the event's component and passes the translated event on;
// handleKeyStroke returns the sender's answer to the toolkit.
class KeyCmdInputListener::Keys : public kelp::imagecompo::KeyListener {
public:
    explicit Keys(KeyCmdSender& sender) : sender_(sender) {}
    void keyDown(const kelp::imagecompo::KeyEvent& event) override {
        FocusProbe probe(event.component);
        sender_.onKeyDown(toSenderEvent(event, &probe));
    }
    void keyUp(const kelp::imagecompo::KeyEvent& event) override {
        FocusProbe probe(event.component);
        sender_.onKeyUp(toSenderEvent(event, &probe));
    }
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override {
        FocusProbe probe(event.component);
        return sender_.handleKeyStroke(toSenderEvent(event, &probe));
    }

private:
    KeyCmdSender& sender_;
};

// Listens on the preview (tunnelling) lists, so it sees each button or wheel event before the
// components under the pointer do; each callback passes forward the sender method for that button
// and direction.
class KeyCmdInputListener::Mouse : public kelp::imagecompo::RoutedMouseEventListener {
public:
    explicit Mouse(KeyCmdSender& sender) : sender_(sender) {}
    void onPreviewMouseLeftButtonDown(RoutedMouseEventArgs& a) override {
        forward(a, &KeyCmdSender::onLeftButtonDown);
    }
    void onPreviewMouseLeftButtonUp(RoutedMouseEventArgs& a) override {
        forward(a, &KeyCmdSender::onLeftButtonUp);
    }
    void onPreviewMouseRightButtonDown(RoutedMouseEventArgs& a) override {
        forward(a, &KeyCmdSender::onRightButtonDown);
    }
    void onPreviewMouseRightButtonUp(RoutedMouseEventArgs& a) override {
        forward(a, &KeyCmdSender::onRightButtonUp);
    }
    void onPreviewMouseMiddleButtonDown(RoutedMouseEventArgs& a) override {
        forward(a, &KeyCmdSender::onMiddleButtonDown);
    }
    void onPreviewMouseMiddleButtonUp(RoutedMouseEventArgs& a) override {
        forward(a, &KeyCmdSender::onMiddleButtonUp);
    }
    void onPreviewMouseWheel(RoutedMouseEventArgs& a) override {
        forward(a, &KeyCmdSender::onMouseWheel);
    }

private:
    void forward(RoutedMouseEventArgs& args, void (KeyCmdSender::*handler)(KeyCmdMouseEvent&)) {
        // A button pressed on an in-game window (a menu, a message box, the configuration
        // window...) belongs to the window: it runs no command bound to that button.
        for (const kelp::imagecompo::Component* c = args.event.source; c != nullptr;
             c = c->parent()) {
            if (const auto* frame = dynamic_cast<const kelp::rux::Frame*>(c);
                frame != nullptr && frame->isOpen()) {
                return;
            }
        }
        // The probe answers for the component the event came from, not for the component the
        // listener is registered on.
        FocusProbe probe(args.event.source);
        KeyCmdMouseEvent e{&probe, std::uint32_t(args.event.modifiers), args.event.wheelDelta,
                           false};
        (sender_.*handler)(e);
        // The routed event is marked handled only when the sender handled it; a false result never
        // clears a flag set earlier.
        if (e.handled) {
            args.handled = true;
        }
    }
    KeyCmdSender& sender_;
};

// Both listeners are made once and live as long as this object, so detach removes the same
// pointers that attach added.
KeyCmdInputListener::KeyCmdInputListener(KeyCmdSender& sender)
    : sender_(sender), keys_(std::make_unique<Keys>(sender)),
      mouse_(std::make_unique<Mouse>(sender)) {}

KeyCmdInputListener::~KeyCmdInputListener() {
    // Removes the listener pointers from the component before keys_ and mouse_ are destroyed with
    // this object.
    detach();
}

namespace {

// The seven preview lists the mouse listener joins; attach and detach walk the same array, so
// registration and removal stay paired.
constexpr RoutedList kMouseLists[] = {
    RoutedList::PreviewLeftButtonDown,   RoutedList::PreviewLeftButtonUp,
    RoutedList::PreviewRightButtonDown,  RoutedList::PreviewRightButtonUp,
    RoutedList::PreviewMiddleButtonDown, RoutedList::PreviewMiddleButtonUp,
    RoutedList::PreviewMouseWheel,
};

} // namespace

void KeyCmdInputListener::attach(InputableComponent* component) {
    // Detaching first keeps the listeners on at most one component, also when the same component
    // is attached twice; a null component leaves the listener detached.
    detach();
    if (component == nullptr) {
        return;
    }
    for (RoutedList list : kMouseLists) {
        component->addRoutedListener(list, mouse_.get());
    }
    component->addKeyListener(keys_.get());
    // detach reads the component back through this handle and removes the listeners only when the
    // handle yields one.
    component_ = kelp::imagecompo::ComponentHandle<InputableComponent>(component);
}

void KeyCmdInputListener::detach() {
    if (InputableComponent* c = component_.get()) {
        for (RoutedList list : kMouseLists) {
            c->removeRoutedListener(list, mouse_.get());
        }
        c->removeKeyListener(keys_.get());
    }
    // The handle is cleared in every case, so a second detach does nothing.
    component_.reset();
}

void wireKeyCommands(ComponentHolder& holder) {
    // A table that already exists, such as one made by wireUserCmdLayers, is kept.
    if (!holder.userCommands) {
        holder.userCommands = std::make_shared<UserCmdManager>();
    }
    // The "Basic." bindings are in the default map before anything reads the current map. The
    // maps are process-wide: a game started again in the same process begins from the defaults,
    // not from the bindings the one before it added.
    kelp::rux::defaultKeyCommandMap() = kelp::rux::KeyCommandMap();
    kelp::rux::addDefaultKeyBindings(kelp::rux::defaultKeyCommandMap());
    // The sender is handed references to the table and to these maps; the holder declares both
    // before the sender, so they are destroyed after it.
    holder.keyCommandMaps = std::make_shared<kelp::rux::RuxKeyCommandMaps>();
    holder.keyCmdSender =
        std::make_shared<KeyCmdSender>(*holder.userCommands, *holder.keyCommandMaps);
    // The listener keeps the sender by reference and is declared after it in the holder, so it is
    // destroyed first.
    holder.keyCmdInput = std::make_shared<KeyCmdInputListener>(*holder.keyCmdSender);
    holder.keyCmdSender->registerScenarioKeyCommands();
    // Each item of the InitialKeyMap tuple that is a non-empty string becomes one binding; other
    // kinds of item and empty strings are skipped, and a missing option adds nothing.
    const QelOptionTuplePtr initial =
        QelReader::getOptionTuple(holder.reader.get(), "InitialKeyMap");
    if (initial) {
        for (const QelOptionPtr& item : initial->items()) {
            auto text = std::dynamic_pointer_cast<QelOptionString>(item);
            if (text && !text->text().empty()) {
                holder.keyCmdSender->addInitialKeyBinding(text->text());
            }
        }
    }
}

void loadStoredKeyBindings(ComponentHolder& holder) {
    // The store is read for this scenario under the key-bindings category; loading starts from the
    // default map that wireKeyCommands has reset.
    AppSettingsReader store(holder.reader.get(), kKeyBindingsCategory);
    const kelp::rux::KeyCommandMap saved =
        kelp::rux::loadKeyBindings(store, kelp::rux::defaultKeyCommandMap());
    // Without stored bindings the game's default map is its current map, whatever an earlier
    // game in this process left as current.
    kelp::rux::setCurrentKeyCommandMap(saved.empty() ? kelp::rux::defaultKeyCommandMap() : saved);
}

bool saveStoredKeyBindings(kelp::util::AppSettings& store) {
    // The current map is written as it is, including when it is only the default map.
    return kelp::rux::saveKeyBindings(store, kelp::rux::currentKeyCommandMap());
}

} // namespace nov
