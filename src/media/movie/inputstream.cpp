/*
 * Presents the byte window [begin, end) of a file as a movie input stream. The constructor opens
 * the file and moves to begin, seek maps a stream position onto the file, and read clips each
 * request at the window's end. position_ holds the absolute file position and advances by the
 * bytes actually read. I/O exceptions from the file are caught and become either a closed stream
 * or a false return.
 */
#include "media/movie/inputstream.h"

#include "platform/io/ioexception.h"

#include <cstdint>
#include <limits>

namespace kelp::movie {

InputStreamFileRanged::InputStreamFileRanged(const std::string& path, std::uint64_t begin,
                                             std::uint64_t end)
    : begin_(begin), end_(end), position_(begin) {
    // The begin must fit the signed offset that the file's seek takes. An inverted window leaves
    // the file unopened, so isOpen stays false.
    if (end < begin || begin > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return;
    }
    try {
        if (!file_.open(path, kelp::io::PosixFile::kRead, 4)) {
            return;
        }
        file_.seek(static_cast<std::int64_t>(begin), 0);
    } catch (const kelp::io::IOException&) {
        // Closing after a failed seek makes isOpen false, and the caller treats the stream as
        // unusable.
        file_.close();
    }
}

bool InputStreamFileRanged::seek(std::uint64_t position) {
    // A position equal to the window size is accepted and leaves the stream at its end. Read then
    // returns true with 0 bytes.
    if (!file_.isOpen() || position > end_ - begin_) {
        return false;
    }
    try {
        file_.seek(static_cast<std::int64_t>(begin_ + position), 0);
    } catch (const kelp::io::IOException&) {
        return false;
    }
    position_ = begin_ + position;
    return true;
}

bool InputStreamFileRanged::read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!file_.isOpen()) {
        return false;
    }
    if (position_ >= end_) {
        return true;
    }
    // Example: end 1000, position 990, length 64 gives length 10.
    if (std::uint64_t(length) > end_ - position_) {
        length = static_cast<std::uint32_t>(end_ - position_);
    }
    std::size_t got = 0;
    try {
        got = file_.read(buffer, length);
    } catch (const kelp::io::IOException&) {
        return false;
    }
    position_ += got;
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<std::uint32_t>(got);
    }
    return true;
}

// Answers the window size even when the file is closed.
bool InputStreamFileRanged::getSize(std::uint64_t* size) {
    if (size != nullptr) {
        *size = end_ - begin_;
    }
    return true;
}

} // namespace kelp::movie
