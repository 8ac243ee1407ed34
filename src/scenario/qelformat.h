#pragma once

#include <cstddef>
#include <cstdint>

// Constants of the compiled scenario file format (".qel5"), shared by the reader and by the
// tools that write such files.
namespace nov::qel {

inline constexpr char kMagic[4] = {'Q', 'E', 'L', '5'};
inline constexpr std::uint32_t kVersion = 109000;

// A chunk tag: four ASCII characters in reading order, stored as a little-endian u32.
constexpr std::uint32_t chunkTag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

inline constexpr std::uint32_t kTagChar = chunkTag("CHAR");
inline constexpr std::uint32_t kTagExpl = chunkTag("EXPL");
inline constexpr std::uint32_t kTagOptn = chunkTag("OPTN");
inline constexpr std::uint32_t kTagCzit = chunkTag("CZIT");
inline constexpr std::uint32_t kTagVari = chunkTag("VARI");
inline constexpr std::uint32_t kTagCode = chunkTag("CODE");
inline constexpr std::uint32_t kTagRes2 = chunkTag("RES2");
inline constexpr std::uint32_t kTagRtfc = chunkTag("RTFC");
inline constexpr std::uint32_t kTagDtde = chunkTag("DTDE");
inline constexpr std::uint32_t kTagEnds = chunkTag("ENDS");

// The scenario code is stored scrambled by a running 8-bit key: each stored byte is the plain
// byte XOR the key, and after each byte the key becomes (key + stored byte + addend) mod 256.
// This only keeps the code from being read at a glance; it protects nothing.
inline constexpr std::uint8_t kCodeInitialKey = 0xA5;
inline constexpr std::uint8_t kCodeKeyAddend = 0x3D;

inline void unscrambleCode(std::uint8_t* data, std::size_t size) {
    std::uint8_t key = kCodeInitialKey;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t stored = data[i];
        data[i] = static_cast<std::uint8_t>(stored ^ key);
        key = static_cast<std::uint8_t>(key + stored + kCodeKeyAddend);
    }
}

inline void scrambleCode(std::uint8_t* data, std::size_t size) {
    std::uint8_t key = kCodeInitialKey;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t stored = static_cast<std::uint8_t>(data[i] ^ key);
        data[i] = stored;
        key = static_cast<std::uint8_t>(key + stored + kCodeKeyAddend);
    }
}

// Limits of the reader: the longest option string or name, and the deepest nesting of
// option nodes and type descriptions.
inline constexpr std::uint32_t kMaxStringLength = 1048576;
inline constexpr int kMaxNesting = 256;

// The variable roots (the game and system variables the VARI chunk names) are made, cleared
// and walked whenever a game starts or loads, so their size must follow the file's: together
// they may take kRootBytesPerFileByte bytes for each byte of the file, and kMinRootBytes
// whatever the file's size. A real scenario's variables are a small part of its code.
inline constexpr std::int64_t kMinRootBytes = std::int64_t{1} << 20;
inline constexpr std::int64_t kRootBytesPerFileByte = 64;

} // namespace nov::qel
