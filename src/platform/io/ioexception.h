#pragma once

// Failures of the byte streams. Neither carries a message; a caller that catches one decides
// what to report. Catching IOException also catches IOFormatException.
namespace kelp::io {

// A stream or file operation failed (closed stream, failed system call, short write).
class IOException {
public:
    virtual ~IOException() = default;
};

// The data ended early or is malformed.
class IOFormatException : public IOException {};

} // namespace kelp::io
