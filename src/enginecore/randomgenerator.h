#pragma once

#include "scenario/contextholder.h"

#include <array>
#include <cstdint>

namespace nov {

// The scenario's random numbers: the 32-bit Mersenne Twister (MT19937), new in the state of
// seed 4357. Its state goes into save data, so a loaded game draws the numbers that would have
// followed the save point.
//
// The state is kept as a ring of 1248 words, twice the generator's 624, holding the latest
// words of its sequence, and the position of the next word to temper. Record (no tag, 4996
// bytes): the 1248 words and the position, each a little-endian u32.
class RandomGenerator : public ContextHolder {
public:
    using result_type = std::uint32_t;
    static constexpr std::uint32_t kDefaultSeed = 4357;

    RandomGenerator();

    void seed(std::uint32_t value);
    std::uint32_t next();
    // A uniformly distributed integer from minimum to maximum, both included (the bounds are
    // taken in either order).
    std::int32_t nextInt(std::int32_t minimum, std::int32_t maximum);

    // A uniform random bit generator for the standard distributions.
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    result_type operator()() { return next(); }

    bool reset() override;
    void save(kelp::io::OutputStream& out) override;
    bool load(kelp::io::InputStream& in) override;

private:
    static constexpr std::uint32_t kStateWords = 624;
    static constexpr std::uint32_t kRingWords = 2 * kStateWords;

    void refill(std::uint32_t first);

    std::array<std::uint32_t, kRingWords> words_{};
    std::uint32_t position_ = 0;
};

} // namespace nov
