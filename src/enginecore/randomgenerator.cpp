/*
 * MT19937 kept in a 1248-word ring. seed fills words 0 to 623 and sets the position to 624. next
 * refills the half it is about to read, working from the other half, then tempers the word at the
 * position and moves on. save and load carry the whole ring and position, so draws continue where
 * the save left them.
 */
#include "enginecore/randomgenerator.h"

#include "platform/io/ioexception.h"
#include "platform/io/streamreaders.h"
#include "scenario/streamwriters.h"

#include <random>
#include <utility>

namespace nov {

namespace {

constexpr std::uint32_t kShift = 397;
constexpr std::uint32_t kMatrix = 0x9908b0dfu;

} // namespace

RandomGenerator::RandomGenerator() {
    seed(5489);
    seed(kDefaultSeed);
}

void RandomGenerator::seed(std::uint32_t value) {
    words_[0] = value;
    for (std::uint32_t i = 1; i < kStateWords; ++i) {
        std::uint32_t previous = words_[i - 1];
        // Only the first 624 words are written; the second half keeps its old contents until a
        // refill overwrites it.
        words_[i] = 1812433253u * (previous ^ (previous >> 30)) + i;
    }
    // Position 624 makes the next draw fill words 624 to 1247 from words 0 to 623 and read word
    // 624.
    position_ = kStateWords;
}

// Computes the 624 words that follow those ending just before first, into first .. first +
// 623 of the ring.
void RandomGenerator::refill(std::uint32_t first) {
    for (std::uint32_t n = 0; n < kStateWords; ++n) {
        std::uint32_t target = first + n;
        // k is the word 624 places before target. Target 624 uses words 0, 1 and 397; target 0
        // uses 624, 625 and 1021. For later targets, k+1 and k+397 can fall on words written
        // earlier in this loop, which is why words are filled in ascending order.
        std::uint32_t k = (target + kRingWords - kStateWords) % kRingWords;
        std::uint32_t upper = words_[k] & 0x80000000u;
        std::uint32_t lower = words_[(k + 1) % kRingWords] & 0x7fffffffu;
        std::uint32_t t = upper | lower;
        std::uint32_t word = words_[(k + kShift) % kRingWords] ^ (t >> 1);
        if ((words_[(k + 1) % kRingWords] & 1) != 0) {
            word ^= kMatrix;
        }
        words_[target] = word;
    }
}

std::uint32_t RandomGenerator::next() {
    // The halves alternate: reading past word 623 refills the second half, and reaching 1248
    // refills the first half and starts over at 0.
    if (position_ == kStateWords) {
        refill(kStateWords);
    } else if (position_ >= kRingWords) {
        refill(0);
        position_ = 0;
    }
    std::uint32_t y = words_[position_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

std::int32_t RandomGenerator::nextInt(std::int32_t minimum, std::int32_t maximum) {
    if (minimum > maximum) {
        std::swap(minimum, maximum);
    }
    // The distribution draws through operator(), min and max; how many words one call uses depends
    // on the standard library. nextInt(6, 1) draws from 1 to 6.
    std::uniform_int_distribution<std::int32_t> distribution(minimum, maximum);
    return distribution(*this);
}

bool RandomGenerator::reset() {
    seed(kDefaultSeed);
    return true;
}

void RandomGenerator::save(kelp::io::OutputStream& out) {
    for (std::uint32_t word : words_) {
        writeU32(out, word);
    }
    writeU32(out, position_);
}

bool RandomGenerator::load(kelp::io::InputStream& in) {
    // Everything is read into locals first, so if a read throws, the generator keeps its current
    // state.
    std::array<std::uint32_t, kRingWords> words;
    for (std::uint32_t& word : words) {
        word = kelp::io::readU32(in);
    }
    std::uint32_t position = kelp::io::readU32(in);
    // A negative position would index before the ring: the record is malformed.
    if (position > 0x7fffffffu) {
        throw kelp::io::IOFormatException();
    }
    words_ = words;
    // A position beyond the ring behaves as its end (the next draw refills the first half).
    position_ = position > kRingWords ? kRingWords : position;
    return true;
}

} // namespace nov
