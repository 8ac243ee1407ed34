/*
 * Runs the selection commands. 113 appends a choice's text to the selected text-area layer and
 * records its item range, action and label. 112 waits for the player to pick one of the recorded
 * choices, and 114 and 115 fill the selection's mark settings through the shared mark readers.
 * During a selection the executor listens to mouse events on each layer holding choices and to
 * keys on the screen area. It highlights the choice under the pointer or reached with direction
 * keys; a pick evaluates the choice's action, moves the reader by the jump mode and calls
 * endSelection, which detaches the listeners, clears the choices and finishes the blocking
 * command. Text, colour, marks and choices are saved as layer ids and code pointers so a load can
 * rebuild the choices before a saved selection restarts.
 */
#include "text/textarea/selectcmdexecutor.h"

#include "enginecore/execspeed.h"
#include "layers/layermanager.h"
#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/codepointer.h"
#include "scenario/streamwriters.h"
#include "screen/inputablecomponent.h"
#include "text/textarea/clickcmdexecutor.h"
#include "text/textarea/textareacmdexecutor.h"
#include "text/textarea/textarealayer.h"
#include "text/textarea/textwaitmark.h"

#include <algorithm>
#include <limits>

namespace nov {

using kelp::imagecompo::RoutedList;
using textarealayer::TextAreaLayer;

const CodeCmdEntry<SelectCmdExecutor> SelectCmdExecutor::kCommandTable[] = {
    {112, false, &SelectCmdExecutor::cmdStart},
    {113, false, &SelectCmdExecutor::cmdAddChoice},
    {114, false, &SelectCmdExecutor::cmdMarkFrames},
    {115, false, &SelectCmdExecutor::cmdMarkPosition},
    {0, false, nullptr},
};

SelectCmdExecutor::SelectCmdExecutor(std::shared_ptr<TextAreaLayerSelector> selector,
                                     std::shared_ptr<LayerManager> layers,
                                     kelp::imagecompo::InputableComponent* screenArea,
                                     std::shared_ptr<ExecSpeed> execSpeed,
                                     std::shared_ptr<TextWaitMarkManager> marks,
                                     const QelReader* scenario, KeyCommandMaps* keyMaps)
    : selector_(std::move(selector)), layers_(std::move(layers)), screenArea_(screenArea),
      execSpeed_(std::move(execSpeed)), marks_(std::move(marks)), scenario_(scenario),
      keyMaps_(keyMaps) {
    // Starts from the same empty state that reset gives.
    reset();
}

SelectCmdExecutor::~SelectCmdExecutor() {
    // Detaches from the screen area and from every layer that still holds choices, whether or not
    // a selection is running.
    if (screenArea_ != nullptr) {
        screenArea_->removeKeyListener(this);
    }
    for (const auto& layer : choiceLayers_) {
        detachLayerListeners(*layer);
    }
}

void SelectCmdExecutor::attachLayerListeners(TextAreaLayer& layer) {
    // Attach and detach walk the same four lists, so endSelection leaves no layer holding this
    // executor.
    for (RoutedList list : {RoutedList::MouseEnter, RoutedList::MouseLeave, RoutedList::MouseMove,
                            RoutedList::LeftButtonDown}) {
        layer.addRoutedListener(list, this);
    }
}

void SelectCmdExecutor::detachLayerListeners(TextAreaLayer& layer) {
    for (RoutedList list : {RoutedList::MouseEnter, RoutedList::MouseLeave, RoutedList::MouseMove,
                            RoutedList::LeftButtonDown}) {
        layer.removeRoutedListener(list, this);
    }
}

void SelectCmdExecutor::cmdStart() {
    CodeReader& code = reader();
    bool pushReturn = false;
    bool call = false;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 1) {
            pushReturn = code.evaluateBool();
        } else if (tag == 2) {
            call = code.evaluateBool();
        } else {
            code.evaluateVoid();
        }
    }
    // With no recorded choices there is nothing to pick: the command finishes with no wait and no
    // reader-wait note.
    if (choices_.empty()) {
        finishBlockingCommand();
        return;
    }
    decoder().noteReaderWait();
    // Call takes precedence over pushReturn: both true give kCall, and neither gives kJump.
    beginSelection(call ? kCall : pushReturn ? kPushReturn : kJump);
}

