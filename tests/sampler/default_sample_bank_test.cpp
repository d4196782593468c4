// The factory bank: recipe values worked out independently, first start, replaced and missing files.
#include "sampler/default_sample_bank.hpp"

#include "sampler/wav_io.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quillmoth::sampler {
namespace {

using test::TempDir;

// One spot check: the recipe name selects the buffer, the index the sample in it. The struct is
// filled by position, so the field order matters to the table below.
struct RecipeValue {
    const char* recipe;
    std::size_t index;
    double expected;  // evaluated in double precision from the recipe text
};

TEST(DefaultSampleBank, RecipesMatchAnIndependentEvaluation) {
    const auto drum = synthesize_drum_break();
    const auto chop = synthesize_amen_chop();
    const auto stab = synthesize_chord_stab();
    const auto vocal = synthesize_vocal_phrase();
    ASSERT_EQ(drum.size(), 90000u);
    ASSERT_EQ(chop.size(), 90000u);
    ASSERT_EQ(stab.size(), 48000u);
    ASSERT_EQ(vocal.size(), 48000u);
    // The indices are picked to land on each voice and on its edges. Samples 87186 and 87187 sit
    // on either side of a retrigger, where the value jumps from about 0.16 to 0.43, so an onset
    // that is off by one sample fails here.
    const std::vector<RecipeValue> cases = {
        {"drum", 0, -0.0006180176912432244},    // kick, first sample
        {"drum", 1000, -0.5836439317332558},    // kick
        {"drum", 5635, -0.5597294066613653},    // hat
        {"drum", 22700, -0.13055804233861706},  // snare
        {"drum", 34050, -0.527014532487442},    // tom
        {"drum", 78800, -0.2287227475716442},   // cymbal
        {"drum", 87186, 0.16476563150296722},   // last tom, just before its second hit
        {"drum", 87187, 0.4252611192171382},    // second hit: t restarts, phase runs on
        {"drum", 87275, -0.5715017631086379},
        {"chop", 0, -0.21020586810078892},  // kick over the bed
        {"chop", 500, -0.3495074035053954},
        {"chop", 22600, -0.31010555041128113},  // snare
        {"chop", 11290, 0.2726568348053911},    // bed only
        {"stab", 0, 0.0},
        {"stab", 2400, -0.2915331260823158},
        {"stab", 30000, -0.04201352145378721},
        {"vocal", 0, 0.0},
        {"vocal", 2400, 0.6748388413810289},
        {"vocal", 24000, 0.04240130383789676},
    };
    for (const auto& c : cases) {
        // Copied into a string so that the comparisons below look at the text and not at pointer
        // values.
        const std::string recipe = c.recipe;
        const auto& samples = recipe == "drum" ? drum : recipe == "chop" ? chop : recipe == "stab" ? stab : vocal;
        // Single-precision arguments of sines near 2000 rad carry about 1e-4 of phase error.
        EXPECT_NEAR(samples[c.index], c.expected, 1e-3) << c.recipe << " " << c.index;
    }
    // The spot checks cover a few indices only, so the range is checked over every sample. A value
    // outside it could not be stored in 16 bits without clipping.
    for (const auto* samples : {&drum, &chop, &stab, &vocal}) {
        EXPECT_TRUE(std::all_of(samples->begin(), samples->end(), [](float x) { return x >= -1.0f && x <= 1.0f; }));
    }
}

TEST(DefaultSampleBank, FirstStartWritesAndLoadsTheFourFiles) {
    TempDir dir;
    // Not created here: the bank has to make the folder itself on a first start.
    const auto folder = dir / "samples";
    const auto slots = ensure_default_wav_bank(folder);
    const std::array<std::size_t, 4> lengths = {90000, 90000, 48000, 48000};
    for (std::size_t k = 0; k < 4; ++k) {
        const auto path = folder / DEFAULT_BANK_FILE_NAMES[k];
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(slots[k].name, DEFAULT_BANK_FILE_NAMES[k]);
        EXPECT_EQ(slots[k].source_path, path);
        ASSERT_EQ(slots[k].samples.size(), lengths[k]) << k;
        // Written as 16-bit: every reloaded value is a whole number of 1/32767 steps.
        for (std::size_t i = 0; i < slots[k].samples.size(); i += 997) {
            // Undoes the loader's scaling. A slot filled straight from the recipe, without the
            // trip through the file, would give fractional steps here.
            const double steps = static_cast<double>(slots[k].samples[i]) * 32767.0;
            EXPECT_NEAR(steps, std::round(steps), 1e-3) << k << " " << i;
        }
        EXPECT_EQ(slots[k].peaks, compute_waveform_peaks(slots[k].samples));
        int code = 0;
        // soxi reads the file independently of the project's own loader, so an error shared by
        // writer and loader cannot hide. Its -s option prints the sample count and -r the rate,
        // each with a newline.
        const auto frames = test::run_shell("soxi -s '" + path.string() + "'", &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(frames, std::to_string(lengths[k]) + "\n");
        EXPECT_EQ(test::run_shell("soxi -r '" + path.string() + "'"), "48000\n");
    }
    // Slots beyond the four bank files carry the name EMPTY, not an empty string, and have neither
    // audio nor a path.
    for (std::size_t k = 4; k < NUM_SAMPLE_SLOTS; ++k) {
        EXPECT_EQ(slots[k].name, "EMPTY");
        EXPECT_TRUE(slots[k].samples.empty());
        EXPECT_TRUE(slots[k].source_path.empty());
    }
    // The written stab is the recipe, quantised to 16 bits.
    const auto stab = synthesize_chord_stab();
    for (std::size_t i = 0; i < stab.size(); i += 101) {
        // The same rounding as the writer, then the loader's division by 32767, so the two scales
        // have to agree.
        EXPECT_FLOAT_EQ(slots[2].samples[i], static_cast<float>(wav_pcm16_from_float(stab[i])) / 32767.0f) << i;
    }
}

TEST(DefaultSampleBank, ReplacedFilesAreLoadedAndOnlyMissingFilesAreWritten) {
    TempDir dir;
    const auto folder = dir / "samples";
    std::filesystem::create_directories(folder);
    // The user's own chord: one second of 44.1 kHz stereo.
    const test::WavFormat stereo{test::WAVE_FORMAT_PCM, false, 2, 44100, 16};
    // Interleaved stereo needs two values per frame, so 88200 values make the one second.
    const std::string user_file = test::build_int_wav(stereo, std::vector<std::int64_t>(2 * 44100, 1000));
    test::write_file_text(folder / "chord_stab.wav", user_file);
    // The chord is already there, so this first call has to write only the other three files.
    ensure_default_wav_bank(folder);
    const std::string drum_bytes = test::read_file_text(folder / "drum_break_128.wav");

    std::filesystem::remove(folder / "mic_take_01.wav");
    // Cutting the file and adding a marker makes any rewrite visible. The file still exists, so
    // the next call must leave its bytes alone even though its audio is damaged.
    test::write_file_text(folder / "drum_break_128.wav", drum_bytes.substr(0, 1000) + "marker");
    const auto slots = ensure_default_wav_bank(folder);

    EXPECT_EQ(test::read_file_text(folder / "chord_stab.wav"), user_file);
    // One second at 44.1 kHz becomes 48000 samples at the bank's rate.
    ASSERT_EQ(slots[2].samples.size(), 48000u);
    // The input is constant and equal in both channels, so conversion leaves its level at 1000
    // steps, away from the ends.
    EXPECT_FLOAT_EQ(slots[2].samples[100], 1000.0f / 32767.0f);
    EXPECT_EQ(test::read_file_text(folder / "drum_break_128.wav"), drum_bytes.substr(0, 1000) + "marker");
    EXPECT_EQ(slots[3].samples.size(), 48000u);
    // The rewritten slot must hold what the file on disk gives, not the unrounded recipe.
    EXPECT_EQ(load_wav_resampled_48k(folder / "mic_take_01.wav").samples, slots[3].samples);
}

TEST(DefaultSampleBank, UnreadableOrUnwritableFilesLeaveTheirSlotEmpty) {
    TempDir dir;
    const auto folder = dir / "samples";
    // The path exists, so it does not count as missing, yet it cannot be read as audio.
    std::filesystem::create_directories(folder / "amen_chop_16.wav");  // a folder where a file should be
    test::write_file_text(folder / "chord_stab.wav", "not audio");
    const auto slots = ensure_default_wav_bank(folder);
    // A failure stays within its slot: the first and last files are still written and loaded
    // around the two bad ones.
    EXPECT_EQ(slots[0].samples.size(), 90000u);
    EXPECT_EQ(slots[1].name, "EMPTY");
    EXPECT_EQ(slots[2].name, "EMPTY");
    EXPECT_TRUE(slots[2].samples.empty());
    EXPECT_EQ(slots[3].samples.size(), 48000u);

    test::write_file_text(dir / "blocker", "x");  // the bank folder cannot be created under a file
    for (const auto& slot : ensure_default_wav_bank(dir / "blocker" / "samples")) {
        EXPECT_EQ(slot.name, "EMPTY");
    }
}

}  // namespace
}  // namespace quillmoth::sampler
