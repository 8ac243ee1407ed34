/*
 * Thin InputStream over a PosixFile: reads go straight to the descriptor, large skips become a
 * relative seek clamped to the file's end, and remainingSize is the file size minus the position.
 */
#include "platform/io/fileinputstream.h"

#include "platform/io/ioexception.h"

#include <algorithm>

namespace kelp::io {

FileInputStream::FileInputStream(const std::string& path) : file_(path, PosixFile::kRead, 4) {}

std::uint32_t FileInputStream::read(void* buffer, std::uint32_t count) {
    return static_cast<std::uint32_t>(file_.read(buffer, count));
}

int FileInputStream::read() {
    std::uint8_t byte;
    if (file_.read(&byte, 1) != 1) {
        return -1;
    }
    return byte;
}

std::uint64_t FileInputStream::skip(std::uint64_t count) {
    // Small counts, and counts too large for the signed seek offset, go through the byte-by-byte
    // default.
    if (count < 4 || count >= (std::uint64_t{1} << 63)) {
        return InputStream::skip(count);
    }
    auto size = static_cast<std::uint64_t>(file_.size());
    auto pos = static_cast<std::uint64_t>(file_.tell());
    if (pos >= size) {
        return 0;
    }
    std::uint64_t n = std::min(count, size - pos);
    // Origin 1 seeks from the current position; n was clamped above, so the position never passes
    // the end.
    file_.seek(static_cast<std::int64_t>(n), 1);
    return n;
}

void FileInputStream::close() {
    file_.close();
}

std::optional<std::uint64_t> FileInputStream::remainingSize() const {
    // size and tell throw on a closed file, so a closed stream reports 0 bytes left instead.
    if (!file_.isOpen()) {
        return 0;
    }
    try {
        auto size = file_.size();
        auto pos = file_.tell();
        return pos >= size ? 0 : static_cast<std::uint64_t>(size - pos);
    } catch (const IOException&) {
        return std::nullopt;
    }
}

} // namespace kelp::io
