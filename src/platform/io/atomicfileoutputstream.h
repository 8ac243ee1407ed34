#pragma once

#include "platform/io/outputstream.h"

#include <functional>
#include <string>

namespace kelp::io {

// Replaces a file as a whole or not at all. Writes go to a new temporary file in the target's
// folder; commit flushes and syncs it, closes it and renames it over the target, then syncs the
// folder. Any failed call (or a stream destroyed without commit) deletes the temporary file and
// leaves the target exactly as it was. A failed open throws nothing: isOpen is false and every
// write raises IOException.
class AtomicFileOutputStream : public OutputStream {
public:
    explicit AtomicFileOutputStream(const std::string& path);
    ~AtomicFileOutputStream() override;
    AtomicFileOutputStream(const AtomicFileOutputStream&) = delete;
    AtomicFileOutputStream& operator=(const AtomicFileOutputStream&) = delete;

    using OutputStream::write;
    void write(const void* buffer, std::uint32_t count) override;
    void write(std::uint8_t byte) override;
    // Abandons the file (as a destruction without commit).
    void close() override;
    bool isOpen() const { return fd_ >= 0; }

    // True only when every byte reached the disk and the target now holds them.
    bool commit();

    const std::string& temporaryPath() const { return tempPath_; }

    // Called by commit after the temporary file is complete and closed, right before the
    // rename; returning false stops the commit there (a failure as if the program had died at
    // that point, except that the temporary file is removed). For tests.
    static void setBeforeRenameHook(std::function<bool(const std::string& tempPath)> hook);

private:
    void abandon();

    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    bool failed_ = false;
};

} // namespace kelp::io
