#include "platform/text/log.h"

#include "platform/text/codepage.h"
#include "platform/text/logsink.h"
#include "platform/window/messagebox.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kelp::core {

namespace {

constexpr std::size_t kFormatBufferSize = 2048;

// Text at the operating-system boundary: the system code page becomes UTF-8; text the converter
// refuses (a double-byte character cut at the end of the buffer, for instance) goes out as it is.
std::string toDisplayText(const std::string& text) {
    std::string utf8 = kelp::acpToUtf8(text);
    if (utf8.empty() && !text.empty()) {
        return text;
    }
    return utf8;
}

void writeToStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Shows the text in a box; where no box can be shown (see messageBoxesPossible), or the box was
// closed by a request to end the program, standard error gets it, unless it reached standard
// error already (alsoOnStandardError).
void showReportBox(const std::string& text, bool alsoOnStandardError) {
    const std::string display = toDisplayText(text);
    if (showSimpleMessageBox(0, "Report", display.c_str(), nullptr) == 0) {
        return;
    }
    if (!alsoOnStandardError) {
        writeToStandardError("Report: " + display + "\n");
    }
}

class Output {
public:
    virtual ~Output() = default;
    virtual void write(int level, const std::string& stamp, const char* text) = 0;
    // Whether write waits for the user (a box stays until it is closed).
    virtual bool waitsForUser() const { return false; }
};

struct LogState;
LogState& state();

class OutputToMessageBox : public Output {
public:
    void write(int level, const std::string& stamp, const char* text) override;
    bool waitsForUser() const override { return true; }
};

class OutputToDebugString : public Output {
public:
    void write(int level, const std::string& stamp, const char* text) override;
};

class OutputToFile : public Output {
public:
    explicit OutputToFile(int fd) : fd_(fd) {}
    ~OutputToFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OutputToFile(const OutputToFile&) = delete;
    OutputToFile& operator=(const OutputToFile&) = delete;

    void write(int /*level*/, const std::string& stamp, const char* text) override {
        if (fd_ < 0) {
            return;
        }
        std::string line;
        line.reserve(stamp.size() + std::strlen(text) + 3);
        line += stamp;
        line += ' ';
        line += text;
        line += "\r\n";
        // One write per line: with O_APPEND concurrent writers never interleave inside a line.
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return; // write errors are ignored
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::fdatasync(fd_);
    }

private:
    int fd_;
};

struct Entry {
    std::string name;
    std::shared_ptr<Output> output;
    int threshold;
};

struct LogState {
    std::mutex lock;
    bool created = false;
    std::vector<Entry> table;
    MessageBoxSink boxSink;
    DebugStringSink debugSink;
};

// Never destroyed: code running in static destructors may still log.
LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

// Called with the lock held.
void createTableIfNeeded(LogState& s) {
    if (s.created) {
        return;
    }
    s.created = true;
    s.table.push_back({"MessageBox", std::make_shared<OutputToMessageBox>(), 2});
    s.table.push_back({"DebugString", std::make_shared<OutputToDebugString>(), 3});
}

Entry* findEntry(LogState& s, const std::string& name) {
    for (Entry& e : s.table) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

void OutputToMessageBox::write(int level, const std::string& /*stamp*/, const char* text) {
    MessageBoxSink sink;
    bool debugStringOnStandardError = false;
    {
        LogState& s = state();
        std::lock_guard guard(s.lock);
        sink = s.boxSink;
        const Entry* debug = findEntry(s, "DebugString");
        debugStringOnStandardError = !s.debugSink && debug != nullptr && level <= debug->threshold;
    }
    if (sink) {
        sink(text);
    } else {
        showReportBox(text, debugStringOnStandardError);
    }
}

void OutputToDebugString::write(int /*level*/, const std::string& stamp, const char* text) {
    DebugStringSink sink;
    {
        std::lock_guard guard(state().lock);
        sink = state().debugSink;
    }
    std::string line = stamp + " " + text + "\n";
    if (sink) {
        sink(line);
    } else {
        writeToStandardError(toDisplayText(line));
    }
}

} // namespace

std::string formatLogTimeStamp(long long unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) {
        return {};
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d-%02d-%02d %02d:%02d:%02d",
                  ((local.tm_year + 1900) % 100 + 100) % 100, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

void log(int level, const char* format, ...) {
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
    }
    const std::string stamp = formatLogTimeStamp(static_cast<long long>(std::time(nullptr)));

    // The outputs are called outside the lock: a message box blocks until it is dismissed.
    // Those that do not wait come first, in table order: a box may never be closed (nobody
    // watches the screen, or the program is killed), and the line must be in standard error and
    // the user log by then, not after it.
    std::vector<std::shared_ptr<Output>> targets;
    {
        LogState& s = state();
        std::lock_guard guard(s.lock);
        createTableIfNeeded(s);
        for (const Entry& e : s.table) {
            if (level <= e.threshold) {
                targets.push_back(e.output);
            }
        }
    }
    std::stable_partition(targets.begin(), targets.end(),
                          [](const auto& output) { return !output->waitsForUser(); });
    for (const auto& output : targets) {
        output->write(level, stamp, buffer);
    }
}

bool setLogLevel(const std::string& name, int level) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    createTableIfNeeded(s);
    Entry* e = findEntry(s, name);
    if (e == nullptr) {
        return false;
    }
    e->threshold = level;
    return true;
}

MessageBoxSink setMessageBoxSink(MessageBoxSink sink) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    return std::exchange(s.boxSink, std::move(sink));
}

DebugStringSink setDebugStringSink(DebugStringSink sink) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    return std::exchange(s.debugSink, std::move(sink));
}

void resetLogOutputsForTesting() {
    std::vector<Entry> old;
    {
        LogState& s = state();
        std::lock_guard guard(s.lock);
        old.swap(s.table);
        s.created = false;
        createTableIfNeeded(s);
    }
}

} // namespace kelp::core

namespace kelp {

bool openUserLog(const std::string& path) {
    using namespace kelp::core;
    {
        LogState& s = state();
        std::lock_guard guard(s.lock);
        createTableIfNeeded(s);
        if (findEntry(s, "UserLog") != nullptr) {
            return false; // the first user log stays
        }
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        kelp::core::log(3, "The user log \"%s\" is unavailable: %s", path.c_str(),
                        std::strerror(error));
        return false;
    }
    auto output = std::make_shared<OutputToFile>(fd);
    LogState& s = state();
    std::lock_guard guard(s.lock);
    if (findEntry(s, "UserLog") != nullptr) {
        return false;
    }
    s.table.push_back({"UserLog", std::move(output), 3});
    return true;
}

} // namespace kelp
