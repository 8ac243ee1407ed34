#include "fixtures/lzencoder.h"
#include "image/lzdecoder.h"
#include "support/image/testimages.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kelp::image::decompressLz;
using kelp::image::decompressLzExact;
using quaven::fixtures::compressLz;
using quaven::fixtures::LzStreamWriter;
using Bytes = std::vector<uint8_t>;

struct Decoded {
    bool ok = false;
    Bytes out;
    size_t written = 0;
    size_t consumed = 0;
};

// Decodes from a buffer that ends at a guard page into an output buffer that also ends at
// one, so that any read or write past either end faults.
Decoded decode(const Bytes& stream, size_t outSize) {
    imagetest::GuardedBuffer in(stream.size());
    if (!stream.empty()) {
        std::memcpy(in.data(), stream.data(), stream.size());
    }
    imagetest::GuardedBuffer out(outSize);
    std::memset(out.data(), 0xCD, outSize);
    Decoded d;
    d.ok = decompressLz(in.data(), stream.size(), out.data(), outSize, &d.written, &d.consumed);
    d.out.assign(out.data(), out.data() + outSize);
    return d;
}

TEST(LzDecoder, EmptyStreamIsThreeBytes) {
    const Decoded d = decode({0x00, 0x00, 0xFF}, 4);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.written, 0u);
    EXPECT_EQ(d.consumed, 3u);
    EXPECT_EQ(d.out, Bytes(4, 0xCD)) << "the rest of the output is left as it was";
}

TEST(LzDecoder, OneLiteralThenEnd) {
    const Decoded d = decode({0x01, 0x00, 0x41, 0xFF}, 1);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.written, 1u);
    EXPECT_EQ(d.consumed, 4u);
    EXPECT_EQ(d.out, Bytes{0x41});
}

TEST(LzDecoder, LongestRunFromDistanceOne) {
    LzStreamWriter w;
    w.literal(0x5A);
    w.longMatch(1, 272);
    w.end();
    const Decoded d = decode(w.bytes(), 273);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out, Bytes(273, 0x5A));
}

// The 17th bit of a stream comes from a new word read where the input stands at that moment,
// here between the distance byte and the length bits of a long match.
TEST(LzDecoder, FlagWordReadInsideAToken) {
    // 14 literals use bits 0-13; the long match takes bits 14 and 15 (kind), then its distance
    // bits (h = 0, s1 = 1) come from the second word, then the distance byte; its length bits
    // (0 1: length 4) follow in the same second word.
    // Bits 0-13 of the first word are literals, bit 14 = 0 and bit 15 = 1 start the match.
    Bytes s = {0xFF, 0xBF};
    for (int i = 0; i < 14; ++i) {
        s.push_back(uint8_t('a' + i));
    }
    // Second word: bit 0 = h (0), bit 1 = s1 (1), bits 2-3 = length 0 1, bits 4-6 = end token.
    s.push_back(0x0A);
    s.push_back(0x00);
    s.push_back(0x02); // distance 3
    s.push_back(0xFF); // end token's byte
    const Decoded d = decode(s, 18);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "abcdefghijklmnlmnl");
    EXPECT_EQ(d.consumed, s.size());

    // The writer produces exactly these bytes.
    LzStreamWriter w;
    for (int i = 0; i < 14; ++i) {
        w.literal(uint8_t('a' + i));
    }
    w.longMatch(3, 4);
    w.end();
    EXPECT_EQ(w.bytes(), s);
}

TEST(LzDecoder, ShortMatchDistances) {
    // Byte 0xFE means distance 255; the far form reaches 2303.
    Bytes data(2400);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 7 + i / 256);
    }
    for (unsigned distance : {1u, 2u, 255u, 256u, 257u, 1023u, 1024u, 2047u, 2303u}) {
        LzStreamWriter w;
        for (unsigned i = 0; i < distance; ++i) {
            w.literal(data[i]);
        }
        w.shortMatch(distance);
        w.end();
        const Decoded d = decode(w.bytes(), distance + 2);
        ASSERT_TRUE(d.ok) << distance;
        EXPECT_EQ(d.out[distance], data[0]) << distance;
        EXPECT_EQ(d.out[distance + 1], distance == 1 ? data[0] : data[1]) << distance;
    }
    // The near form's byte for distance 255 is 0xFE.
    LzStreamWriter w;
    w.shortMatch(255);
    EXPECT_EQ(w.bytes().back(), 0xFE);
}

// Every distance class at its bounds, and every length row at its bounds.
TEST(LzDecoder, LongMatchClassesAndRows) {
    const Bytes prefix = quaven::fixtures::lzExerciseData(3, 8192);
    const unsigned distances[] = {1,    2,    256,  257,  512,  513,  768,  1024,
                                  1025, 2048, 2049, 3000, 4096, 4097, 6000, 8192};
    const unsigned lengths[] = {3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 18, 100, 271, 272};
    for (unsigned distance : distances) {
        for (unsigned length : lengths) {
            LzStreamWriter w;
            for (unsigned i = 0; i < distance; ++i) {
                w.literal(prefix[i]);
            }
            w.longMatch(distance, length);
            w.end();
            const Decoded d = decode(w.bytes(), distance + length);
            ASSERT_TRUE(d.ok) << distance << " " << length;
            Bytes expected(prefix.begin(), prefix.begin() + distance);
            for (unsigned i = 0; i < length; ++i) {
                expected.push_back(expected[expected.size() - distance]);
            }
            ASSERT_EQ(d.out, expected) << distance << " " << length;
            ASSERT_EQ(d.consumed, w.bytes().size());
        }
    }
}

