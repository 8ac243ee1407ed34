/*
 * Counts the processors a process may use on Linux: the affinity mask from sched_getaffinity,
 * capped by the tightest cgroup CPU quota. The quota path reads /proc/self/cgroup for the
 * process's group paths. It matches them with cgroup mounts in /proc/self/mountinfo to get the
 * folders of that group and its parents. It then reads the limit files in each folder and keeps
 * the smallest positive grant. The parsing steps take plain text and a root prefix, so they can
 * run on prepared input.
 */
#include "platform/frame/usableprocessors.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <thread>

namespace kelp::core {

namespace processors {

namespace {

constexpr std::string_view kSpaces = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    // Only the characters in kSpaces count as space; text made of nothing else gives an empty
    // view.
    const size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

// A whole decimal number (an optional minus sign, then digits); false for anything else.
bool readNumber(std::string_view text, int64_t& out) {
    text = trimmed(text);
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    // Requiring ptr at the end rejects trailing text such as 100x, and words such as max fail
    // outright, so both read as no number.
    return error == std::errc() && ptr == end && !text.empty();
}

// quota / period rounded up, at least 1; 0 where either is not positive.
int fromQuotaAndPeriod(int64_t quota, int64_t period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    // Rounded up: a quota of 150000 over a period of 100000 gives 2, and 50000 over 100000 gives
    // 1; the result is then clamped to between 1 and 1048576.
    const int64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
    return int(std::clamp<int64_t>(whole, 1, 1 << 20));
}

// The fields of a line split at runs of spaces.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size()) {
        // Only spaces separate fields; a tab stays inside one.
        const size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(line.find(' ', start), line.size());
        out.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

template <typename Each>
void forEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        each(text.substr(0, end));
        // The min lets the last line end without a newline.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

bool listHas(std::string_view list, std::string_view item) {
    // Items compare whole: cpu,cpuacct has cpu but cpuset does not; the loop also checks the item
    // after the last comma.
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        if (list.substr(at, end - at) == item) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

// mountinfo writes spaces, tabs, newlines and backslashes in paths as octal escapes.
std::string unescaped(std::string_view path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        // The first digit is at most 3 so the value fits a byte: \040 becomes a space (4 × 8) and
        // \134 a backslash.
        if (path[i] == '\\' && i + 3 < path.size() && path[i + 1] >= '0' && path[i + 1] <= '3' &&
            path[i + 2] >= '0' && path[i + 2] <= '7' && path[i + 3] >= '0' && path[i + 3] <= '7') {
            out.push_back(
                char((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

// The folder of the group at groupPath in a hierarchy mounted at mountPoint, whose root is
// mountRoot, and every parent up to the mount point.
void addFolders(std::vector<LimitFolder>& out, std::string_view groupPath,
                std::string_view mountRoot, const std::string& mountPoint, bool v2) {
    std::string_view inside = groupPath;
    if (mountRoot != "/") {
        // The group must be the mount root or lie under it: with a root of /a, the group /ab is
        // rejected while /a/b keeps /b.
        if (inside.substr(0, mountRoot.size()) != mountRoot ||
            (inside.size() > mountRoot.size() && inside[mountRoot.size()] != '/')) {
            return; // the group lies outside what this mount shows
        }
        inside.remove_prefix(mountRoot.size());
    }
    std::string folder = mountPoint;
    while (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    const size_t base = folder.size();
    folder += inside;
    // Trailing slashes go, so the group / maps to the mount point itself.
    while (folder.size() > base && folder.back() == '/') {
        folder.pop_back();
    }
    for (;;) {
        out.push_back(LimitFolder{folder.empty() ? "/" : folder, v2});
        if (folder.size() <= base) {
            return;
        }
        // Cuts at the last slash but never below the mount point: with /sys/fs/cgroup and group
        // /a/b this yields the group's folder, then /sys/fs/cgroup/a, then /sys/fs/cgroup. A mount
        // point of / leaves an empty string, pushed as /.
        folder.resize(std::max(base, folder.rfind('/')));
    }
}

} // namespace

// Up to limit bytes of a file (empty when it cannot be read).
std::string fileText(const std::string& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::string text;
    char chunk[4096];
    while (text.size() < limit) {
        // Reads until a read yields no bytes rather than trusting a file size, and never past
        // limit.
        in.read(chunk, std::streamsize(std::min(sizeof(chunk), limit - text.size())));
        if (in.gcount() <= 0) {
            break;
        }
        text.append(chunk, size_t(in.gcount()));
    }
    return text;
}

int fromCpuMax(std::string_view text) {
    const std::vector<std::string_view> parts = fields(trimmed(text));
    int64_t quota = 0;
    int64_t period = 100000; // the period when only the quota is written
    // One or two fields only: max 100000 fails on max and gives 0.
    if (parts.empty() || parts.size() > 2 || !readNumber(parts[0], quota) ||
        (parts.size() == 2 && !readNumber(parts[1], period))) {
        return 0;
    }
    return fromQuotaAndPeriod(quota, period);
}

int fromCfsQuota(std::string_view quota, std::string_view period) {
    int64_t q = 0;
    int64_t p = 0;
    if (!readNumber(quota, q) || !readNumber(period, p)) {
        return 0;
    }
    return fromQuotaAndPeriod(q, p);
}

std::vector<LimitFolder> limitFolders(std::string_view cgroupText, std::string_view mountText) {
    // The process's group in the unified hierarchy ("0::/path") and in a v1 hierarchy that has
    // the cpu controller ("4:cpu,cpuacct:/path").
    std::string_view unifiedPath;
    std::string_view cpuPath;
    bool haveUnified = false;
    bool haveCpu = false;
    forEachLine(cgroupText, [&](std::string_view line) {
        const size_t first = line.find(':');
        // The path is everything after the second colon, so colons inside it stay.
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            return;
        }
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // When several lines match, the last one wins.
        if (id == "0" && controllers.empty()) {
            unifiedPath = path;
            haveUnified = true;
        } else if (listHas(controllers, "cpu")) {
            cpuPath = path;
            haveCpu = true;
        }
    });
    std::vector<LimitFolder> out;
    forEachLine(mountText, [&](std::string_view line) {
        // id parent major:minor root mount-point options [optional fields] - type source super
        const std::vector<std::string_view> parts = fields(line);
        const auto dash = std::find(parts.begin(), parts.end(), std::string_view("-"));
        // The optional fields vary in number, so the dash is searched for; at least six fields
        // before it, and type and source after it, are required.
        if (parts.size() < 5 || std::distance(parts.begin(), dash) < 6 ||
            std::distance(dash, parts.end()) < 3) {
            return;
        }
        const std::string_view type = dash[1];
        // A line may end after the source, leaving no super options.
        const std::string_view super = std::distance(dash, parts.end()) >= 4 ? dash[3] : "";
        const std::string root = unescaped(parts[3]);
        const std::string mountPoint = unescaped(parts[4]);
        if (type == "cgroup2" && haveUnified) {
            addFolders(out, unifiedPath, root, mountPoint, true);
            haveUnified = false; // one mount of a hierarchy is enough
        } else if (type == "cgroup" && haveCpu && listHas(super, "cpu")) {
            addFolders(out, cpuPath, root, mountPoint, false);
            haveCpu = false;
        }
    });
    return out;
}

int quotaProcessors(const std::vector<LimitFolder>& folders, const std::string& root) {
    int tightest = 0;
    for (const LimitFolder& folder : folders) {
        // The root prefix lets the limit files be read from a prepared tree.
        const std::string at = root + folder.path;
        // The limit files are a line each.
        const int granted = folder.v2 ? fromCpuMax(fileText(at + "/cpu.max", 256))
                                      : fromCfsQuota(fileText(at + "/cpu.cfs_quota_us", 256),
                                                     fileText(at + "/cpu.cfs_period_us", 256));
        // Unset or unreadable limits give 0 and are ignored; the smallest grant wins.
        if (granted > 0 && (tightest == 0 || granted < tightest)) {
            tightest = granted;
        }
    }
    return tightest;
}

int combine(int affinity, int quota) {
    // With 8 affinity processors and a quota of 2 the result is 2; with no quota, 8.
    const int usable = quota > 0 ? std::min(affinity, quota) : affinity;
    return std::max(usable, 1);
}

} // namespace processors

int usableProcessors() {
    int affinity = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's mask.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        affinity = CPU_COUNT(&set);
    }
    if (affinity <= 0) {
        // hardware_concurrency may report 0, hence the floor of 1.
        affinity = int(std::max(std::thread::hardware_concurrency(), 1u));
    }
    const std::string cgroup = processors::fileText("/proc/self/cgroup", 64 * 1024);
    const std::string mounts = processors::fileText("/proc/self/mountinfo", 4 * 1024 * 1024);
    return processors::combine(
        affinity, processors::quotaProcessors(processors::limitFolders(cgroup, mounts)));
}

} // namespace kelp::core
