// The factory sample bank: four synthesised WAV files in the `samples` folder, loaded into slots 0-3.
#pragma once

#include "sampler/sample_slot_data.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quillmoth::sampler {

inline constexpr std::size_t DEFAULT_BANK_FILES = 4;
// File names by slot 0-3.
inline constexpr std::array<std::string_view, DEFAULT_BANK_FILES> DEFAULT_BANK_FILE_NAMES = {
    "drum_break_128.wav",
    "amen_chop_16.wav",
    "chord_stab.wav",
    "mic_take_01.wav",
};
inline constexpr std::size_t BANK_SLICE_SAMPLES = 5625;  // one sixteenth note at 128 BPM, 48 kHz
inline constexpr std::size_t BANK_SLICES = 16;

// The recipes, sample by sample in 32-bit float; every value lies within -1..1.
std::vector<float> synthesize_drum_break();    // 90000 samples: 16 slices K H K H S H T H H S K H S K C T2
std::vector<float> synthesize_amen_chop();     // 90000 samples: 16 slices over a noise bed
std::vector<float> synthesize_chord_stab();    // 48000 samples: five-note saw chord
std::vector<float> synthesize_vocal_phrase();  // 48000 samples: vowel-like phrase (also the microphone fallback)

// Writes each of the four files that is missing in `folder` (creating it), then loads all four through
// load_wav_resampled_48k. Files that exist are loaded as they are, never rewritten. Slots whose file
// cannot be written or read, and slots 4-15, are the default empty slot. Reports nothing.
std::array<SampleSlotData, NUM_SAMPLE_SLOTS> ensure_default_wav_bank(const std::filesystem::path& folder);

// Its two halves, for a start-up whose saved session may replace every slot: the files written where
// missing (a failed write is not reported), and the four loaded as they are.
void write_missing_default_wav_files(const std::filesystem::path& folder);
std::array<SampleSlotData, NUM_SAMPLE_SLOTS> load_default_wav_bank(const std::filesystem::path& folder);

}  // namespace quillmoth::sampler