void SelectCmdExecutor::cmdAddChoice() {
    CodeReader& code = reader();
    bool enabled = true;
    std::string text;
    std::int32_t label = -1;
    std::int32_t action = -1;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            enabled = code.evaluateBool();
            break;
        case 1:
            text = code.readNativeString();
            break;
        case 2:
            label = code.evaluateInt();
            break;
        case 3: {
            // Recorded now, evaluated when the choice is picked.
            action = code.position();
            const std::vector<std::uint8_t>& bytes = code.code();
            const auto at = static_cast<std::size_t>(action);
            if (action < 0 || at + 2 > bytes.size()) {
                code.setPosition(static_cast<std::int32_t>(bytes.size()));
            } else {
                code.setPosition(action + 2 + (bytes[at] | (bytes[at + 1] << 8)));
            }
            break;
        }
        case 4: {
            // Values above 0xFFFFFF turn colouring off; a negative int becomes a large unsigned
            // value here and does too. The switch and colour stay set for later choices until
            // another tag 4 changes them.
            const auto value = static_cast<std::uint32_t>(code.evaluateInt());
            colourOn_ = value <= 0xFFFFFFu;
            if (colourOn_) {
                colour_ = static_cast<std::int32_t>(value);
            }
            break;
        }
        default:
            code.evaluateVoid();
            break;
        }
    }
    // An empty or missing text keeps the previous choice's text, since text_ persists between
    // commands.
    if (!text.empty()) {
        text_ = text;
    }
    std::shared_ptr<TextAreaLayer> layer = selector_ ? selector_->getSelectedLayer() : nullptr;
    // A choice needs a label or an action, must be enabled, needs some text and a selected layer.
    // Otherwise nothing is appended and the command just finishes.
    if ((label == -1 && action == -1) || !enabled || text_.empty() || !layer) {
        finishBlockingCommand();
        return;
    }
    const textarealayer::CharAtr previous = layer->textAttributes();
    if (colourOn_) {
        textarealayer::CharAtr coloured = previous;
        // The 24-bit colour gets an opaque alpha, e.g. 0x336699 becomes 0xFF336699. The previous
        // attributes are restored afterwards, so later text keeps them.
        coloured.colour = 0xFF000000u | static_cast<std::uint32_t>(colour_);
        layer->setTextAttributes(coloured);
    }
    // The item counts before and after the append bound the items the choice's text occupies; that
    // range is the area later hit-tested and highlighted.
    const std::int32_t before = layer->itemCount();
    layer->appendText(text_);
    const std::int32_t after = layer->itemCount();
    if (layer->autoUpdate()) {
        layer->update();
        layer->revealAll();
    }
    if (colourOn_) {
        layer->setTextAttributes(previous);
    }
    addChoice(before, after, layer, action, label);
    finishBlockingCommand();
}

void SelectCmdExecutor::cmdMarkFrames() {
    readMarkFrames(reader(), params_);
    finishBlockingCommand();
}

void SelectCmdExecutor::cmdMarkPosition() {
    readMarkPosition(reader(), params_);
    finishBlockingCommand();
}

void SelectCmdExecutor::addChoice(std::int32_t before, std::int32_t after,
                                  const std::shared_ptr<TextAreaLayer>& layer,
                                  std::int32_t action, std::int32_t label) {
    choices_.push_back({layer, layer->createRange(before, after), action, label});
    // A layer holding several choices is listed once, so it gets one set of listeners.
    if (std::find(choiceLayers_.begin(), choiceLayers_.end(), layer) == choiceLayers_.end()) {
        choiceLayers_.push_back(layer);
    }
}

void SelectCmdExecutor::beginSelection(std::int32_t mode) {
    // Fast forward is stopped before the selection waits for a pick.
    if (execSpeed_ && execSpeed_->isFastForwarding()) {
        execSpeed_->stop();
    }
    if (screenArea_ != nullptr) {
        screenArea_->addKeyListener(this);
    }
    for (const auto& layer : choiceLayers_) {
        attachLayerListeners(*layer);
    }
    jumpMode_ = mode;
    // No choice is highlighted until the pointer or a direction key selects one.
    current_ = -1;
    state_ = kSelecting;
    if (marks_) {
        marks_->showMarks(params_);
    }
}

void SelectCmdExecutor::endSelection() {
    // When idle it does nothing, so a later abort or reset cannot finish the command a second
    // time.
    if (state_ == kIdle) {
        return;
    }
    if (marks_) {
        marks_->hideMarks();
    }
    if (screenArea_ != nullptr) {
        screenArea_->removeKeyListener(this);
    }
    for (const auto& layer : choiceLayers_) {
        detachLayerListeners(*layer);
    }
    choices_.clear();
    choiceLayers_.clear();
    state_ = kIdle;
    current_ = -1;
    finishBlockingCommand();
}

