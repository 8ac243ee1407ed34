/*
 * Writes a file by way of a temporary file in the same folder and puts it in place with one
 * rename, so the target holds either its old content or all of the new. Writes go straight to the
 * temporary descriptor. Commit flushes and closes it, runs the optional process-wide hook,
 * renames, and flushes the folder. Close, the destructor and every failing step remove the
 * temporary file instead.
 */
#include "platform/io/atomicfileoutputstream.h"

#include "platform/io/ioexception.h"
#include "platform/io/nativepath.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kelp::io {

namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<bool(const std::string&)>& beforeRenameHook() {
    static std::function<bool(const std::string&)> hook;
    return hook;
}

std::string folderOf(const std::string& path) {
    // a/b gives a, b gives ., and /b gives /.
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

// The process's file mode creation mask. Read from /proc, which leaves it untouched; only
// where that is missing is it set and put back at once.
mode_t creationMask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask & 0777);
        }
    }
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

void AtomicFileOutputStream::setBeforeRenameHook(
    std::function<bool(const std::string& tempPath)> hook) {
    std::lock_guard guard(hookMutex());
    beforeRenameHook() = std::move(hook);
}

AtomicFileOutputStream::AtomicFileOutputStream(const std::string& path)
    : target_(toNativePath(path)) {
    // mkostemp fills in the six X characters; the same folder keeps the later rename on one file
    // system.
    std::string pattern = target_ + ".tmp.XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // mkostemp creates the file for its owner only; the file gets the mode that creating it
    // with open would give: 0666 less the creation mask.
    ::fchmod(fd, 0666 & ~creationMask());
    fd_ = fd;
    tempPath_ = std::move(pattern);
}

AtomicFileOutputStream::~AtomicFileOutputStream() {
    abandon();
}

void AtomicFileOutputStream::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

void AtomicFileOutputStream::write(const void* buffer, std::uint32_t count) {
    if (fd_ < 0 || failed_) {
        throw IOException();
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = ::write(fd_, bytes, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as a failure; failed_ then makes later writes and commit
        // refuse.
        if (n <= 0) {
            failed_ = true;
            throw IOException();
        }
        bytes += n;
        count -= static_cast<std::uint32_t>(n);
    }
}

void AtomicFileOutputStream::write(std::uint8_t byte) {
    write(&byte, 1);
}

void AtomicFileOutputStream::close() {
    abandon();
}

bool AtomicFileOutputStream::commit() {
    if (fd_ < 0 || failed_) {
        abandon();
        return false;
    }
    bool ok = ::fsync(fd_) == 0;
    // The descriptor is closed even when fsync failed, and either failure fails the commit.
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok) {
        std::function<bool(const std::string&)> hook;
        {
            std::lock_guard guard(hookMutex());
            // The hook is copied under the lock and called outside it, so a hook may itself call
            // setBeforeRenameHook without deadlocking.
            hook = beforeRenameHook();
        }
        // A hook returning false abandons the commit: the temporary file is removed and the target
        // stays as it was.
        if (hook && !hook(tempPath_)) {
            ok = false;
        }
    }
    if (ok) {
        ok = ::rename(tempPath_.c_str(), target_.c_str()) == 0;
    }
    if (!ok) {
        abandon();
        return false;
    }
    // Cleared so abandon, run by the destructor, no longer unlinks anything under the temporary
    // name.
    tempPath_.clear();
    // Flushing the folder makes the rename last; its failure does not fail the commit.
    int dirFd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace kelp::io
