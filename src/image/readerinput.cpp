/*
 * Implements the two byte inputs of the image readers: a file read through PosixFile, which tracks
 * its own position and the size taken at open, and a span in memory. The memory form's read goes
 * through view, so one bounds check serves both; the file form keeps the base view's null.
 */
#include "image/readerinput.h"

#include "platform/io/ioexception.h"

#include <cstring>
#include <limits>

namespace kelp::image::detail {

// Null tells callers such as the SGF reader to copy the bytes with read instead.
const uint8_t* ReaderInput::view(size_t) {
    return nullptr;
}

bool FileReaderInput::open(const std::string& path) {
    if (!file_.open(path, kelp::io::PosixFile::kRead, 4)) {
        return false;
    }
    try {
        size_ = uint64_t(file_.size());
    } catch (const kelp::io::IOException&) {
        file_.close();
        return false;
    }
    position_ = 0;
    return true;
}

void FileReaderInput::read(void* buffer, size_t count) {
    if (count == 0) {
        return;
    }
    file_.readExact(buffer, count);
    position_ += count;
}

void FileReaderInput::moveTo(uint64_t offset) {
    // Larger offsets cannot be passed to the signed seek.
    if (offset > uint64_t(std::numeric_limits<int64_t>::max())) {
        throw kelp::io::IOFormatException();
    }
    position_ = uint64_t(file_.seek(int64_t(offset), 0));
}

void MemoryReaderInput::read(void* buffer, size_t count) {
    const uint8_t* p = view(count);
    if (count != 0) {
        std::memcpy(buffer, p, count);
    }
}

void MemoryReaderInput::moveTo(uint64_t offset) {
    if (offset > bytes_.size() || (forwardOnly_ && offset < position_)) {
        throw kelp::io::IOFormatException();
    }
    position_ = offset;
}

const uint8_t* MemoryReaderInput::view(size_t count) {
    if (count > remaining()) {
        throw kelp::io::IOFormatException();
    }
    const uint8_t* p = bytes_.data() + position_;
    position_ += count;
    return p;
}

} // namespace kelp::image::detail
