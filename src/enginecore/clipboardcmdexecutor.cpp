/*
 * Composes clipboard text from a command's tagged items and reads the clipboard back into scenario
 * variables. Copy walks the items in order, formats each with the width last set, and drops any
 * item that would push the text past the clipboard limit. It then hands the text to the clipboard,
 * if there is one. Paste writes the read text into the text variable and the outcome into an
 * optional flag variable.
 */
#include "enginecore/clipboardcmdexecutor.h"

#include "platform/window/clipboard.h"
#include "scenario/variablemanager.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace nov {

const CodeCmdEntry<ClipboardCmdExecutor> ClipboardCmdExecutor::kCommandTable[] = {
    {136, false, &ClipboardCmdExecutor::cmdCopy},
    {137, false, &ClipboardCmdExecutor::cmdPaste},
    {0, false, nullptr},
};

ClipboardCmdExecutor::ClipboardCmdExecutor(std::shared_ptr<VariableManager> variables,
                                           std::shared_ptr<kelp::core::Clipboard> clipboard)
    : variables_(std::move(variables)), clipboard_(std::move(clipboard)) {}

std::string ClipboardCmdExecutor::formatInteger(std::int32_t value, std::int32_t width) {
    const bool negative = value < 0;
    // The magnitude is taken in unsigned arithmetic, so -2147483648 yields 2147483648 without
    // signed overflow.
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::string digits = std::to_string(magnitude);
    const std::size_t used = digits.size() + (negative ? 1 : 0);
    std::size_t wanted = static_cast<std::size_t>(std::clamp(width, 0, kMaxWidth));
    // The width is held to 0..100, then to 65 characters, and the sign counts toward it: -42 at
    // width 5 gives "-0042".
    wanted = std::min(wanted, kMaxNumberLength);
    std::string out = negative ? "-" : "";
    if (wanted > used) {
        out.append(wanted - used, '0');
    }
    return out + digits;
}

std::string ClipboardCmdExecutor::formatReal(double value, std::int32_t width) {
    char buffer[160];
    // For 3.5 at width 6 this gives "0003.5". Output that fails, or would not fit the 160-byte
    // buffer, yields an empty string.
    const int n = std::snprintf(buffer, sizeof buffer, "%0*g",
                                static_cast<int>(std::clamp(width, 0, kMaxWidth)), value);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

void ClipboardCmdExecutor::cmdCopy() {
    CodeReader& code = reader();
    std::string text;
    bool output = true;
    std::int32_t width = 0;
    // Items that would take the text beyond what the clipboard takes are left out.
    auto append = [&text](const std::string& piece) {
        // The check is made per item, so a long item is dropped while later, shorter ones can
        // still fit.
        if (text.size() + piece.size() <= kelp::core::kMaxClipboardTextBytes) {
            text += piece;
        }
    };
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            output = code.evaluateBool();
            break;
        case 1:
            // The width holds for every following item until the next tag 1.
            width = std::clamp(code.evaluateInt(), 0, kMaxWidth);
            break;
        case 2: {
            std::int32_t value = code.evaluateInt();
            if (output) {
                append(formatInteger(value, width));
            }
            break;
        }
        case 3: {
            std::string piece = code.readNativeString();
            if (output) {
                if (piece.size() < static_cast<std::size_t>(width)) {
                    piece.append(static_cast<std::size_t>(width) - piece.size(), ' ');
                }
                append(piece);
            }
            break;
        }
        case 4: {
            double value = code.evaluateReal();
            if (output) {
                append(formatReal(value, width));
            }
            break;
        }
        default:
            code.evaluateVoid();
            break;
        }
    }
    // The clipboard is given the text even when it is empty.
    if (clipboard_) {
        kelp::core::copyTextToClipboard(*clipboard_, text);
    }
}

void ClipboardCmdExecutor::cmdPaste() {
    CodeReader& code = reader();
    std::optional<drovm::ElementRef> textVariable;
    std::optional<drovm::ElementRef> flagVariable;
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            textVariable.emplace(code.readReference());
        } else if (tag == 1) {
            flagVariable.emplace(code.readReference());
        } else {
            code.evaluateVoid();
        }
    }
    if (!textVariable) {
        return;
    }
    std::string text;
    // Without a clipboard the read is not tried and the flag is false. The text variable is
    // written either way.
    const bool ok = clipboard_ && kelp::core::getClipboardText(*clipboard_, text);
    textVariable->setString(text, variables_->stringContext());
    if (flagVariable) {
        flagVariable->setBool(ok);
    }
}

} // namespace nov
