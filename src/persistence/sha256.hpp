// SHA-256, for the content hashes a render lists beside its files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quillmoth::persistence {

class Sha256 {
public:
    // The processor's SHA instructions are used where it has them, unless `portable_only`.
    explicit Sha256(bool portable_only = false) : portable_only_(portable_only) {}
    void update(std::span<const std::uint8_t> bytes) noexcept;
    // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string hex_digest();

private:
    void compress(const std::uint8_t* block) noexcept;

    std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes
    bool portable_only_ = false;
};

// The hash of a whole file, or nothing when it cannot be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace quillmoth::persistence