std::int32_t SelectCmdExecutor::hitTestChoice(const kelp::imagecompo::RoutedMouseEventArgs& args) const {
    if (state_ != kSelecting || args.current == nullptr) {
        return -1;
    }
    // Only events whose current component is one of the choice layers count, and the point is
    // converted from the source's coordinates into that layer's. A failed conversion means no hit.
    // The first choice in recorded order whose range contains the point wins.
    auto it = std::find_if(choiceLayers_.begin(), choiceLayers_.end(), [&](const auto& layer) {
        return static_cast<kelp::imagecompo::InputableComponent*>(layer.get()) == args.current;
    });
    if (it == choiceLayers_.end()) {
        return -1;
    }
    std::int32_t x = args.event.x;
    std::int32_t y = args.event.y;
    if (args.event.source != nullptr &&
        !kelp::imagecompo::Component::offsetBetween(args.event.source, args.current, x, y)) {
        return -1;
    }
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        if (choices_[i].layer == *it && (*it)->rangeContainsPoint(*choices_[i].range, x, y)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void SelectCmdExecutor::setCurrentChoice(std::int32_t index) {
    // The old highlight is always cleared. The new one is drawn only if its range still belongs to
    // the choice's layer; an index of -1 just clears.
    if (current_ >= 0 && static_cast<std::size_t>(current_) < choices_.size()) {
        const Choice& old = choices_[static_cast<std::size_t>(current_)];
        old.layer->unhighlightRange(old.range);
        old.layer->update();
    }
    current_ = index;
    if (index >= 0 && static_cast<std::size_t>(index) < choices_.size()) {
        const Choice& c = choices_[static_cast<std::size_t>(index)];
        if (c.range->owner == c.layer.get()) {
            c.layer->highlightRange(c.range);
            c.layer->update();
        }
    }
}

void SelectCmdExecutor::decideChoice(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= choices_.size()) {
        return;
    }
    const Choice choice = choices_[static_cast<std::size_t>(index)];
    CodeReader* code = currentReader();
    if (code != nullptr) {
        if (choice.action != -1) {
            // The action runs first, then the label moves the reader. kJump goes straight to the
            // label. kCall pushes the current position as the return point and then jumps.
            // Push-return only pushes the label and leaves the reader where it is.
            code->evaluateVoid(choice.action, nullptr);
        }
        if (choice.label != -1) {
            if (jumpMode_ == kJump) {
                code->setPosition(choice.label);
            } else if (jumpMode_ == kCall) {
                code->pushReturnPosition(code->position());
                code->setPosition(choice.label);
            } else {
                code->pushReturnPosition(choice.label);
            }
        }
    }
    endSelection();
}

void SelectCmdExecutor::pauseCommand() {
    // All input handlers check for kSelecting, so a paused selection ignores mouse and keys until
    // resumeCommand.
    if (state_ == kSelecting) {
        state_ = kPaused;
    }
}

void SelectCmdExecutor::resumeCommand() {
    if (state_ == kPaused) {
        state_ = kSelecting;
    }
}

void SelectCmdExecutor::abortCommand() {
    if (state_ != kIdle) {
        endSelection();
    }
}

void SelectCmdExecutor::saveCommandState(kelp::io::OutputStream& out) {
    // Saving the command state outside a selection throws; only the jump mode is written, since
    // the choices travel in the context record.
    if (state_ == kIdle) {
        throw kelp::io::IOException();
    }
    writeI32(out, jumpMode_);
}

void SelectCmdExecutor::restartCommand(kelp::io::InputStream& in, std::int32_t /*id*/,
                                       CodeReader& reader, Decoder& decoder, bool paused) {
    // Restart needs the choices that load rebuilt and no running selection. A mode outside kJump
    // to kPushReturn throws before anything is attached.
    if (state_ != kIdle || choices_.empty()) {
        throw kelp::io::IOException();
    }
    const auto mode = static_cast<std::int32_t>(kelp::io::readU32(in));
    if (mode < kJump || mode > kPushReturn) {
        throw kelp::io::IOException();
    }
    hold(&reader, &decoder);
    // A choice that a load or rewind brings back asks the reader as much as one the code
    // reached.
    decoder.noteReaderWait();
    beginSelection(mode);
    if (paused) {
        pauseCommand();
    }
}

void SelectCmdExecutor::onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& /*args*/) {
    // Leaving a choice layer clears the highlight.
    if (state_ == kSelecting) {
        setCurrentChoice(-1);
    }
}

void SelectCmdExecutor::onMouseMove(kelp::imagecompo::RoutedMouseEventArgs& args) {
    if (state_ == kSelecting) {
        setCurrentChoice(hitTestChoice(args));
        args.handled = true;
    }
}

