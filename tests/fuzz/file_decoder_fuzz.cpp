// Seeded mutation runs of the song.qmb decoder and the WAV loader, built with the address and
// undefined-behaviour sanitizers: damaged input must give an error, never a crash or a report.
#include "persistence/project_binary_bundle.hpp"
#include "sampler/wav_io.hpp"

#include "support/temp_dir.hpp"
#include "support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quillmoth {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Flips, overwrites, inserts and cuts a few bytes; boundary values make counts and tags extreme.
void mutate(Bytes& bytes, std::mt19937& rng) {
    // One to eight edits, since the remainder is 0 to 7. They stack: a later edit can hit a byte
    // that an earlier one inserted.
    const int edits = 1 + static_cast<int>(rng() % 8);
    // A cut at position 0 empties the buffer, and the next pass would then take a remainder by
    // zero; the emptiness test ends the loop first.
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 6) {
            // XOR with a one-bit mask is certain to change the byte, while the overwrites below
            // may happen to store the value already there.
            case 0: bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
            case 1: bytes[at] = 0xFF; break;
            case 2: bytes[at] = static_cast<std::uint8_t>(rng()); break;
            case 3:
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                break;
            // The position is less than the size, so at least one byte goes: 10 bytes cut at
            // position 3 leave the first 3.
            case 4: bytes.resize(at); break;
            default: bytes[at] = static_cast<std::uint8_t>(rng() % 3); break;
        }
    }
}

persistence::ProjectBinaryBundle seed_bundle(std::mt19937& rng, bool full_size) {
    persistence::ProjectBinaryBundle bundle;
    bundle.project_name = "fuzz";
    bundle.song_chains.resize(full_size ? 32 : 2);
    bundle.chains.resize(full_size ? 256 : 3);
    bundle.phrases.resize(full_size ? 256 : 2);
    bundle.instruments.resize(full_size ? 64 : 1);
    bundle.tables.resize(full_size ? 64 : 1);
    bundle.sample_filenames = {"", "kick.wav", "\xC3\xA9.wav"};
    for (auto& phrase : bundle.phrases) {
        for (auto& step : phrase) {
            // About half the steps keep their defaults, so the encoder meets filled and untouched
            // steps side by side.
            if (rng() % 2 == 0) {
                step.note = static_cast<std::uint8_t>(rng());
                step.fx[1].cmd = static_cast<std::uint8_t>(rng());
            }
        }
    }
    return bundle;
}

TEST(FileDecoderFuzz, SongFileDecoderSurvivesMutations) {
    std::mt19937 rng(20240601);
    std::size_t accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        // One round in ten, 300 of the 3000, uses the large bundle. Each round encodes a new one,
        // so damage does not pile up from round to round.
        const auto bundle = seed_bundle(rng, round % 10 == 0);
        Bytes bytes = *persistence::encode_project_bundle(bundle).value;
        mutate(bytes, rng);
        const auto decoded = persistence::decode_project_bundle(bytes);
        if (decoded.value) {
            ++accepted;
            // Whatever decodes must encode again (the strings were checked on the way in).
            ASSERT_TRUE(persistence::encode_project_bundle(*decoded.value).value.has_value());
        } else {
            ASSERT_FALSE(decoded.error.empty());
        }
    }
    // Without one accepted input the re-encoding check above would never have run and the test
    // would pass for nothing.
    EXPECT_GT(accepted, 0u);
}

TEST(FileDecoderFuzz, WavLoaderSurvivesMutations) {
    test::TempDir dir;
    const auto path = dir / "fuzz.wav";
    std::mt19937 rng(77);
    const std::array<std::uint32_t, 6> rates = {8000, 22050, 44100, 48000, 96000, 192000};
    std::size_t loaded_count = 0;
    for (int round = 0; round < 400; ++round) {
        test::WavFormat format;
        switch (rng() % 5) {
            case 0: format = {test::WAVE_FORMAT_PCM, false, 1, 0, 8}; break;
            case 1: format = {test::WAVE_FORMAT_PCM, false, 2, 0, 16}; break;
            case 2: format = {test::WAVE_FORMAT_PCM, false, 1, 0, 24}; break;
            case 3: format = {test::WAVE_FORMAT_EXTENSIBLE, false, 3, 0, 32}; break;
            default: format = {test::WAVE_FORMAT_IEEE_FLOAT, true, 2, 0, 32}; break;
        }
        // The rate is drawn apart from the sample format, so each of the six rates can meet each
        // of the five formats.
        format.rate = rates[rng() % rates.size()];
        // Up to 3999 bytes, not rounded to whole samples: 100 bytes of 24-bit data end one byte
        // into the 34th sample.
        Bytes data(static_cast<std::size_t>(rng() % 4000));
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(rng());
        }
        const std::string wav = test::build_wav(format, data);
        Bytes bytes(wav.begin(), wav.end());
        // Mostly header damage: that is where a reader's assumptions live.
        if (rng() % 4 != 0) {
            // Only the first 80 bytes, or the whole of a shorter file, are damaged. The rest is
            // joined on again, so a cut here pulls the sample data forward instead of ending the
            // file early.
            const std::size_t header = std::min<std::size_t>(bytes.size(), 80);
            Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header));
            mutate(head, rng);
            head.insert(head.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.end());
            bytes = std::move(head);
        } else {
            mutate(bytes, rng);
        }
        test::write_file_text(path, std::string(bytes.begin(), bytes.end()));
        const auto loaded = sampler::load_wav_resampled_48k(path);
        if (loaded.ok()) {
            ++loaded_count;
            // The bound must hold whatever rate a damaged header claims. Undamaged input stays far
            // below it: 3999 one-byte samples at 8000 Hz become about 24000 at 48 kHz.
            ASSERT_LE(loaded.samples.size(), 192000u);
            for (const float x : loaded.samples) {
                // Random bytes read as 32-bit floats can be NaN, infinite or huge. A NaN fails
                // both comparisons, so this form rejects it too.
                ASSERT_TRUE(x >= -1.2f && x <= 1.2f) << x;
            }
        } else {
            ASSERT_TRUE(loaded.error.starts_with("WAV OPEN ERR: ")) << loaded.error;
        }
    }
    EXPECT_GT(loaded_count, 0u);
}

}  // namespace
}  // namespace quillmoth
