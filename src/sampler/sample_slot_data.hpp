// SampleSlotData: one sample slot's audio on the model side, with its 128-bin waveform overview.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::sampler {

inline constexpr std::size_t NUM_SAMPLE_SLOTS = 16;
inline constexpr std::size_t SAMPLE_SLOT_CAPACITY = 192000;  // samples per slot: 4 s at 48 kHz
inline constexpr std::size_t SAMPLE_RATE_HZ = 48000;         // all sample audio is mono 48 kHz float
inline constexpr std::size_t WAVEFORM_PEAK_BINS = 128;

using WaveformPeaks = std::array<float, WAVEFORM_PEAK_BINS>;

// Peaks of n samples: bins of width n/128 (1 when n < 128); each bin's largest absolute value,
// NaN skipped, clamped to 0..1. Samples past 128 x width do not contribute.
WaveformPeaks compute_waveform_peaks(std::span<const float> samples);

struct SampleSlotData {
    std::string name = "EMPTY";         // display and file name; "EMPTY" for a slot that never held audio
    std::filesystem::path source_path;  // file the audio came from; empty when none
    std::vector<float> samples;         // mono 48 kHz, at most SAMPLE_SLOT_CAPACITY values
    WaveformPeaks peaks{};              // always the overview of `samples`

    // Takes the audio as it is (no trimming, no copy) and computes its overview.
    static SampleSlotData from_samples(std::string name, std::filesystem::path source_path, std::vector<float> samples);
};

}  // namespace quillmoth::sampler
