// The render's content hashes: the published SHA-256 test vectors, from memory and from a file.
#include "persistence/sha256.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace quillmoth::persistence {
namespace {

TEST(Sha256, GivesThePublishedDigestsOfBytesAndFiles) {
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
        // Longer than the file reader's 64 KiB chunk, so several reads take part.
        {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 8));
        std::string all;
        for (std::size_t i = 0; i < c.repeat; ++i) {
            all += c.input;
        }
        EXPECT_EQ(sha256_hex({reinterpret_cast<const std::uint8_t*>(all.data()), all.size()}), c.digest);
        const auto file = dir / "input.bin";
        std::ofstream(file, std::ios::binary) << all;
        EXPECT_EQ(sha256_of_file(file), std::optional<std::string>(c.digest));
    }
    EXPECT_EQ(sha256_of_file(dir / "missing.bin"), std::nullopt);
}

}  // namespace
}  // namespace quillmoth::persistence
