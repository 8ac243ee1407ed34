#pragma once

#include "platform/io/posixfile.h"

#include <cstdint>
#include <string>

namespace kelp::movie {

// A byte stream a movie is read from: seek to an absolute position, read at the current one,
// and its length.
class InputStream {
public:
    virtual ~InputStream() = default;
    // Moves to an absolute byte position of the stream.
    virtual bool seek(std::uint64_t position) = 0;
    // Reads up to length bytes at the current position; bytesRead (when not null) receives the
    // count, 0 at the end of the stream (still true). False when the read fails.
    virtual bool read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead) = 0;
    // The stream's length in bytes.
    virtual bool getSize(std::uint64_t* size) = 0;
};

// The window [begin, end) of a plain file: how an archive entry is presented. A stream whose
// file cannot be opened or positioned, or whose end lies before its begin, stays closed and
// answers false to seek and read.
class InputStreamFileRanged : public InputStream {
public:
    InputStreamFileRanged(const std::string& path, std::uint64_t begin, std::uint64_t end);

    bool isOpen() const { return file_.isOpen(); }

    // False when closed or when position lies beyond the window (its size is allowed).
    bool seek(std::uint64_t position) override;
    // Reads stop at the window's end.
    bool read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead) override;
    bool getSize(std::uint64_t* size) override;

private:
    kelp::io::PosixFile file_;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
    // The absolute file position.
    std::uint64_t position_ = 0;
};

} // namespace kelp::movie
