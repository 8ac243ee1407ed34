#pragma once

#include "enginecore/codecmdexecutor.h"
#include "scenario/contextholder.h"
#include "screen/inputevents.h"
#include "text/textarea/textwaitmarkparams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelp::imagecompo {
class InputableComponent;
}

namespace nov {

class ExecSpeed;
class KeyCommandMaps;
class LayerManager;
class QelReader;
class TextAreaLayerSelector;
class TextWaitMarkManager;
namespace textarealayer {
class TextAreaLayer;
struct InlineRange;
} // namespace textarealayer

// Choices in the message text: 113 appends a choice's text to the selected text area, 112
// waits until the player picks one with the mouse or the keys, then runs its action and goes
// to its label; 114 and 115 set the selection's own click-wait marks.
//
// Record: remembered text (u32 length and bytes), colour flag byte, colour i32, the mark
// parameters "TWMS", choice count i32 and per choice the layer id (i32, INT32_MIN when the layer
// is gone), the range's two bounds, and the action and label as saved code positions.
class SelectCmdExecutor : public CodeCmdExecutorImpl<SelectCmdExecutor>,
                          public kelp::imagecompo::RoutedMouseEventListener,
                          public kelp::imagecompo::KeyListener,
                          public ContextHolder {
public:
    static const CodeCmdEntry<SelectCmdExecutor> kCommandTable[];
    static constexpr std::uint32_t kMaxTextBytes = 1048576;
    enum State : std::int32_t { kIdle = 0, kSelecting = 1, kPaused = 2 };
    enum JumpMode : std::int32_t { kJump = 0, kCall = 1, kPushReturn = 2 };

    struct Choice {
        std::shared_ptr<textarealayer::TextAreaLayer> layer;
        std::shared_ptr<textarealayer::InlineRange> range;
        std::int32_t action = -1;
        std::int32_t label = -1;
    };

    SelectCmdExecutor(std::shared_ptr<TextAreaLayerSelector> selector,
                      std::shared_ptr<LayerManager> layers,
                      kelp::imagecompo::InputableComponent* screenArea,
                      std::shared_ptr<ExecSpeed> execSpeed,
                      std::shared_ptr<TextWaitMarkManager> marks, const QelReader* scenario,
                      KeyCommandMaps* keyMaps);
    ~SelectCmdExecutor() override;

    // CodeCmdExecutor
    void pauseCommand() override;
    void resumeCommand() override;
    void skipCommand() override {}
    void abortCommand() override;
    void saveCommandState(kelp::io::OutputStream& out) override;
    void restartCommand(kelp::io::InputStream& in, std::int32_t id, CodeReader& reader,
                        Decoder& decoder, bool paused) override;

    // Input
    void onMouseLeave(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseMove(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;

    // ContextHolder
    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

    std::int32_t state() const { return state_; }
    std::int32_t jumpMode() const { return jumpMode_; }
    std::int32_t currentChoice() const { return current_; }
    const std::vector<Choice>& choices() const { return choices_; }
    const std::string& rememberedText() const { return text_; }
    bool colourEnabled() const { return colourOn_; }
    const TextWaitMarkParams& markParams() const { return params_; }

    void setCurrentChoice(std::int32_t index);
    void decideChoice(std::int32_t index);

private:
    void cmdStart();
    void cmdAddChoice();
    void cmdMarkFrames();
    void cmdMarkPosition();
    void addChoice(std::int32_t before, std::int32_t after,
                   const std::shared_ptr<textarealayer::TextAreaLayer>& layer, std::int32_t action,
                   std::int32_t label);
    void beginSelection(std::int32_t mode);
    void endSelection();
    std::int32_t hitTestChoice(const kelp::imagecompo::RoutedMouseEventArgs& args) const;
    void attachLayerListeners(textarealayer::TextAreaLayer& layer);
    void detachLayerListeners(textarealayer::TextAreaLayer& layer);

    std::shared_ptr<TextAreaLayerSelector> selector_;
    std::shared_ptr<LayerManager> layers_;
    kelp::imagecompo::InputableComponent* screenArea_;
    std::shared_ptr<ExecSpeed> execSpeed_;
    std::shared_ptr<TextWaitMarkManager> marks_;
    const QelReader* scenario_;
    KeyCommandMaps* keyMaps_;
    std::int32_t state_ = kIdle;
    std::int32_t jumpMode_ = kJump;
    std::int32_t current_ = -1;
    std::vector<Choice> choices_;
    std::vector<std::shared_ptr<textarealayer::TextAreaLayer>> choiceLayers_;
    std::string text_;
    bool colourOn_ = false;
    std::int32_t colour_ = 0;
    TextWaitMarkParams params_;
};

} // namespace nov
