#pragma once

#include "platform/io/outputstream.h"

#include <cstdint>

namespace kelp::io {

// The step by which the key register of the save-data scrambling streams falls before each
// byte. It is a fixed part of the save file format, not a secret: the scrambling only keeps
// save files from being plain to a casual reader and protects nothing. Writer and reader must
// agree on it, and changing it makes existing scrambled saves unreadable.
inline constexpr std::uint8_t kEasyCryptStep = 0x6B;

// Scrambles one byte with the register value k: XOR, then exchange of the two nibbles.
inline std::uint8_t easyScrambleByte(std::uint8_t b, std::uint8_t k) {
    auto x = static_cast<std::uint8_t>(b ^ k);
    return static_cast<std::uint8_t>((x << 4) | (x >> 4));
}

inline std::uint8_t easyUnscrambleByte(std::uint8_t s, std::uint8_t k) {
    auto x = static_cast<std::uint8_t>((s << 4) | (s >> 4));
    return static_cast<std::uint8_t>(x ^ k);
}

// Output filter of the save-data scrambling. Keyed by one byte, the register's first value;
// before each byte the register falls by kEasyCryptStep (mod 256) and is that byte's key, so
// the result does not depend on how the writes are split. The target is not owned, flushed
// or closed by the filter.
class EasyEncryptStream : public OutputStream {
public:
    static constexpr std::uint32_t kBufferSize = 1024;

    EasyEncryptStream(OutputStream& target, std::uint8_t key) : target_(target), register_(key) {}

    using OutputStream::write;
    // Scrambles into the work buffer and hands it to the target 1,024 bytes at a time.
    void write(const void* buffer, std::uint32_t count) override;
    void write(std::uint8_t byte) override;
    void flush() override { target_.flush(); }
    void close() override {}

    std::uint8_t keyRegister() const { return register_; }

private:
    std::uint8_t nextKey() {
        return register_ = static_cast<std::uint8_t>(register_ - kEasyCryptStep);
    }

    OutputStream& target_;
    std::uint8_t register_;
    std::uint8_t work_[kBufferSize];
};

} // namespace kelp::io
