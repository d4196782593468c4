// HashNoise: white noise from a hashed 32-bit counter, identical on every machine and seedable.
#pragma once

#include <cstdint>

namespace quillmoth::dsp {

// Each sample increments the counter and hashes it three times by x = ((x >> 16) ^ x) * 0x45d9f3b
// (32-bit wrap); the top 24 bits of the result, scaled by 2^-23, minus 1, give a value in [-1, 1).
// Stateless apart from the counter, so two voices with different counters are uncorrelated.
class HashNoise {
public:
    HashNoise() = default;
    explicit HashNoise(std::uint32_t counter) : counter_(counter) {}

    static constexpr std::uint32_t hash(std::uint32_t x) noexcept {
        x = ((x >> 16) ^ x) * 0x45d9f3bu;
        x = ((x >> 16) ^ x) * 0x45d9f3bu;
        x = ((x >> 16) ^ x) * 0x45d9f3bu;
        return x;
    }

    float process() noexcept {
        ++counter_;
        return static_cast<float>(hash(counter_) >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }

    std::uint32_t counter() const noexcept { return counter_; }

private:
    std::uint32_t counter_ = 0;
};

}  // namespace quillmoth::dsp
