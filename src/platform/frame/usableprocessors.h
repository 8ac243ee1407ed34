#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How many processors this process can keep busy at once: the processors of its affinity mask
// (taskset, a container's cpuset), fewer when a cgroup CPU quota grants less time than that.
namespace kelp::core {

// The processors this process may run on, at least 1.
int usableProcessors();

namespace processors {

// The processors a cgroup v2 "cpu.max" text grants: its quota over its period, rounded up;
// 0 for "max" (no limit) and for text that does not read as a quota.
int fromCpuMax(std::string_view text);
// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1: no limit).
int fromCfsQuota(std::string_view quota, std::string_view period);

// A folder whose CPU limit applies to this process, and which form of control group it is.
struct LimitFolder {
    std::string path;
    bool v2 = false;
};

// The folders whose CPU limits apply to the process, read from the texts of /proc/self/cgroup
// and /proc/self/mountinfo: its own control group's folder first, then each parent up to the
// hierarchy's mount point (a parent's quota limits its children too).
std::vector<LimitFolder> limitFolders(std::string_view cgroupText, std::string_view mountText);

// The processors granted by the tightest quota among the folders (0: none is set), reading
// each folder's files under root (empty for the real file system).
int quotaProcessors(const std::vector<LimitFolder>& folders, const std::string& root = {});

// Up to limit bytes of a file; empty when it cannot be read.
std::string fileText(const std::string& path, size_t limit);

// affinity limited by quota when one is set, at least 1.
int combine(int affinity, int quota);

} // namespace processors

} // namespace kelp::core
