#pragma once

#include "platform/text/log.h"
#include "platform/text/logsink.h"

#include <mutex>
#include <string>
#include <vector>

namespace quaven::test {

// Collects what the logger's "MessageBox" and "DebugString" outputs receive while it lives, so a
// test can check its messages and no message box ever blocks a run. The output table is reset
// to its start state on entry and on exit.
class LogCapture {
public:
    LogCapture() {
        kelp::core::resetLogOutputsForTesting();
        previousBox_ = kelp::core::setMessageBoxSink([this](const std::string& text) {
            std::lock_guard guard(lock_);
            boxes_.push_back(text);
        });
        previousDebug_ = kelp::core::setDebugStringSink([this](const std::string& line) {
            std::lock_guard guard(lock_);
            debugLines_.push_back(line);
        });
    }
    ~LogCapture() {
        kelp::core::setMessageBoxSink(std::move(previousBox_));
        kelp::core::setDebugStringSink(std::move(previousDebug_));
        kelp::core::resetLogOutputsForTesting();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Texts shown as message boxes (no time stamp).
    std::vector<std::string> boxes() const {
        std::lock_guard guard(lock_);
        return boxes_;
    }
    // Whole debug lines: stamp, blank, text, line feed.
    std::vector<std::string> debugLines() const {
        std::lock_guard guard(lock_);
        return debugLines_;
    }
    // Whether some debug line contains the text.
    bool debugContains(const std::string& text) const {
        std::lock_guard guard(lock_);
        for (const auto& line : debugLines_) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> boxes_;
    std::vector<std::string> debugLines_;
    kelp::core::MessageBoxSink previousBox_;
    kelp::core::DebugStringSink previousDebug_;
};

} // namespace quaven::test
