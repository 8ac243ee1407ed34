/*
 * Finds a per-user runtime directory that no other user can enter and holds an exclusive flock on
 * a lock file in it, so one process at a time owns a given name. lockPathFor joins that directory
 * with the hash of the name. acquire opens and locks that path, and release undoes both.
 */
#include "platform/frame/instancelock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelp::core {

namespace {

// A directory only this user can enter, not reached through a symbolic link.
bool isPrivateDirectory(const std::string& path) {
    // lstat reports on a symbolic link itself rather than its target, so a link to a directory
    // fails S_ISDIR.
    struct stat st {};
    // A zero result of mode & 077 means no group or other permission bits are set.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

std::string getRuntimeDirectory() {
    // The lock and the command socket must not be reachable by other users: a runtime
    // directory that others may enter is passed over.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is accepted.
    if (xdg != nullptr && xdg[0] == '/' && isPrivateDirectory(xdg)) {
        return xdg;
    }
    const std::string dir = "/tmp/quaven-" + std::to_string(::getuid());
    // EEXIST is tolerated because the directory may already exist, possibly created by someone
    // else; the ownership and mode check below decides.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return isPrivateDirectory(dir) ? dir : std::string();
}

std::string hashRuntimeName(const std::string& name) {
    std::uint64_t h = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen hex digits plus the terminating null.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
    return buffer;
}

std::string InstanceLock::lockPathFor(const std::string& name) {
    const std::string dir = getRuntimeDirectory();
    if (dir.empty()) {
        return {};
    }
    return dir + "/quaven-" + hashRuntimeName(name) + ".lock";
}

InstanceLock::Result InstanceLock::acquire(const std::string& name) {
    if (fd_ >= 0) {
        return Result::Acquired;
    }
    const std::string path = lockPathFor(name);
    if (path.empty()) {
        return Result::Failed;
    }
    // O_NOFOLLOW refuses a symbolic link as the lock file, and O_CLOEXEC keeps the descriptor out
    // of exec'd programs.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Result::Failed;
    }
    int rc;
    // A signal interrupting flock is retried rather than reported as failure.
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        // Resetting makes isHeld false and a repeated release a no-op.
        fd_ = -1;
    }
}

} // namespace kelp::core
