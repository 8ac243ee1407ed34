#pragma once

#include "enginecore/codecmdexecutor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::core {
class Clipboard;
}

namespace nov {

class VariableManager;

// The clipboard commands; both end at once, and clipboard failures never stop the scenario.
//   136  composes a text from its items in order and places it on the clipboard: tag 0 bool
//        output switch (while off, items are evaluated and discarded), tag 1 width (0 to
//        100) for the following items, tag 2 integer (zero-padded to the width), tag 3 text
//        (blank-padded to the width, never cut), tag 4 real (printf "%0*g" with the width);
//   137  reads the clipboard's text: tag 0 the text variable, tag 1 the success flag variable;
//        without a text variable the clipboard is not read.
class ClipboardCmdExecutor : public NoBlockCodeCmdExecutorImpl<ClipboardCmdExecutor> {
public:
    static const CodeCmdEntry<ClipboardCmdExecutor> kCommandTable[];
    static constexpr std::int32_t kMaxWidth = 100;
    // The longest decimal text of one integer item.
    static constexpr std::size_t kMaxNumberLength = 65;

    ClipboardCmdExecutor(std::shared_ptr<VariableManager> variables,
                         std::shared_ptr<kelp::core::Clipboard> clipboard);

    // The text of an integer item of the given width (0 to 100).
    static std::string formatInteger(std::int32_t value, std::int32_t width);
    // The text of a real item; empty when it cannot be formatted.
    static std::string formatReal(double value, std::int32_t width);

private:
    void cmdCopy();
    void cmdPaste();

    std::shared_ptr<VariableManager> variables_;
    std::shared_ptr<kelp::core::Clipboard> clipboard_;
};

} // namespace nov
