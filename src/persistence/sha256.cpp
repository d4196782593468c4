/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, for bytes in memory or for a file read
 * in chunks, and returns them as lower-case hex. Both paths start a context, feed it data and
 * finish it once, in that order. The context is owned by a smart pointer, so early returns free it
 * too. A failure gives an empty string for memory input and no value for a file.
 */
#include "persistence/sha256.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <vector>

namespace quillmoth::persistence {
namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Returns null both when allocation fails and when initialisation fails, so callers need a single
// check.
DigestContext start_sha256() {
    DigestContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        context.reset();
    }
    return context;
}

// Ends the digest; the context takes no more data after this without a new initialisation. Each
// byte becomes two digits, high half first, so 0xAF is written as "af".
std::optional<std::string> finish_hex(EVP_MD_CTX* context) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) {
        return std::nullopt;
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(DIGITS[digest[i] >> 4]);
        hex.push_back(DIGITS[digest[i] & 0x0f]);
    }
    return hex;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    const DigestContext context = start_sha256();
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) {
        return {};
    }
    return finish_hex(context.get()).value_or("");
}

std::optional<std::string> sha256_of_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const DigestContext context = start_sha256();
    if (!in || !context) {
        return std::nullopt;
    }
    std::vector<char> chunk(1 << 16);
    // The last read usually comes up short and sets the stream's fail state, which ends the loop,
    // but gcount() still reports the bytes it got and they are hashed first. An empty file passes
    // through once with zero bytes and gets the digest of empty input.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (EVP_DigestUpdate(context.get(), chunk.data(), got) != 1) {
            return std::nullopt;
        }
    }
    // Reaching the end of the file is the normal way out of the loop; only a bad stream means a
    // read error, and then a partial hash must not be returned.
    if (in.bad()) {
        return std::nullopt;
    }
    return finish_hex(context.get());
}

}  // namespace quillmoth::persistence
