// Waveform overview of a sample slot.
#include "sampler/sample_slot_data.hpp"

#include <algorithm>
#include <cmath>

namespace quillmoth::sampler {

// Reduces a slot's audio to a fixed number of peaks, and bundles audio, name and source path with
// those peaks so that they start out in agreement.
WaveformPeaks compute_waveform_peaks(std::span<const float> samples) {
    WaveformPeaks peaks{};
    const std::size_t n = samples.size();
    if (n == 0) {
        return peaks;
    }
    // 1000 samples give width 7, so the bins cover 896 of them. With 100 samples the width is 1,
    // and bins from 100 on have an empty range and stay 0.
    const std::size_t width = n < WAVEFORM_PEAK_BINS ? 1 : n / WAVEFORM_PEAK_BINS;
    for (std::size_t bin = 0; bin < WAVEFORM_PEAK_BINS; ++bin) {
        const std::size_t begin = width * bin;
        const std::size_t end = std::min(width * (bin + 1), n);
        float peak = 0.0f;
        for (std::size_t i = begin; i < end; ++i) {
            const float magnitude = std::fabs(samples[i]);
            // A NaN compares false and so never becomes the peak.
            if (magnitude > peak) {
                peak = magnitude;
            }
        }
        peaks[bin] = std::min(peak, 1.0f);
    }
    return peaks;
}

SampleSlotData SampleSlotData::from_samples(std::string name, std::filesystem::path source_path,
                                            std::vector<float> samples) {
    SampleSlotData slot;
    slot.name = std::move(name);
    slot.source_path = std::move(source_path);
    slot.samples = std::move(samples);
    // Reads slot.samples because the parameter has already been moved from.
    slot.peaks = compute_waveform_peaks(slot.samples);
    return slot;
}

}  // namespace quillmoth::sampler
