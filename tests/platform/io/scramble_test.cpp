/*
 * Tests the EasyEncryptStream and EasyDecryptStream pair, which scramble each byte with a one-byte
 * key register that drops by kEasyCryptStep per byte. Recording streams stand in for the target
 * and the source, to show the block sizes the crypt streams pass on. A seeded random generator
 * drives round trips with varying write and read sizes. These check that the output does not
 * depend on how the data was split.
 */
#include "platform/io/bytearrayoutputstream.h"
#include "platform/io/easydecryptstream.h"
#include "platform/io/easyencryptstream.h"
#include "platform/io/memoryinputstream.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kelp::io;

// Records the size of every block write and keeps the bytes.
class RecordingOutput : public OutputStream {
public:
    using OutputStream::write;
    void write(const void* buffer, std::uint32_t count) override {
        blocks.push_back(count);
        bytes.append(static_cast<const char*>(buffer), count);
    }
    void write(std::uint8_t byte) override {
        blocks.push_back(1);
        bytes.push_back(static_cast<char>(byte));
    }
    void flush() override { ++flushes; }
    // blocks holds one entry per call, in call order; bytes holds all written data joined
    // together.
    std::vector<std::uint32_t> blocks;
    std::string bytes;
    int flushes = 0;
};

// Memory source over the caller's bytes that records the size of each block read it answers.
class RecordingInput : public MemoryInputStream {
public:
    explicit RecordingInput(const std::string& bytes)
        : MemoryInputStream(bytes.data(), bytes.size()) {}
    using MemoryInputStream::read;
    // Logs the count the memory stream actually returned, which is less than count once the data
    // runs out.
    std::uint32_t read(void* buffer, std::uint32_t count) override {
        std::uint32_t n = MemoryInputStream::read(buffer, count);
        answers.push_back(n);
        return n;
    }
    std::vector<std::uint32_t> answers;
};

std::string randomBytes(std::mt19937& rng, std::size_t size) {
    std::string s(size, '\0');
    for (auto& c : s) {
        c = static_cast<char>(rng());
    }
    return s;
}

// Encrypts plain in a single block write; this is the reference output that the split writes must
// equal.
std::string scramble(const std::string& plain, std::uint8_t key) {
    ByteArrayOutputStream out;
    EasyEncryptStream enc(out, key);
    enc.write(plain.data(), static_cast<std::uint32_t>(plain.size()));
    return std::string(out.view());
}

TEST(EasyCrypt, RoundTripWithRandomSplits) {
    // A fixed seed keeps the random splits the same on every run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round) {
        auto key = static_cast<std::uint8_t>(rng());
        std::string plain = randomBytes(rng, rng() % 5000);

        ByteArrayOutputStream out;
        EasyEncryptStream enc(out, key);
        for (std::size_t pos = 0; pos < plain.size();) {
            // rng() % 1500 can be 0, so some iterations write nothing and the loop just draws
            // again; n is also clamped to what is left.
            std::size_t n = std::min<std::size_t>(plain.size() - pos, rng() % 1500);
            if (n == 1 && rng() % 2) {
                enc.write(static_cast<std::uint8_t>(plain[pos]));
            } else {
                enc.write(plain.data() + pos, static_cast<std::uint32_t>(n));
            }
            pos += n;
        }
        std::string stored(out.view());
        ASSERT_EQ(stored, scramble(plain, key)) << "the split must not change the output";

        MemoryInputStream source(stored.data(), stored.size());
        EasyDecryptStream dec(source, key);
        std::string back;
        while (back.size() < plain.size()) {
            // A draw of 0 reads one byte through read(). Any other draw requests up to 2999 bytes,
            // and the string is cut to the count returned.
            std::uint32_t n = rng() % 3000;
            if (n == 0) {
                int c = dec.read();
                ASSERT_GE(c, 0);
                back.push_back(static_cast<char>(c));
                continue;
            }
            std::string part(n, '\0');
            part.resize(dec.read(part.data(), n));
            back += part;
        }
        EXPECT_EQ(back, plain);
        // Reading past the end gives -1, and afterwards the decrypt register must still equal the
        // encrypt register, which has moved once per byte.
        EXPECT_EQ(dec.read(), -1);
        EXPECT_EQ(dec.keyRegister(), enc.keyRegister()) << "the end leaves the register alone";
    }
}

