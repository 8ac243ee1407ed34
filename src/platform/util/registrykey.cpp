#include "platform/util/registrykey.h"

#include "platform/text/codepage.h"
#include "platform/util/pathcomponent.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelp::util {

namespace {

constexpr char kValuesFile[] = "values";
constexpr std::string_view kHeader = "quaven-settings 1";
// A values file larger than this is not a settings file; it reads as empty.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;
// The longest text a read accepts, its terminating zero included.
constexpr std::size_t kMaxTextBytes = 4096;

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
std::function<bool()>& commitHook() {
    static std::function<bool()> hook;
    return hook;
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd pw;
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir) {
        return result->pw_dir;
    }
    return {};
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void appendEscaped(std::string& out, std::string_view text, bool escapeSpace) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%' || (escapeSpace && c == ' ')) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return false;
        }
        int hi = hexDigit(text[i + 1]);
        int lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& out, std::string& stamp) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    if (ok) {
        stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec);
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        out.resize(done);
    }
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void setSettingsCommitHookForTesting(std::function<bool()> hook) {
    std::lock_guard lock(hookMutex());
    commitHook() = std::move(hook);
}

RegistryKey::RegistryKey(std::string manufacturer, std::string application)
    : manufacturer_(std::move(manufacturer)), application_(std::move(application)) {}

RegistryKey::RegistryKey(const char* manufacturer, const char* application)
    : RegistryKey(std::string(manufacturer ? manufacturer : ""),
                  std::string(application ? application : "")) {}

RegistryKey::~RegistryKey() {
    close();
}

std::string RegistryKey::userRoot() {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        base = config;
    } else {
        std::string home = homeDirectory();
        if (home.empty()) {
            return {};
        }
        base = home + "/.config";
    }
    return base + "/quaven";
}

std::vector<std::string> RegistryKey::systemRoots() {
    std::string dirs = "/etc/xdg";
    if (const char* env = std::getenv("XDG_CONFIG_DIRS"); env && *env) {
        dirs = env;
    }
    std::vector<std::string> roots;
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(pos, end - pos);
        if (!dir.empty() && dir[0] == '/') {
            roots.push_back(dir + "/quaven");
        }
        pos = end + 1;
    }
    return roots;
}

std::string RegistryKey::folderName(std::string_view level) {
    std::string escaped = escapePathComponent(level);
    std::string utf8 = acpToUtf8(escaped);
    if (!utf8.empty() || escaped.empty()) {
        return utf8;
    }
    // Not text of the system code page: keep its bytes readable as hex.
    std::string out;
    appendEscaped(out, escaped, false);
    std::string hexed;
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            hexed += '%';
            hexed += hex[c >> 4];
            hexed += hex[c & 15];
        } else {
            hexed += ch;
        }
    }
    return hexed;
}

