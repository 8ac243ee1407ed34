#pragma once

#include "platform/io/outputstream.h"
#include "platform/io/posixfile.h"

#include <string>

namespace kelp::io {

// Creates or truncates a file for writing. A failed open throws nothing: isOpen is false and
// every write raises IOException.
class FileOutputStream : public OutputStream {
public:
    explicit FileOutputStream(const std::string& path);

    using OutputStream::write;
    void write(const void* buffer, std::uint32_t count) override;
    void write(std::uint8_t byte) override;
    void close() override;
    bool isOpen() const { return file_.isOpen(); }

private:
    PosixFile file_;
};

} // namespace kelp::io
