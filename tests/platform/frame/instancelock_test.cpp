/*
 * Tests the per-name instance lock with XDG_RUNTIME_DIR pointed at a private scratch directory,
 * which ScopedRuntimeDir sets up and restores around each test. The tests check that a second
 * holder of a name is refused until the first releases, and that the lock file is named by a
 * fixed-length hash inside the runtime directory. They also check that the fallback directory,
 * used when the variable is unset, is private to the user, and that the platform's instance mutex
 * and a plain InstanceLock exclude each other.
 */
#include "platform/frame/appheadless.h"
#include "platform/frame/instancelock.h"
#include "support/scratchdir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelp::core::InstanceLock;

// Points XDG_RUNTIME_DIR at a fresh directory while it lives.
class ScopedRuntimeDir {
public:
    ScopedRuntimeDir() {
        // The directory is made owner-only (0700) before the variable points at it, because the
        // code under test places its lock and socket files there.
        fs::permissions(dir_.path(), fs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // hadOld_ tells an unset variable apart from an empty one, so the destructor can unset it
        // again instead of leaving it set to an empty string.
        hadOld_ = old != nullptr;
        if (hadOld_) {
            old_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", dir_.str().c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        if (hadOld_) {
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    const fs::path& path() const { return dir_.path(); }

private:
    quaven::test::ScratchDir dir_;
    bool hadOld_ = false;
    std::string old_;
};

TEST(InstanceLock, SecondHolderOfTheSameNameIsRefusedUntilTheFirstReleases) {
    ScopedRuntimeDir runtime;
    InstanceLock first, second, other;
    EXPECT_EQ(first.acquire("MarlwickVersion5.GlobalAppId.Maker.Game"),
              InstanceLock::Result::Acquired);
    // An InstanceLock that already holds a lock reports Acquired again, whatever name it is given.
    EXPECT_EQ(first.acquire("anything"), InstanceLock::Result::Acquired) << "already held";
    EXPECT_EQ(second.acquire("MarlwickVersion5.GlobalAppId.Maker.Game"),
              InstanceLock::Result::HeldElsewhere);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(other.acquire("MarlwickVersion5.GlobalAppId.Maker.Other"),
              InstanceLock::Result::Acquired);
    first.release();
    EXPECT_EQ(second.acquire("MarlwickVersion5.GlobalAppId.Maker.Game"),
              InstanceLock::Result::Acquired);
}

TEST(InstanceLock, LockFileNameIsAHashInsideTheRuntimeDirectory) {
    ScopedRuntimeDir runtime;
    // The name mixes path-traversal segments with 300 characters, far beyond a usual file-name
    // limit; the checks below expect the file to stay directly in the runtime directory under a
    // 16-character hash.
    const std::string hostile = "../../etc/passwd/" + std::string(300, 'x');
    const std::string path = InstanceLock::lockPathFor(hostile);
    EXPECT_EQ(fs::path(path).parent_path(), runtime.path());
    EXPECT_EQ(fs::path(path).filename().string(),
              "quaven-" + kelp::core::hashRuntimeName(hostile) + ".lock");
    EXPECT_EQ(kelp::core::hashRuntimeName(hostile).size(), 16u);
    EXPECT_NE(kelp::core::hashRuntimeName("a"), kelp::core::hashRuntimeName("b"));

    InstanceLock lock;
    ASSERT_EQ(lock.acquire(hostile), InstanceLock::Result::Acquired);
    EXPECT_TRUE(fs::exists(path));
}

TEST(InstanceLock, FallbackDirectoryIsPrivate) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string dir = kelp::core::getRuntimeDirectory();
    if (old) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
    // Without XDG_RUNTIME_DIR the directory is /tmp/quaven- followed by the numeric user id, and
    // it must exist as a real directory with mode 0700.
    ASSERT_EQ(dir, "/tmp/quaven-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InstanceLock, PlatformGuardFailsOnlyWhenAnotherHolderExists) {
    ScopedRuntimeDir runtime;
    auto& platform = kelp::core::initHeadlessApp();
    InstanceLock elsewhere;
    ASSERT_EQ(elsewhere.acquire("quaven.test.instance"), InstanceLock::Result::Acquired);
    // The platform guard and a plain InstanceLock share one lock per name, so the guard fails
    // while the other holds it, succeeds again when asked while it already holds, and then keeps
    // the other out.
    EXPECT_FALSE(platform.createInstanceMutex("quaven.test.instance"));
    elsewhere.release();
    EXPECT_TRUE(platform.createInstanceMutex("quaven.test.instance"));
    EXPECT_TRUE(platform.createInstanceMutex("quaven.test.instance")) << "held: true again";
    EXPECT_EQ(elsewhere.acquire("quaven.test.instance"), InstanceLock::Result::HeldElsewhere);
}

} // namespace