void SelectCmdExecutor::onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    if (state_ == kSelecting) {
        // A click on the layer that hits no choice is still handled; decideChoice(-1) does
        // nothing, so the selection goes on with no highlight.
        const std::int32_t index = hitTestChoice(args);
        args.handled = true;
        setCurrentChoice(index);
        decideChoice(index);
    }
}

void SelectCmdExecutor::keyDown(const kelp::imagecompo::KeyEvent& event) {
    if (state_ != kSelecting || choices_.empty()) {
        return;
    }
    const auto count = static_cast<std::int32_t>(choices_.size());
    if (keyEventMatchesCommand(keyMaps_, event, "Basic.DirLeft") ||
        keyEventMatchesCommand(keyMaps_, event, "Basic.DirUp")) {
        // The movement wraps. With 3 choices, Up with nothing or the first highlighted goes to 2;
        // Down from 2, or with nothing highlighted, goes to 0. Enter with nothing highlighted does
        // nothing.
        setCurrentChoice(current_ <= 0 ? count - 1 : current_ - 1);
    } else if (keyEventMatchesCommand(keyMaps_, event, "Basic.DirRight") ||
               keyEventMatchesCommand(keyMaps_, event, "Basic.DirDown")) {
        setCurrentChoice(current_ < 0 || current_ >= count - 1 ? 0 : current_ + 1);
    } else if (keyEventMatchesCommand(keyMaps_, event, "Basic.Enter")) {
        decideChoice(current_);
    }
}

bool SelectCmdExecutor::handleKeyStroke(const kelp::imagecompo::KeyEvent& /*event*/) {
    // Unlike the click wait, every stroke is claimed while selecting.
    return state_ == kSelecting;
}

bool SelectCmdExecutor::reset() {
    // A running selection is ended first, which finishes its command, before the fields are
    // cleared.
    endSelection();
    choices_.clear();
    choiceLayers_.clear();
    text_.clear();
    colourOn_ = false;
    colour_ = 0;
    params_ = TextWaitMarkParams();
    return true;
}

void SelectCmdExecutor::save(kelp::io::OutputStream& out) {
    if (scenario_ == nullptr) {
        throw kelp::io::IOException();
    }
    writeSizedString(out, text_);
    writeU8(out, colourOn_ ? 1 : 0);
    writeI32(out, colour_);
    params_.save(out, *scenario_);
    writeI32(out, static_cast<std::int32_t>(choices_.size()));
    for (const Choice& c : choices_) {
        std::optional<std::int32_t> id =
            layers_ ? layers_->findLayerIdByLayer(c.layer.get()) : std::nullopt;
        // A layer the manager cannot find is written as the smallest int32.
        writeI32(out, id.value_or(std::numeric_limits<std::int32_t>::min()));
        writeI32(out, c.range->first);
        writeI32(out, c.range->end);
        writeCodePointer(out, *scenario_, c.action);
        writeCodePointer(out, *scenario_, c.label);
    }
}

bool SelectCmdExecutor::load(kelp::io::InputStream& in) {
    if (scenario_ == nullptr) {
        throw kelp::io::IOFormatException();
    }
    // Everything is read into locals first, so a stream that throws partway leaves the executor's
    // fields unchanged.
    std::string text = kelp::io::readSizedString(in, kMaxTextBytes);
    const bool colourOn = kelp::io::readU8(in) != 0;
    const auto colour = static_cast<std::int32_t>(kelp::io::readU32(in));
    TextWaitMarkParams params = TextWaitMarkParams::load(in, *scenario_);
    const auto count = static_cast<std::int32_t>(kelp::io::readU32(in));
    if (count < 0) {
        throw kelp::io::IOFormatException();
    }
    struct Saved {
        std::int32_t id, first, end, action, label;
    };
    std::vector<Saved> saved;
    for (std::int32_t i = 0; i < count; ++i) {
        Saved s{};
        s.id = static_cast<std::int32_t>(kelp::io::readU32(in));
        s.first = static_cast<std::int32_t>(kelp::io::readU32(in));
        s.end = static_cast<std::int32_t>(kelp::io::readU32(in));
        s.action = readCodePointer(in, *scenario_);
        s.label = readCodePointer(in, *scenario_);
        saved.push_back(s);
    }
    text_ = std::move(text);
    colourOn_ = colourOn;
    colour_ = colour;
    params_ = std::move(params);
    for (const Saved& s : saved) {
        auto layer = std::dynamic_pointer_cast<TextAreaLayer>(
            layers_ ? layers_->findLayer(s.id) : nullptr);
        // A choice whose saved id no longer finds a text-area layer is dropped.
        if (layer) {
            addChoice(s.first, s.end, layer, s.action, s.label);
        }
    }
    return true;
}

} // namespace nov
