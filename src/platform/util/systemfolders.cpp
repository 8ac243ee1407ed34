/*
 * Looks up per-user system information on POSIX: the application-data folder, the login name from
 * the password database, and the local calendar fields of a timestamp. Paths and names are
 * returned in the system code page through toAcp.
 */
#include "platform/util/systemfolders.h"

#include "platform/text/codepage.h"
#include "platform/resources/paths.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kelp::util {

namespace {

std::string toAcp(const std::string& utf8) {
    std::string acp = utf8ToAcp(utf8);
    // An empty conversion result is taken as failure, and the UTF-8 bytes are returned unchanged.
    return acp.empty() ? utf8 : acp;
}

bool passwordEntry(passwd& pw, std::vector<char>& buffer) {
    // getpwuid_r stores the entry's strings in this buffer, so the pointers in pw are valid only
    // while the buffer lives.
    buffer.resize(16384);
    passwd* result = nullptr;
    return ::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 &&
           result != nullptr;
}

} // namespace

std::string getAppDataDirectory() {
    std::string dir;
    // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls back to the home
    // directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        dir = data;
    } else {
        std::string home;
        // An empty HOME is treated like an unset one, and the password database is asked instead.
        if (const char* env = std::getenv("HOME"); env && *env) {
            home = env;
        } else {
            passwd pw;
            std::vector<char> buffer;
            if (passwordEntry(pw, buffer) && pw.pw_dir) {
                home = pw.pw_dir;
            }
        }
        if (home.empty()) {
            return {};
        }
        dir = home + "/.local/share";
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (!std::filesystem::is_directory(dir, ec)) {
            return {};
        }
        // Access is set to owner-only just for a directory made here; an existing directory keeps
        // its permissions.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    return removeTrailingSeparator(toAcp(dir));
}

std::string getLogonUserName() {
    passwd pw;
    std::vector<char> buffer;
    if (!passwordEntry(pw, buffer) || pw.pw_name == nullptr) {
        return {};
    }
    return toAcp(pw.pw_name);
}

LocalDateTime toLocalDateTime(std::int64_t time) {
    LocalDateTime result;
    std::tm tm{};
    auto t = static_cast<std::time_t>(time);
    // A time that changes on the round trip through time_t does not fit. It returns the zeroed
    // result with weekday -1.
    if (static_cast<std::int64_t>(t) != time || ::localtime_r(&t, &tm) == nullptr) {
        return result;
    }
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 gives year 2024,
    // month 1.
    result.year = tm.tm_year + 1900;
    result.month = tm.tm_mon + 1;
    result.day = tm.tm_mday;
    result.hour = tm.tm_hour;
    result.minute = tm.tm_min;
    result.second = tm.tm_sec;
    result.weekday = tm.tm_wday;
    return result;
}

} // namespace kelp::util
