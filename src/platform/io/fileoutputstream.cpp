/*
 * Passes every write unbuffered to PosixFile::writeExact, which raises IOException on a closed
 * file or an incomplete write.
 */
#include "platform/io/fileoutputstream.h"

namespace kelp::io {

FileOutputStream::FileOutputStream(const std::string& path) : file_(path, PosixFile::kWrite, 0) {}

void FileOutputStream::write(const void* buffer, std::uint32_t count) {
    file_.writeExact(buffer, count);
}

void FileOutputStream::write(std::uint8_t byte) {
    file_.writeExact(&byte, 1);
}

void FileOutputStream::close() {
    file_.close();
}

} // namespace kelp::io
