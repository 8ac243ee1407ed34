/*
 * Tests how the number of usable processors is worked out. It covers parsing cgroup v2 cpu.max
 * texts and v1 quota and period texts into processor counts, finding the cgroup folders that may
 * carry a CPU limit from the cgroup list and the mount table, taking the tightest quota found in
 * those folders on disk, combining that quota with the affinity count, and sizing the shared
 * pool's workers. Most helpers take plain strings or a base folder, so the tests feed them fixed
 * inputs. The last test checks usableProcessors against the calling thread's real affinity mask.
 */
#include "platform/frame/parallelbands.h"
#include "platform/frame/usableprocessors.h"
#include "support/scratchdir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kelp::core;

// Quota divided by period, rounded up: 150000/100000 gives 2 and 1/1000000 gives 1. A lone quota
// such as "200000" gives 2. A result of 0 means no usable limit: "max", an empty text, a negative
// quota, a zero or negative period, stray characters, a third field, or a number too large for its
// type.
TEST(UsableProcessors, QuotaTexts) {
    struct Case {
        const char* text;
        int processors;
    };
    const Case cpuMax[] = {
        {"max 100000\n", 0},
        {"100000 100000\n", 1},
        {"150000 100000\n", 2},
        {"50000 100000", 1},
        {"400000 100000", 4},
        {"200000", 2},
        {"1 1000000", 1},
        {"", 0},
        {"max", 0},
        {"-1 100000", 0},
        {"100000 0", 0},
        {"100000 -5", 0},
        {"12x 100000", 0},
        {"100000 100000 7", 0},
        {"99999999999999999999 1", 0},
    };
    for (const Case& c : cpuMax) {
        EXPECT_EQ(processors::fromCpuMax(c.text), c.processors) << '"' << c.text << '"';
    }
    // The v1 quota and period come from two separate files. A quota of -1 means no limit, and
    // 250000/100000 rounds up to 3.
    struct CfsCase {
        const char* quota;
        const char* period;
        int processors;
    };
    const CfsCase cfs[] = {
        {"-1\n", "100000\n", 0}, {"250000\n", "100000\n", 3}, {"100000", "100000", 1},
        {"30000", "100000", 1},  {"", "100000", 0},           {"100000", "", 0},
        {"x", "100000", 0},      {"100000", "0", 0},
    };
    for (const CfsCase& c : cfs) {
        EXPECT_EQ(processors::fromCfsQuota(c.quota, c.period), c.processors)
            << '"' << c.quota << "\" \"" << c.period << '"';
    }
}

// Each mount line gives the mount's root (fourth field) and its mount point (fifth field), and the
// file-system type follows " - ". A group's folder is its path relative to the root, placed under
// the mount point, followed by each parent folder up to the mount point.
TEST(UsableProcessors, LimitFoldersFromCgroupAndMounts) {
    using Folders = std::vector<std::pair<std::string, bool>>;
    auto folders = [](const std::string& cgroup, const std::string& mounts) {
        Folders out;
        for (const processors::LimitFolder& f : processors::limitFolders(cgroup, mounts)) {
            out.emplace_back(f.path, f.v2);
        }
        return out;
    };
    const std::string v1Mounts =
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup "
        "rw,cpu,cpuacct\n"
        "33 31 0:30 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";
    // A v1 cpu hierarchy: the process's group and its parents up to the mount point; the
    // cpuset hierarchy (its name starts with "cpu") is not it.
    EXPECT_EQ(folders("5:cpuset:/other\n4:cpu,cpuacct:/user/app\n", v1Mounts),
              (Folders{{"/sys/fs/cgroup/cpu,cpuacct/user/app", false},
                       {"/sys/fs/cgroup/cpu,cpuacct/user", false},
                       {"/sys/fs/cgroup/cpu,cpuacct", false}}));
    // The root group yields only the mount point itself.
    EXPECT_EQ(folders("4:cpu,cpuacct:/\n", v1Mounts),
              (Folders{{"/sys/fs/cgroup/cpu,cpuacct", false}}));
    // A container's mount shows its own group as the root.
    const std::string dockerMounts =
        "700 690 0:29 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n";
    // Inside a container, the group equal to the mount's root maps to the mount point, and a
    // deeper group adds only the rest of its path.
    EXPECT_EQ(folders("3:cpu:/docker/abc\n", dockerMounts),
              (Folders{{"/sys/fs/cgroup/cpu", false}}));
    EXPECT_EQ(folders("3:cpu:/docker/abc/inner\n", dockerMounts),
              (Folders{{"/sys/fs/cgroup/cpu/inner", false}, {"/sys/fs/cgroup/cpu", false}}));
    // A group outside what the mount shows, and a root that is only a prefix of its name.
    EXPECT_EQ(folders("3:cpu:/elsewhere\n", dockerMounts), Folders{});
    // "/docker/abcd" starts with the same characters as the root "/docker/abc" but is a different
    // path component, so it yields nothing.
    EXPECT_EQ(folders("3:cpu:/docker/abcd\n", dockerMounts), Folders{});
    // The unified hierarchy, alone and beside v1 ones; an escaped space in a mount point.
    const std::string v2Mounts =
        "25 1 0:23 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    // A v2 line has hierarchy 0 and an empty controller list, and its folders are marked true.
    EXPECT_EQ(folders("0::/user.slice/app.scope\n", v2Mounts),
              (Folders{{"/sys/fs/cgroup/user.slice/app.scope", true},
                       {"/sys/fs/cgroup/user.slice", true},
                       {"/sys/fs/cgroup", true}}));
    // "\040" in the mount table stands for a space and is decoded.
    EXPECT_EQ(folders("0::/\n", "25 1 0:23 / /my\\040groups rw - cgroup2 none rw\n"),
              (Folders{{"/my groups", true}}));
    // With both kinds present, the v1 folders come first, then the v2 ones.
    EXPECT_EQ(folders("4:cpu,cpuacct:/a\n0::/b\n",
                      v1Mounts + "40 31 0:37 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"),
              (Folders{{"/sys/fs/cgroup/cpu,cpuacct/a", false},
                       {"/sys/fs/cgroup/cpu,cpuacct", false},
                       {"/sys/fs/cgroup/unified/b", true},
                       {"/sys/fs/cgroup/unified", true}}));
    // Nothing to go by: no lines, broken lines, no cgroup file systems mounted.
    EXPECT_EQ(folders("", v2Mounts), Folders{});
    EXPECT_EQ(folders("0::/x\n", ""), Folders{});
    // Lines with too few fields are skipped rather than half-parsed.
    EXPECT_EQ(folders("garbage\n0:/x\n", v1Mounts + "short line - cgroup2\n"), Folders{});
}

