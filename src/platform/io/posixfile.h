#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::io {

// Holder of one POSIX file descriptor (-1 when closed). The file streams and the archive
// stream keep one as a member.
//
// The mode word: bit 0 (1) read access, bit 1 (2) write access, bits 2 to 5 (mode & 0x3C) the
// creation rule, bit 7 (0x80) append (the position starts at the end). Creation rule:
//   0x00  create or truncate when only write access is asked, else the file must exist
//   0x04  create or truncate
//   0x08  open, creating the file when missing
//   0x10, 0x18  the file must exist
//   0x14  the file must exist and is truncated
//   0x20, 0x24, 0x28  the file must not exist and is created
//   0x0C, 0x1C, 0x2C and above  nothing is opened
// The share word is accepted for compatibility; POSIX files have no share modes.
// Every reader in the player opens with mode 1 and share 4: read access, an existing file.
//
// Paths are engine paths (system code page, "\" or "/" separators); they are resolved with
// toNativePath. Only regular files are opened: a directory, FIFO, socket or device is refused
// without waiting for a peer.
class PosixFile {
public:
    static constexpr unsigned kRead = 1;
    static constexpr unsigned kWrite = 2;
    static constexpr unsigned kAppend = 0x80;

    PosixFile() = default;
    // Opens at once; a failure leaves the object closed.
    PosixFile(const std::string& path, unsigned mode, unsigned share);
    ~PosixFile();
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    PosixFile(PosixFile&& other) noexcept;
    PosixFile& operator=(PosixFile&& other) noexcept;

    // Closes any descriptor held, then opens; returns isOpen().
    bool open(const std::string& path, unsigned mode, unsigned share);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Reads up to count bytes (fewer only at the end of the file) and returns the number read.
    // IOException when closed or when the read fails.
    std::size_t read(void* buffer, std::size_t count);
    // Reads exactly count bytes: IOFormatException when fewer come back, IOException when
    // closed or when the read fails.
    void readExact(void* buffer, std::size_t count);
    // Writes every byte: IOException when closed or when the write fails or falls short.
    void writeExact(const void* buffer, std::size_t count);

    // origin 1 = from the current position, 2 = from the end, anything else = from the
    // beginning. Returns the new position. IOException when closed or on failure.
    std::int64_t seek(std::int64_t offset, int origin);
    std::int64_t tell();
    std::int64_t size();

    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace kelp::io
