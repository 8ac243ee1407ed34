#pragma once

#include "platform/io/posixfile.h"
#include "platform/vek/stream.h"

#include <string>

namespace vek {

// The archive library's file stream over the player's file holder. No kelp::io exception
// passes through it: each failure becomes a vek::IOException with its own text.
class BinaryFileStreamKelp : public OutputStream, public InputStream {
public:
    BinaryFileStreamKelp() = default;

    // Opens with the PosixFile mode and share words; returns whether the file is open.
    bool open(const std::string& path, unsigned mode, unsigned share);
    void close() { file_.close(); }
    bool isOpen() const { return file_.isOpen(); }

    // Moves to offset from the beginning of the file.
    void seek(std::uint64_t offset) override;
    // Sizes of 0xFFFFFFFF or more are refused before anything is read.
    void read(void* buffer, std::uint64_t size) override;
    void write(const void* buffer, std::uint64_t size) override;

    // The file's size and the current position (the read failure text on failure).
    std::uint64_t size();
    std::uint64_t tell();

private:
    kelp::io::PosixFile file_;
};

} // namespace vek
