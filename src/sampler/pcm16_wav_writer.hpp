// Pcm16WavWriter: a 16-bit PCM WAV file at 48 kHz written piece by piece with our own float conversion.
#pragma once

#include "sampler/sound_file.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::sampler {

// Create, append any number of times, finish. Every sample goes through wav_pcm16_from_float (clamp to
// -1..1, times 32767, truncated toward zero), never through libsndfile's own scaling, which wraps values
// beyond full scale. Main thread; never throws; allocates one conversion block at creation.
class Pcm16WavWriter {
public:
    Pcm16WavWriter() = default;

    // Creates or replaces `path` (its folder must exist) with `channels` interleaved channels.
    // "WAV CREATE ERR: {error}" on failure.
    std::optional<std::string> create(const std::filesystem::path& path, int channels);
    // Interleaved samples, whole frames. "WAV WRITE ERR: {error}" on failure.
    std::optional<std::string> append(std::span<const float> interleaved);
    // Completes the header and closes the file. "WAV FINALIZE ERR: {error}" on failure.
    std::optional<std::string> finish();

private:
    SoundFile sound_;
    std::vector<short> block_;
};

}  // namespace quillmoth::sampler