// The tightest quota among a group and its parents counts; folders without limit files or
// without a limit do not.
TEST(UsableProcessors, TightestQuotaOfTheFolders) {
    // The limit files are written under a scratch directory, and its path is passed as the base
    // that each folder path is joined onto.
    const quaven::test::ScratchDir dir;
    const std::filesystem::path& root = dir.path();
    auto write = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("g/cpu.max", "max 100000\n");
    write("g/a/cpu.max", "300000 100000\n");
    write("g/a/b/cpu.max", "max 100000\n");
    write("v1/cpu.cfs_quota_us", "-1\n");
    write("v1/cpu.cfs_period_us", "100000\n");
    write("v1/x/cpu.cfs_quota_us", "150000\n");
    write("v1/x/cpu.cfs_period_us", "100000\n");
    const std::string base = root.string();
    using processors::LimitFolder;
    // Only g/a sets a limit (3); "max" in g and in g/a/b does not count, so the result is 3.
    EXPECT_EQ(processors::quotaProcessors({{"/g/a/b", true}, {"/g/a", true}, {"/g", true}}, base),
              3);
    // Neither "max" nor a missing folder gives a limit, so the result is 0.
    EXPECT_EQ(processors::quotaProcessors({{"/g", true}, {"/missing", true}}, base), 0);
    EXPECT_EQ(processors::quotaProcessors({{"/v1/x", false}, {"/v1", false}}, base), 2);
    // v1/x allows 2 and g/a allows 3, so the tighter 2 wins across both kinds.
    EXPECT_EQ(processors::quotaProcessors({{"/v1/x", false}, {"/g/a", true}}, base), 2);
    EXPECT_EQ(processors::quotaProcessors({}, base), 0);
}

// A quota of 0 leaves the affinity count; otherwise the smaller count wins, and the result is at
// least 1. The shared pool keeps one thread for the caller: its workers are the processors minus
// one, with 0 processors giving 0 and with no more than 7.
TEST(UsableProcessors, AffinityQuotaAndPoolSize) {
    EXPECT_EQ(processors::combine(8, 0), 8);
    EXPECT_EQ(processors::combine(8, 2), 2);
    EXPECT_EQ(processors::combine(2, 6), 2);
    EXPECT_EQ(processors::combine(0, 0), 1);
    struct Case {
        int processors;
        int workers;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{4, 3}, Case{8, 7}, Case{64, 7}}) {
        EXPECT_EQ(ParallelBands::sharedWorkers(c.processors), c.workers) << c.processors;
    }
}

// The count follows the affinity mask: a thread allowed one processor may use one.
TEST(UsableProcessors, FollowsTheAffinityMask) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    // The saved mask bounds the count and is put back at the end.
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_GE(usableProcessors(), 1);
    EXPECT_LE(usableProcessors(), CPU_COUNT(&saved));
    int first = 0;
    // Finds the lowest processor in the saved mask, so that the thread is pinned to one it was
    // already allowed to use.
    while (!CPU_ISSET(first, &saved)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // A pid of 0 means the calling thread; with only one processor allowed, the count must drop to
    // 1.
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    EXPECT_EQ(usableProcessors(), 1);
    // Restores the original mask so that later tests see every processor again.
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}
