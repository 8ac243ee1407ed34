#pragma once

#include <exception>
#include <string>
#include <utility>

namespace drovm {

// The error of the virtual machine: an English text that callers log or translate.
class VMException : public std::exception {
public:
    VMException() = default;
    explicit VMException(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

} // namespace drovm
