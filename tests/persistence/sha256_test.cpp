// SHA-256 against the published test vectors, with and without the processor's SHA instructions.
#include "persistence/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoth::persistence {
namespace {

TEST(Sha256, GivesThePublishedDigests) {
    struct Case {
        std::string input;
        std::size_t repeat;
        const char* digest;
    };
    const Case cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const bool portable : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.input.substr(0, 8) + (portable ? " portable" : ""));
            Sha256 hash(portable);
            // Fed in uneven pieces, so whole blocks and the buffered rest both take part.
            std::string all;
            for (std::size_t i = 0; i < c.repeat; ++i) {
                all += c.input;
            }
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(all.data());
            std::size_t at = 0;
            for (std::size_t piece = 1; at < all.size(); piece = piece * 3 % 1000 + 1) {
                const std::size_t n = std::min(piece, all.size() - at);
                hash.update({bytes + at, n});
                at += n;
            }
            EXPECT_EQ(hash.hex_digest(), c.digest);
        }
    }
}

}  // namespace
}  // namespace quillmoth::persistence
