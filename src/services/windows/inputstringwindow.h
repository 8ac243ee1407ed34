#pragma once

#include "enginecore/codecmdexecutor.h"
#include "platform/frame/eventmessage.h"
#include "scenario/vm/object.h"
#include "screen/inputevents.h"
#include "screen/ref.h"
#include "ui/widgets/frame.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::rux {
class EditBox;
class Panel;
class PushButton;
class TextLabel;
} // namespace kelp::rux

namespace nov {

class VariableManager;

// The window of command 336: a "nov-inputs" Frame with the prompt above an edit box and an OK
// button. The OK button, Enter and Escape close it; every key stroke reaching it is claimed.
class InputStringWindowRux : public kelp::rux::Frame,
                             public kelp::core::ActionListener,
                             public kelp::imagecompo::KeyListener {
public:
    InputStringWindowRux(kelp::imagecompo::InputableComponent* parent, std::string prompt,
                         int32_t number2, uint32_t maxLength);
    ~InputStringWindowRux() override;

    // Sizes and centres the window, shows it, captures the mouse (not exclusively) and puts the
    // focus into the edit box with the caret at the end of its text.
    void show(bool takeFocus) override;
    // Releases the capture, then closes the frame.
    void close() override;

    // The edit box's text in the system code page (empty without an edit box).
    std::string getText() const;
    const std::string& prompt() const { return prompt_; }
    int32_t number2() const { return number2_; }
    uint32_t maxLength() const { return maxLength_; }
    kelp::rux::EditBox* editBox() const { return edit_.get(); }
    kelp::rux::PushButton* okButton() const { return ok_.get(); }
    kelp::rux::TextLabel* promptLabel() const { return label_.get(); }

    void onAction(const kelp::core::ActionEvent& event) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent&) override { return true; }

private:
    void buildContents();

    std::string prompt_;
    int32_t number2_;
    uint32_t maxLength_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> label_;
    kelp::imagecompo::Ref<kelp::rux::Panel> body_;
    kelp::imagecompo::Ref<kelp::rux::PushButton> ok_;
    kelp::imagecompo::Ref<kelp::rux::EditBox> edit_;
};

// Command 336: asks the user for a text in an InputStringWindowRux and stores it in a scenario
// variable when the window closes (OK, Enter and Escape all accept what was typed). Tags: 0 the
// prompt, 1 the variable, 2 a number kept with the saved state, 3 the maximum length in
// characters (20 and 20 by default); other tags are evaluated and ignored. Without a variable
// the command ends at once. Skipping and pausing leave the window open; an open input is saved
// with the game and reopened, empty, after a load.
class InputStringCmdExecutorRux : public CodeCmdExecutor, public kelp::core::MemFunEventListener {
public:
    static constexpr int32_t kCommandId = 336;
    static constexpr uint32_t kMaxSavedPromptBytes = 1048576;

    // parent (the screen area) and variables are kept, not owned.
    InputStringCmdExecutorRux(kelp::imagecompo::InputableComponent* parent,
                              VariableManager& variables);
    ~InputStringCmdExecutorRux() override;

    int32_t commandId(int32_t index) override { return index == 0 ? kCommandId : 0; }
    void execute(int32_t id, CodeReader& reader, Decoder& decoder) override;
    void pauseCommand() override {}
    void resumeCommand() override {}
    void skipCommand() override {}
    void abortCommand() override { finish(); }
    // kelp::io::IOException when no input is in progress.
    void saveCommandState(kelp::io::OutputStream& out) override;
    // kelp::io::IOFormatException for a short or inconsistent record.
    void restartCommand(kelp::io::InputStream& in, int32_t id, CodeReader& reader, Decoder& decoder,
                        bool paused) override;

    bool inProgress() const { return inProgress_; }
    InputStringWindowRux* window() const { return window_.get(); }

private:
    void openWindow(const drovm::ElementRef& reference, const std::string& prompt, int32_t number2,
                    uint32_t maxLength, Decoder& decoder);
    void onWindowClosed(const kelp::rux::FrameEvent& event);
    void finish();

    VariableManager& variables_;
    kelp::imagecompo::InputableComponent* parent_;
    bool inProgress_ = false;
    kelp::imagecompo::Ref<InputStringWindowRux> window_;
    drovm::ElementRef result_;
    Decoder* decoder_ = nullptr;
};

} // namespace nov