TEST(EasyCrypt, KeysChangeTheOutput) {
    std::string plain(64, 'A');
    EXPECT_EQ(scramble(plain, 0x31), scramble(plain, 0x31));
    EXPECT_NE(scramble(plain, 0x31), scramble(plain, 0x32));
    EXPECT_NE(scramble(plain, 0x31), plain);
}

TEST(EasyCrypt, ByteRule) {
    // Register 0x10 falls by the step to 0xA5 for the first byte: 0x00 ^ 0xA5 = 0xA5, nibbles
    // exchanged = 0x5A.
    ASSERT_EQ(kEasyCryptStep, 0x6B);
    EXPECT_EQ(scramble(std::string(1, '\0'), 0x10), "\x5A");
    // With a zero register only the nibble exchange remains: 0x12 becomes 0x21.
    EXPECT_EQ(easyScrambleByte(0x12, 0x00), 0x21);
    // Unscrambling with the same register inverts scrambling for all 256 byte values.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(easyUnscrambleByte(easyScrambleByte(static_cast<std::uint8_t>(b), 0x77), 0x77),
                  b);
    }
}

TEST(EasyCrypt, WritesReachTheTargetInKilobyteBlocks) {
    RecordingOutput target;
    EasyEncryptStream enc(target, 9);
    std::string plain(2500, 'p');
    enc.write(plain.data(), 2500);
    // 2500 bytes go out as two full 1024-byte blocks and a 452-byte rest.
    EXPECT_EQ(target.blocks, (std::vector<std::uint32_t>{1024, 1024, 452}));
    // A zero-length write sends no block to the target.
    enc.write(plain.data(), 0);
    EXPECT_EQ(target.blocks.size(), 3u);
    enc.flush();
    EXPECT_EQ(target.flushes, 1);
}

TEST(EasyCrypt, ReadStopsAfterAShortSourceRead) {
    const std::string stored(1500, 's');
    RecordingInput source(stored); // reads the caller's bytes, which must outlive it
    EasyDecryptStream dec(source, 9);
    std::string buffer(3000, '\0');
    // The request for 3000 is served by source reads of at most 1024 bytes. The second read
    // returns 476, short of 1024, so decryption stops there with 1500 bytes instead of asking the
    // source again.
    EXPECT_EQ(dec.read(buffer.data(), 3000), 1500u);
    EXPECT_EQ(source.answers, (std::vector<std::uint32_t>{1024, 476}));
    EXPECT_EQ(dec.read(buffer.data(), 0), 0u);
}

TEST(EasyCrypt, RegisterFallsByTheStepPerByte) {
    for (std::uint32_t n : {0u, 1u, 7u, 1024u, 1025u, 4000u}) {
        const std::uint8_t key = 0xC3;
        ByteArrayOutputStream out;
        EasyEncryptStream enc(out, key);
        std::string plain(n, 'q');
        enc.write(plain.data(), n);
        // The register moves once per byte, modulo 256: for n = 1, 0xC3 - 0x6B = 0x58; for n = 0
        // it stays at the key.
        EXPECT_EQ(enc.keyRegister(), static_cast<std::uint8_t>(key - n * kEasyCryptStep));

        MemoryInputStream source(out.data(), out.size());
        EasyDecryptStream dec(source, key);
        // skip must move the register exactly as reading n bytes would.
        EXPECT_EQ(dec.skip(n), n);
        EXPECT_EQ(dec.keyRegister(), static_cast<std::uint8_t>(key - n * kEasyCryptStep));
    }
}

} // namespace
