#pragma once

#include "scenario/codereader.h"

#include <cstdint>
#include <optional>

namespace nov {

// The arguments of commands that take an id (tag 0) and one flag (tag 1), such as the waits
// for a sound or a movie and the removal of a camera; other tags are evaluated and dropped.
struct IdFlagArguments {
    std::optional<std::int32_t> id;
    bool flag = false;
};

IdFlagArguments readIdFlagArguments(CodeReader& code, bool flagDefault);

} // namespace nov
