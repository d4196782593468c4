// SHA-256, for the content hashes a render lists beside its files (OpenSSL's, which uses the
// processor's SHA instructions where there are any).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quillmoth::persistence {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The hash of a whole file, or nothing when it cannot be read.
std::optional<std::string> sha256_of_file(const std::filesystem::path& path);

}  // namespace quillmoth::persistence
