#pragma once

#include <string>

namespace kelp::core {

// The per-user directory for the player's runtime files (locks, sockets): $XDG_RUNTIME_DIR
// when it names a directory of this user that nobody else may enter (mode 0700), else
// /tmp/quaven-<uid>, created with mode 0700 and used only under the same condition. Empty when
// there is none.
std::string getRuntimeDirectory();

// A hash of a name that is safe as part of a file name: 16 lowercase hex digits.
std::string hashRuntimeName(const std::string& name);

// The single-instance guard: an exclusive flock on a lock file in the runtime directory whose
// name is a hash of the guard's name. The operating system releases it when the process ends.
class InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Failed };

    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() { release(); }

    // Acquired also when this object holds the lock already (for any name).
    Result acquire(const std::string& name);
    void release();
    bool isHeld() const { return fd_ >= 0; }
    // The lock file of a name: <runtime directory>/quaven-<hash>.lock; empty without a
    // runtime directory.
    static std::string lockPathFor(const std::string& name);

private:
    int fd_ = -1;
};

} // namespace kelp::core
