#pragma once

#include "platform/frame/timertask.h"
#include "screen/inputevents.h"
#include "ui/widgets/uicomponent.h"

#include <memory>
#include <string>
#include <vector>

namespace kelp::rux {

class EditBoxView;
class Shape;

// A single-line text entry ("EditBox"): one character code per character of the system code
// page (a double-byte character is lead x 256 + trail, a UTF-8 character under code page 65001
// its tagged code point, as the text area reads them), a caret blinking 500 ms on and 500 ms off,
// moved by the mouse and the editing keys, the text scrolled horizontally to keep the caret in
// view, and the input method told where the caret is. Drawn with the EditBoxView of its style
// ("view"). It leaves Enter and Esc to the window.
class EditBox : public UIComponent,
                public kelp::core::TimerTask,
                public kelp::imagecompo::KeyListener,
                public kelp::imagecompo::RoutedMouseEventListener,
                public kelp::imagecompo::FocusListener {
public:
    static constexpr int32_t kDefaultMaxLength = 0x3FFFFFFF;
    static constexpr uint32_t kBlinkMs = 500;

    EditBox(kelp::imagecompo::InputableComponent* parent, std::string id, std::string className);
    ~EditBox() override;

    void setView(std::shared_ptr<EditBoxView> view);
    const std::shared_ptr<EditBoxView>& view() const { return view_; }

    // Decodes the bytes into codes (a lone lead byte at the end, or a byte that starts no
    // well-formed UTF-8 sequence, stays a code of its own); the caret goes to 0.
    void setText(const std::string& bytes);
    std::string getText() const;
    const std::vector<int32_t>& codes() const { return codes_; }
    // Cuts the text to n codes (whole characters) and stores the maximum; a caret beyond the
    // text comes back to its end.
    void setMaxLength(int32_t n);
    int32_t maxLength() const { return maxLength_; }
    void setCaretPosition(int32_t index);
    int32_t caretPosition() const { return caret_; }
    void moveCaretToEnd();
    void setEnabled(bool on);
    bool isEnabled() override { return enabled_; }
    int32_t scrollX() const { return scrollX_; }
    const Rect& caretRect() const { return caretRect_; }
    bool caretShown() const { return caretShown_; }
    // The bounds less the current state shape's insets; empty without a view or shape.
    Rect contentRect();
    // The caret index for a point of the box, or -1 when the point is beside the line.
    int32_t hitIndex(int32_t x, int32_t y);

    void paintSelf(kelp::screen2d::Canvas& canvas) override;
    bool acceptsMouseAt(int32_t x, int32_t y) override;
    bool handleKeyStroke(const kelp::imagecompo::KeyEvent& event) override;
    Size getPreferredSize() override;
    Insets getInsets() override;

    void run() override;
    void keyDown(const kelp::imagecompo::KeyEvent& event) override;
    void keyChar(const kelp::imagecompo::KeyEvent& event) override;
    void onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void onMouseMove(kelp::imagecompo::RoutedMouseEventArgs& args) override;
    void focusGained(const kelp::imagecompo::FocusEvent& event) override;
    void focusLost(const kelp::imagecompo::FocusEvent& event) override;

private:
    std::shared_ptr<Shape> stateShape() const;
    uint32_t stateColor() const;
    int32_t caretWidth() const;
    int32_t caretHeight() const;
    // The x of the pen before the code of the index, in the box's coordinates.
    int32_t penX(int32_t index);
    int32_t advance(int32_t code);
    void keepCaretInText();
    void updateCaretRect();
    void startCaretBlink();
    void stopCaretBlink();
    void caretFromEvent(const kelp::imagecompo::RoutedMouseEventArgs& args);

    std::shared_ptr<EditBoxView> view_;
    bool enabled_ = true;
    std::vector<int32_t> codes_;
    int32_t caret_ = 0;
    int32_t maxLength_ = kDefaultMaxLength;
    bool caretShown_ = false;
    int32_t scrollX_ = 0;
    int32_t scrollY_ = 0;
    Rect caretRect_{0, 0, 0, 0};
};

} // namespace kelp::rux
