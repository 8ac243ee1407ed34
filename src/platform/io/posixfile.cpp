/*
 * Owns one POSIX file descriptor, fd_, which is -1 while closed. open turns the mode word into
 * open(2) flags, converts the path with toNativePath, opens without blocking and keeps the
 * descriptor only for a regular file; read, writeExact, seek and size then work on it, retry calls
 * cut short by a signal and throw IOException on a closed file or a failed call. Moves hand the
 * descriptor over and leave the source at -1, so its destructor closes nothing.
 */
#include "platform/io/posixfile.h"

#include "platform/io/ioexception.h"
#include "platform/io/nativepath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelp::io {

namespace {

// The open(2) flags for a mode word, or -1 when the mode opens nothing.
int openFlags(unsigned mode) {
    // Read-write, write-only, or read-only when neither bit is set; O_CLOEXEC keeps the descriptor
    // out of programs started by exec.
    const bool readAccess = (mode & PosixFile::kRead) != 0;
    const bool writeAccess = (mode & PosixFile::kWrite) != 0;
    int flags = O_CLOEXEC;
    if (readAccess && writeAccess) {
        flags |= O_RDWR;
    } else if (writeAccess) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    switch (mode & 0x3C) {
    case 0x00:
        // With no extra bits, write-only creates or truncates the file, while read or read-write
        // opens only an existing file, unchanged.
        if (writeAccess && !readAccess) {
            flags |= O_CREAT | O_TRUNC;
        }
        break;
    case 0x04:
        flags |= O_CREAT | O_TRUNC;
        break;
    case 0x08:
        flags |= O_CREAT;
        break;
    case 0x10:
    case 0x18:
        break;
    case 0x14:
        flags |= O_TRUNC;
        break;
    case 0x20:
    case 0x24:
    case 0x28:
        flags |= O_CREAT | O_EXCL;
        break;
    // Any other combination opens nothing, and open returns false.
    default:
        return -1;
    }
    return flags;
}

} // namespace

PosixFile::PosixFile(const std::string& path, unsigned mode, unsigned share) {
    open(path, mode, share);
}

PosixFile::~PosixFile() {
    close();
}

PosixFile::PosixFile(PosixFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool PosixFile::open(const std::string& path, unsigned mode, unsigned /*share*/) {
    // Closing first means a reopen releases the old descriptor and a failed open leaves the object
    // closed; share is not used.
    close();
    int flags = openFlags(mode);
    if (flags < 0 || path.empty()) {
        return false;
    }
    std::string native = toNativePath(path);
    // Opened without blocking, so that a FIFO or a device cannot hold the caller, and refused
    // unless it is a regular file; then back to blocking reads and writes.
    int fd;
    do {
        // Mode 0666 applies only when the file is created, and the process umask narrows it.
        fd = ::open(native.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    const int status = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // Append only moves the position to the end once, here; the flags carry no O_APPEND.
    if ((mode & kAppend) != 0 && ::lseek(fd_, 0, SEEK_END) < 0) {
        close();
        return false;
    }
    return true;
}

void PosixFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::size_t PosixFile::read(void* buffer, std::size_t count) {
    if (fd_ < 0) {
        throw IOException();
    }
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // A short read is continued, so fewer than count bytes come back only at end of file.
        ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw IOException();
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void PosixFile::readExact(void* buffer, std::size_t count) {
    if (read(buffer, count) != count) {
        throw IOFormatException();
    }
}

void PosixFile::writeExact(const void* buffer, std::size_t count) {
    if (fd_ < 0) {
        throw IOException();
    }
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw IOException();
        }
        // A write of 0 bytes would loop forever, so it counts as a failure.
        if (n == 0) {
            throw IOException();
        }
        done += static_cast<std::size_t>(n);
    }
}

std::int64_t PosixFile::seek(std::int64_t offset, int origin) {
    if (fd_ < 0) {
        throw IOException();
    }
    // Origin 1 is the current position, 2 the end, any other value the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        throw IOException();
    }
    return pos;
}

std::int64_t PosixFile::tell() {
    return seek(0, 1);
}

std::int64_t PosixFile::size() {
    if (fd_ < 0) {
        throw IOException();
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        throw IOException();
    }
    return st.st_size;
}

} // namespace kelp::io
