/*
 * Adapts a PosixFile to the archive library's input and output stream interfaces. Each operation
 * either checks its argument against a limit before touching the file, or catches
 * kelp::io::IOException from the file. In both cases it throws a vek::IOException with a message
 * for that operation. Exceptions of other types pass through unchanged.
 */
#include "platform/vek/binaryfilestreamkelp.h"

#include "platform/io/ioexception.h"
#include "platform/vek/ioexception.h"
#include "platform/vek/vekmessages.h"

#include <limits>

namespace vek {

namespace {
// Transfer limit: read and write refuse sizes equal to this value or above. Every accepted size
// therefore fits in 32 bits.
constexpr std::uint64_t kMaxTransfer = 0xFFFFFFFFu;
}

bool BinaryFileStreamKelp::open(const std::string& path, unsigned mode, unsigned share) {
    return file_.open(path, mode, share);
}

void BinaryFileStreamKelp::seek(std::uint64_t offset) {
    // An offset above INT64_MAX would turn negative in the signed seek, so it is refused. Seeking
    // a closed file is refused too.
    if (!file_.isOpen() ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw IOException(msg::kSeekFailed);
    }
    try {
        file_.seek(static_cast<std::int64_t>(offset), 0);
    } catch (const kelp::io::IOException&) {
        throw IOException(msg::kSeekFailed);
    }
}

void BinaryFileStreamKelp::read(void* buffer, std::uint64_t size) {
    if (size >= kMaxTransfer) {
        throw IOException(msg::kReadSizeTooLarge);
    }
    try {
        // Only kelp::io::IOException is translated here; the size was checked above, so the cast
        // to size_t keeps its value.
        file_.readExact(buffer, static_cast<std::size_t>(size));
    } catch (const kelp::io::IOException&) {
        throw IOException(msg::kReadFailed);
    }
}

void BinaryFileStreamKelp::write(const void* buffer, std::uint64_t size) {
    if (size >= kMaxTransfer) {
        throw IOException(msg::kWriteSizeTooLarge);
    }
    try {
        file_.writeExact(buffer, static_cast<std::size_t>(size));
    } catch (const kelp::io::IOException&) {
        throw IOException(msg::kWriteFailed);
    }
}

std::uint64_t BinaryFileStreamKelp::size() {
    try {
        // A failure to get the size reports the read failure text, as tell does.
        return static_cast<std::uint64_t>(file_.size());
    } catch (const kelp::io::IOException&) {
        throw IOException(msg::kReadFailed);
    }
}

std::uint64_t BinaryFileStreamKelp::tell() {
    try {
        return static_cast<std::uint64_t>(file_.tell());
    } catch (const kelp::io::IOException&) {
        throw IOException(msg::kReadFailed);
    }
}

} // namespace vek