// Hand-assembled broken streams: each returns false without touching memory outside the
// buffers (both end at guard pages).
TEST(LzDecoder, MalformedStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t outSize;
        size_t written;
    };
    auto stream = [](auto build) {
        LzStreamWriter w;
        build(w);
        return w.bytes();
    };
    const Case cases[] = {
        {"empty input", {}, 4, 0},
        {"one byte of a flag word", {0x01}, 4, 0},
        {"literal byte missing", {0x01, 0x00}, 4, 0},
        {"no end token", {0x03, 0x00, 'a', 'b'}, 4, 2},
        {"end token byte missing", {0x00, 0x00}, 4, 0},
        {"second flag word truncated",
         [&] {
             Bytes s = stream([](LzStreamWriter& w) {
                 for (int i = 0; i < 16; ++i) {
                     w.literal('x');
                 }
             });
             s.push_back(0x00);
             return s;
         }(),
         32, 16},
        {"literal past the output", stream([](LzStreamWriter& w) {
             w.literal('a');
             w.literal('b');
             w.end();
         }),
         1, 1},
        {"copy past the output", stream([](LzStreamWriter& w) {
             w.literal('a');
             w.longMatch(1, 10);
             w.end();
         }),
         8, 1},
        {"short match before the start", stream([](LzStreamWriter& w) {
             w.literal('a');
             w.shortMatch(2);
             w.end();
         }),
         8, 1},
        {"long match before the start", stream([](LzStreamWriter& w) {
             w.literal('a');
             w.literal('b');
             w.longMatch(3, 3);
             w.end();
         }),
         8, 2},
        {"match on an empty output", stream([](LzStreamWriter& w) {
             w.shortMatch(1);
             w.end();
         }),
         8, 0},
        {"distance byte missing", stream([](LzStreamWriter& w) {
             w.literal('a');
             w.bit(0);
             w.bit(1);
             w.bit(0);
             w.bit(1);
         }),
         8, 1},
        {"length byte missing", stream([](LzStreamWriter& w) {
             w.literal('a');
             w.bit(0);
             w.bit(1);
             w.bit(0);
             w.bit(1);
             w.byte(0);
             for (int i = 0; i < 5; ++i) {
                 w.bit(0);
             }
             w.bit(1);
         }),
         300, 1},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.stream, c.outSize);
        EXPECT_FALSE(d.ok) << c.name;
        EXPECT_EQ(d.written, c.written) << c.name;
        EXPECT_LE(d.consumed, c.stream.size()) << c.name;
    }
}

TEST(LzDecoder, TrailingInputIsIgnored) {
    const Decoded d = decode({0x01, 0x00, 0x41, 0xFF, 0x12, 0x34}, 1);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.consumed, 4u);
}

TEST(LzDecoder, ExactDecodingRejectsAShortOutput) {
    const Bytes s = {0x01, 0x00, 0x41, 0xFF};
    uint8_t out[2] = {0, 0};
    EXPECT_FALSE(decompressLzExact(s.data(), s.size(), out, 2));
    EXPECT_TRUE(decompressLzExact(s.data(), s.size(), out, 1));
}

// The encoder's streams decode to their input, and the exercise data reaches every token
// class, distance class and length row.
TEST(LzDecoder, RoundTripThroughTheEncoder) {
    quaven::fixtures::LzTokenStats stats;
    const Bytes data = quaven::fixtures::lzExerciseData(11, 60000);
    const Bytes stream = compressLz(data, &stats);
    EXPECT_LT(stream.size(), data.size());
    const Decoded d = decode(stream, data.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out, data);
    EXPECT_EQ(d.consumed, stream.size());
    EXPECT_GT(stats.literals, 0u);
    EXPECT_GT(stats.shortNear, 0u);
    EXPECT_GT(stats.shortFar, 0u);
    for (size_t i = 0; i < stats.longDistance.size(); ++i) {
        EXPECT_GT(stats.longDistance[i], 0u) << "distance class " << i;
    }
    for (size_t i = 0; i < stats.longLength.size(); ++i) {
        EXPECT_GT(stats.longLength[i], 0u) << "length row " << i;
    }

    for (uint64_t seed = 0; seed < 20; ++seed) {
        const Bytes random = quaven::fixtures::lzExerciseData(seed, 100 + seed * 397);
        const Decoded r = decode(compressLz(random), random.size());
        ASSERT_TRUE(r.ok) << seed;
        EXPECT_EQ(r.out, random) << seed;
    }
    const Decoded none = decode(compressLz(Bytes{}), 1);
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.written, 0u);
}

} // namespace
