#pragma once

#include <string>

namespace vek {

// Failure of the archive library. The message is Japanese text in code page 932 (see
// vekmessages.h); it is meant for a log, not for the user.
class IOException {
public:
    explicit IOException(std::string message) : message_(std::move(message)) {}
    virtual ~IOException() = default;
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

} // namespace vek
