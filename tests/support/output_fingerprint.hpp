// OutputFingerprint: a 64-bit FNV-1a hash of rendered values, for tests that pin an output bit for bit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace quillmoth::test {

// Floats are hashed by their bit patterns, so -0.0 and 0.0 differ and any change of rounding shows.
class OutputFingerprint {
public:
    void add_bytes(std::span<const std::byte> bytes) noexcept {
        for (std::byte b : bytes) {
            hash_ = (hash_ ^ static_cast<std::uint64_t>(b)) * PRIME;
        }
    }
    void add(float value) noexcept { add_integer(std::bit_cast<std::uint32_t>(value)); }
    void add(std::span<const float> values) noexcept {
        for (float v : values) {
            add(v);
        }
    }
    template <typename Integer>
    void add_integer(Integer value) noexcept {
        auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < sizeof(Integer); ++i) {
            hash_ = (hash_ ^ (bits & 0xFF)) * PRIME;
            bits >>= 8;
        }
    }

    std::uint64_t value() const noexcept { return hash_; }
    // "0x" and sixteen upper-case hex digits: compared as text, a failure prints a value ready to paste.
    static std::string text(std::uint64_t value) {
        char out[24];
        std::snprintf(out, sizeof out, "0x%016llX", static_cast<unsigned long long>(value));
        return out;
    }
    std::string text() const { return text(hash_); }

private:
    static constexpr std::uint64_t PRIME = 0x100000001B3ull;
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

}  // namespace quillmoth::test
