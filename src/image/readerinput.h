#pragma once

#include "platform/io/posixfile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The byte input of the image readers: an image file, or a resource's bytes in memory. Reads
// are exact and throw kelp::io::IOFormatException when the input ends early.
namespace kelp::image::detail {

class ReaderInput {
public:
    virtual ~ReaderInput() = default;
    // Reads exactly count bytes.
    virtual void read(void* buffer, size_t count) = 0;
    // Moves to the absolute offset. IOFormatException for an offset the input cannot reach.
    virtual void moveTo(uint64_t offset) = 0;
    virtual uint64_t position() const = 0;
    // Bytes from the position to the end.
    virtual uint64_t remaining() const = 0;
    // The next count bytes in place, moving past them; null when the input cannot lend its
    // bytes (a file). IOFormatException when fewer remain.
    virtual const uint8_t* view(size_t count);
};

// A file opened for reading (an engine path).
class FileReaderInput final : public ReaderInput {
public:
    // False when the file cannot be opened.
    bool open(const std::string& path);
    void read(void* buffer, size_t count) override;
    void moveTo(uint64_t offset) override;
    uint64_t position() const override { return position_; }
    uint64_t remaining() const override { return size_ > position_ ? size_ - position_ : 0; }

private:
    kelp::io::PosixFile file_;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
};

// Bytes in memory. With forwardOnly a move before the current position fails, as the
// resource form of the archive reader requires.
class MemoryReaderInput final : public ReaderInput {
public:
    MemoryReaderInput(std::span<const uint8_t> bytes, bool forwardOnly)
        : bytes_(bytes), forwardOnly_(forwardOnly) {}
    void read(void* buffer, size_t count) override;
    void moveTo(uint64_t offset) override;
    uint64_t position() const override { return position_; }
    uint64_t remaining() const override { return bytes_.size() - position_; }
    const uint8_t* view(size_t count) override;

private:
    std::span<const uint8_t> bytes_;
    bool forwardOnly_;
    uint64_t position_ = 0;
};

} // namespace kelp::image::detail
