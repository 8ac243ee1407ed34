#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace nov {

// Attribute values by id 0 to N - 1 with the set of ids given: what the 3D layer commands
// collect and what the 3D layers keep pending until they apply.
template <std::size_t N>
class AttributeValueSet {
public:
    static constexpr std::int32_t kCount = std::int32_t(N);

    // Ids outside 0..N-1 are ignored.
    void set(std::int32_t id, double value) {
        if (id >= 0 && id < kCount) {
            values_[std::size_t(id)] = value;
            given_.set(std::size_t(id));
        }
    }
    bool isSet(std::int32_t id) const {
        return id >= 0 && id < kCount && given_.test(std::size_t(id));
    }
    double value(std::int32_t id) const {
        return (id >= 0 && id < kCount) ? values_[std::size_t(id)] : 0.0;
    }
    // The stored value when the id is given, else the default.
    double getOr(std::int32_t id, double defaultValue) const {
        return isSet(id) ? values_[std::size_t(id)] : defaultValue;
    }
    bool empty() const { return given_.none(); }
    void clear() { given_.reset(); }

    // Calls set(id, value) on target for every given id, ascending.
    template <class Target>
    void applyTo(Target& target) const {
        for (std::int32_t id = 0; id < kCount; ++id) {
            if (isSet(id)) {
                target.setAttribute(id, values_[std::size_t(id)]);
            }
        }
    }

private:
    std::array<double, N> values_{};
    std::bitset<N> given_;
};

} // namespace nov
