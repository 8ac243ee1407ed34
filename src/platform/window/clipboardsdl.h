#pragma once

#include "platform/window/clipboard.h"

namespace kelp::core {

// The clipboard through SDL. It needs SDL's video subsystem; without it every operation fails.
// SDL reports an empty clipboard as holding no text.
class ClipboardSdl : public Clipboard {
public:
    bool setText(const std::string& utf8) override;
    std::optional<std::string> text() override;
};

} // namespace kelp::core
