#pragma once

#include <cstdint>

namespace imagetest {

// A small deterministic generator (SplitMix64) for test data: the same seed gives the same
// sequence on every machine and build.
class TestRandom {
public:
    explicit TestRandom(uint64_t seed) : state_(seed) {}

    uint64_t next64() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t next() { return uint32_t(next64() >> 32); }
    uint8_t byte() { return uint8_t(next64() >> 56); }
    // A value in [lo, hi], both inclusive.
    int32_t range(int32_t lo, int32_t hi) {
        return lo + int32_t(next64() % uint64_t(int64_t(hi) - lo + 1));
    }
    void fill(uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            p[i] = byte();
        }
    }

private:
    uint64_t state_;
};

} // namespace imagetest