std::string RegistryKey::keyPath(const std::string& root, std::string_view category) const {
    std::string path = root + "/" + folderName(manufacturer_) + "/" + folderName(application_);
    // Category levels are separated by "\" (never the second byte of a double-byte character).
    std::size_t start = 0;
    for (std::size_t i = 0; i <= category.size(); ++i) {
        if (i < category.size() && isDbcsLeadByte(static_cast<unsigned char>(category[i])) &&
            i + 1 < category.size()) {
            ++i;
            continue;
        }
        if (i == category.size() || category[i] == '\\') {
            if (i > start) {
                path += "/" + folderName(category.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return path;
}

bool RegistryKey::openAt(std::string_view category, RegistryRoot root, bool make) {
    if (open_ || manufacturer_.empty() || application_.empty()) {
        return open_;
    }
    if (root == RegistryRoot::CurrentUser) {
        std::string base = userRoot();
        if (base.empty()) {
            return false;
        }
        std::string path = keyPath(base, category);
        if (make) {
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
        }
        if (!isDirectory(path)) {
            return false;
        }
        folder_ = path;
        writable_ = true;
    } else {
        if (make) {
            return false;
        }
        for (const auto& base : systemRoots()) {
            std::string path = keyPath(base, category);
            if (isDirectory(path)) {
                folder_ = path;
                break;
            }
        }
        if (folder_.empty()) {
            return false;
        }
        writable_ = false;
    }
    open_ = true;
    cache_.clear();
    cacheStamp_.clear();
    return true;
}

bool RegistryKey::open(std::string_view category, RegistryRoot root) {
    return openAt(category, root, false);
}

bool RegistryKey::create(std::string_view category, RegistryRoot root) {
    return openAt(category, root, true);
}

void RegistryKey::close() {
    open_ = false;
    writable_ = false;
    folder_.clear();
    cache_.clear();
    cacheStamp_.clear();
}

const RegistryKey::Values& RegistryKey::values() const {
    std::string content;
    std::string stamp;
    if (!open_ || !readWholeFile(folder_ + "/" + kValuesFile, content, stamp)) {
        cache_.clear();
        cacheStamp_.clear();
        return cache_;
    }
    if (stamp == cacheStamp_) {
        return cache_;
    }
    cache_.clear();
    cacheStamp_ = stamp;
    // Line by line; a line that cannot be parsed is skipped, a file without the header line
    // is not a settings file and reads as empty.
    std::size_t pos = 0;
    bool first = true;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string_view line(content.data() + pos, end - pos);
        pos = end + 1;
        if (first) {
            first = false;
            if (line != kHeader) {
                return cache_;
            }
            continue;
        }
        std::size_t typeEnd = line.find(' ');
        if (typeEnd == std::string_view::npos) {
            continue;
        }
        std::size_t nameEnd = line.find(' ', typeEnd + 1);
        if (nameEnd == std::string_view::npos) {
            continue;
        }
        std::string_view type = line.substr(0, typeEnd);
        std::string name;
        if (!unescape(line.substr(typeEnd + 1, nameEnd - typeEnd - 1), name)) {
            continue;
        }
        std::string_view data = line.substr(nameEnd + 1);
        Value value;
        if (type == "dword") {
            auto [ptr, ec] = std::from_chars(data.data(), data.data() + data.size(), value.number);
            if (ec != std::errc() || ptr != data.data() + data.size() || data.empty()) {
                continue;
            }
        } else if (type == "sz") {
            value.isText = true;
            if (!unescape(data, value.text)) {
                continue;
            }
        } else {
            continue;
        }
        cache_[name] = std::move(value);
    }
    return cache_;
}

const RegistryKey::Value* RegistryKey::find(std::string_view name) const {
    const auto& all = values();
    auto it = all.find(name);
    return it == all.end() ? nullptr : &it->second;
}

bool RegistryKey::hasValue(std::string_view name) const {
    return open_ && find(name) != nullptr;
}

bool RegistryKey::readBool(std::string_view name) {
    const Value* v = open_ ? find(name) : nullptr;
    if (!v || v->isText) {
        error_ = true;
        return false;
    }
    return v->number != 0;
}

std::int32_t RegistryKey::readInt(std::string_view name, std::int32_t defaultValue) {
    const Value* v = open_ ? find(name) : nullptr;
    if (!v || v->isText) {
        error_ = true;
        return defaultValue;
    }
    return static_cast<std::int32_t>(v->number);
}

std::string RegistryKey::readString(std::string_view name, std::string_view defaultValue) {
    const Value* v = open_ ? find(name) : nullptr;
    if (!v || !v->isText || v->text.size() + 1 > kMaxTextBytes) {
        error_ = true;
        return std::string(defaultValue);
    }
    return v->text.substr(0, v->text.find('\0'));
}

void RegistryKey::writeBool(std::string_view name, bool value) {
    Value v;
    v.number = value ? 1 : 0;
    write(name, std::move(v));
}

void RegistryKey::writeInt(std::string_view name, std::int32_t value) {
    Value v;
    v.number = static_cast<std::uint32_t>(value);
    write(name, std::move(v));
}

void RegistryKey::writeString(std::string_view name, std::string_view value) {
    Value v;
    v.isText = true;
    v.text.assign(value);
    write(name, std::move(v));
}

void RegistryKey::write(std::string_view name, Value value) {
    if (!open_ || !writable_) {
        error_ = true;
        return;
    }
    // Start from what is on disk now, so that another holder of the key loses nothing.
    Values updated = values();
    updated[std::string(name)] = std::move(value);

    std::string text(kHeader);
    text += '\n';
    for (const auto& [key, v] : updated) {
        text += v.isText ? "sz " : "dword ";
        appendEscaped(text, key, true);
        text += ' ';
        if (v.isText) {
            appendEscaped(text, v.text, false);
        } else {
            text += std::to_string(v.number);
        }
        text += '\n';
    }

    std::string target = folder_ + "/" + kValuesFile;
    std::string temp = folder_ + "/.values.XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = true;
        return;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        std::function<bool()> hook;
        {
            std::lock_guard lock(hookMutex());
            hook = commitHook();
        }
        if (hook && !hook()) {
            error_ = true;
            return;
        }
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        error_ = true;
        return;
    }
    int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    cacheStamp_.clear();
}

} // namespace kelp::util
