/*
 * Runs the text-input command. The executor reads the command's arguments, opens an
 * InputStringWindowRux holding the prompt, an edit box and an OK button, and has the decoder wait
 * until the window's frame-closed event arrives. That event writes the typed text into the
 * referenced variable and ends the command through finish, which also drops the window. While
 * input is open, the saved state holds the variable, the prompt and both numbers, so
 * restartCommand can reopen the same window after a load.
 */
#include "services/windows/inputstringwindow.h"

#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "platform/text/messagecatalog.h"
#include "scenario/streamwriters.h"
#include "scenario/variablemanager.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/editbox.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/textlabel.h"
#include "ui/widgets/uicomponent.h"

#include <algorithm>
#include <limits>

namespace nov {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;

InputStringWindowRux::InputStringWindowRux(InputableComponent* parent, std::string prompt,
                                           int32_t number2, uint32_t maxLength)
    : Frame(parent, "", "nov-inputs"), prompt_(std::move(prompt)), number2_(number2),
      maxLength_(maxLength) {
    addKeyListener(this);
    buildContents();
}

InputStringWindowRux::~InputStringWindowRux() {
    edit_.reset();
    ok_.reset();
    body_.reset();
    label_.reset();
}

void InputStringWindowRux::buildContents() {
    label_ = makeComponent<kelp::rux::TextLabel>(this, "prompt", "nov-inputs-prompt");
    label_->setVisible(true);
    label_->setText(prompt_);
    body_ = makeComponent<kelp::rux::Panel>(this, "body", "nov-inputs-body");
    body_->setVisible(true);
    body_->setKeyEnabled(true);
    edit_ = makeComponent<kelp::rux::EditBox>(body_.get(), "edit-box", "nov-inputs-edit");
    edit_->setVisible(true);
    // The box counts in int32; a larger maximum is as good as none.
    edit_->setMaxLength(
        int32_t(std::min<uint32_t>(maxLength_, kelp::rux::EditBox::kDefaultMaxLength)));
    edit_->addKeyListener(this);
    ok_ = makeComponent<kelp::rux::PushButton>(body_.get(), "ok-button", "nov-inputs-ok");
    ok_->setVisible(true);
    ok_->setText(kelp::MessageCatalog::translate("OK"));
    ok_->setActionCommand(1, 0, 0);
    ok_->addActionListener(this);
}

void InputStringWindowRux::show(bool takeFocus) {
    updateSize();
    centerInParent();
    Frame::show(takeFocus);
    // Capture is taken after Frame::show and released in close before Frame::close.
    captureMouse(this, false);
    requestFocus();
    // Focus goes down the chain window, body, edit box, so the edit box ends up holding it.
    body_->requestFocus();
    edit_->requestFocus();
    const int32_t end = int32_t(edit_->codes().size());
    // Moves the caret only forward to the end, e.g. to 5 for a five-code text.
    if (edit_->caretPosition() < end) {
        edit_->setCaretPosition(end);
    }
}

void InputStringWindowRux::close() {
    releaseMouseCapture(this);
    Frame::close();
}

std::string InputStringWindowRux::getText() const {
    return edit_ ? edit_->getText() : std::string();
}

// The OK button is the only action source added; closing fires the frame event that stores the
// text.
void InputStringWindowRux::onAction(const kelp::core::ActionEvent&) {
    if (isOpen()) {
        close();
    }
}

void InputStringWindowRux::keyDown(const kelp::imagecompo::KeyEvent& event) {
    if (isOpen() && (kelp::rux::isKeyCommand("Basic.Enter", event) ||
                     kelp::rux::isKeyCommand("Basic.Escape", event))) {
        close();
    }
}

InputStringCmdExecutorRux::InputStringCmdExecutorRux(InputableComponent* parent,
                                                     VariableManager& variables)
    : variables_(variables), parent_(parent) {}

InputStringCmdExecutorRux::~InputStringCmdExecutorRux() {
    if (window_) {
        window_->close();
    }
}

void InputStringCmdExecutorRux::execute(int32_t id, CodeReader& reader, Decoder& decoder) {
    // Other ids are still read past so the reader stays in step before the command ends.
    if (id != kCommandId) {
        reader.skipArguments();
        decoder.endCommand(true);
        return;
    }
    std::string prompt;
    drovm::ElementRef reference;
    int32_t number2 = 20;
    uint32_t maxLength = 20;
    for (uint8_t tag = reader.readTag(); tag != CodeReader::kEndOfArguments;
         tag = reader.readTag()) {
        switch (tag) {
        case 0:
            prompt = reader.readNativeString();
            break;
        case 1:
            reference = readReferenceArgument(reader);
            break;
        case 2:
            number2 = reader.evaluateInt();
            break;
        case 3:
            // A negative value wraps to a large unsigned one, e.g. -1 to 4294967295, which
            // buildContents clamps to the edit box's default maximum.
            maxLength = uint32_t(reader.evaluateInt());
            break;
        default:
            reader.evaluateVoid();
            break;
        }
    }
    if (reference.empty()) {
        decoder.endCommand(true);
        return;
    }
    // The decoder is told to wait before the window opens; finish later ends the command.
    decoder.noteReaderWait();
    openWindow(reference, prompt, number2, maxLength, decoder);
}

void InputStringCmdExecutorRux::openWindow(const drovm::ElementRef& reference,
                                           const std::string& prompt, int32_t number2,
                                           uint32_t maxLength, Decoder& decoder) {
    if (window_) {
        window_->close();
    }
    window_ = makeComponent<InputStringWindowRux>(parent_, prompt, number2, maxLength);
    window_->show(true);
    // The listener is added after show; the decoder and variable are kept for onWindowClosed and
    // finish.
    window_->addFrameListener({this, &InputStringCmdExecutorRux::onWindowClosed});
    decoder_ = &decoder;
    result_ = reference;
    inProgress_ = true;
}

void InputStringCmdExecutorRux::onWindowClosed(const kelp::rux::FrameEvent& event) {
    // Ignores closes from an earlier window or after finish.
    if (!inProgress_ || !window_ || event.frame != window_.get()) {
        return;
    }
    result_.setString(window_->getText(), variables_.stringContext());
    finish();
}

void InputStringCmdExecutorRux::finish() {
    inProgress_ = false;
    // State is cleared before endCommand runs, so a call back into the executor from there finds
    // no input in progress.
    Decoder* decoder = decoder_;
    decoder_ = nullptr;
    if (decoder != nullptr) {
        decoder->endCommand(true);
    }
    if (window_) {
        window_->close();
        window_.reset();
    }
    result_ = drovm::ElementRef();
}

void InputStringCmdExecutorRux::saveCommandState(kelp::io::OutputStream& out) {
    // Without an open input there is nothing to save, so the save fails with IOException.
    if (!inProgress_ || !window_) {
        throw kelp::io::IOException();
    }
    // Record: tracked variable reference, prompt byte count as u32, prompt bytes, number2 as u32,
    // maxLength as u32.
    variables_.writeTrackedReference(result_, out);
    const std::string& prompt = window_->prompt();
    writeU32(out, uint32_t(prompt.size()));
    out.write(prompt.data(), uint32_t(prompt.size()));
    writeU32(out, uint32_t(window_->number2()));
    writeU32(out, window_->maxLength());
}

void InputStringCmdExecutorRux::restartCommand(kelp::io::InputStream& in, int32_t /*id*/,
                                               CodeReader& /*reader*/, Decoder& decoder,
                                               bool /*paused*/) {
    drovm::ElementRef reference = variables_.readTrackedReference(in);
    // Reads the fields in the order saveCommandState wrote them, with the prompt capped at
    // kMaxSavedPromptBytes; the typed text is not in the record, so the box reopens empty.
    std::string prompt = kelp::io::readSizedString(in, kMaxSavedPromptBytes);
    const int32_t number2 = int32_t(kelp::io::readU32(in));
    const uint32_t maxLength = kelp::io::readU32(in);
    // Typed text that a load or rewind asks for again asks the reader as the first time did.
    decoder.noteReaderWait();
    openWindow(reference, prompt, number2, maxLength, decoder);
}

} // namespace nov
