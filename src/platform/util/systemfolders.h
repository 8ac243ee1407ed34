#pragma once

#include <cstdint>
#include <string>

namespace kelp::util {

// The per-user application-data folder: $XDG_DATA_HOME, else ~/.local/share (made when
// missing), in the system code page and without a trailing separator; empty on failure.
std::string getAppDataDirectory();

// The login name of the user running the process; empty on failure.
std::string getLogonUserName();

struct LocalDateTime {
    std::int32_t year = 0;
    std::int32_t month = 0; // 1-12
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t weekday = -1; // 0 = Sunday .. 6
};

// The local calendar fields of a time in seconds since 1970; every field 0 and the weekday -1
// when the time cannot be converted.
LocalDateTime toLocalDateTime(std::int64_t time);

} // namespace kelp::util
