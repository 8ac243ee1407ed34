#pragma once

#include "platform/io/inputstream.h"
#include "platform/io/posixfile.h"

#include <string>

namespace kelp::io {

// Reads an existing file. A failed open throws nothing: the stream is then closed and isOpen
// is false. Reading a closed stream raises IOException.
class FileInputStream : public InputStream {
public:
    explicit FileInputStream(const std::string& path);

    using InputStream::read;
    std::uint32_t read(void* buffer, std::uint32_t count) override;
    int read() override;
    // Counts of 4 bytes or more move the file position instead of reading.
    std::uint64_t skip(std::uint64_t count) override;
    void close() override;
    std::optional<std::uint64_t> remainingSize() const override;
    bool isOpen() const { return file_.isOpen(); }

    // Moves the position (origin as PosixFile::seek); IOException on failure.
    std::int64_t seek(std::int64_t offset, int origin) { return file_.seek(offset, origin); }

private:
    mutable PosixFile file_;
};

} // namespace kelp::io
