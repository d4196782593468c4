// Writing 16-bit PCM WAV files at 48 kHz through libsndfile, block by block.
#include "sampler/pcm16_wav_writer.hpp"

#include "sampler/wav_io.hpp"

#include <algorithm>

namespace quillmoth::sampler {
namespace {

constexpr std::size_t BLOCK_FRAMES = 4096;

}  // namespace

std::optional<std::string> Pcm16WavWriter::create(const std::filesystem::path& path, int channels) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sound_ = SoundFile(open_sound_file(path, SFM_WRITE, info));
    if (sound_.file == nullptr) {
        return std::string("WAV CREATE ERR: ") + sf_strerror(nullptr);
    }
    block_.resize(BLOCK_FRAMES * static_cast<std::size_t>(std::max(channels, 1)));  // whole frames
    return std::nullopt;
}

std::optional<std::string> Pcm16WavWriter::append(std::span<const float> interleaved) {
    for (std::size_t start = 0; start < interleaved.size(); start += block_.size()) {
        const std::size_t count = std::min(block_.size(), interleaved.size() - start);
        for (std::size_t i = 0; i < count; ++i) {
            block_[i] = wav_pcm16_from_float(interleaved[start + i]);
        }
        if (sf_write_short(sound_.file, block_.data(), static_cast<sf_count_t>(count)) !=
            static_cast<sf_count_t>(count)) {
            return std::string("WAV WRITE ERR: ") + sf_strerror(sound_.file);
        }
    }
    return std::nullopt;
}

std::optional<std::string> Pcm16WavWriter::finish() {
    if (const int code = sound_.close(); code != 0) {
        return std::string("WAV FINALIZE ERR: ") + sf_error_number(code);
    }
    return std::nullopt;
}

}  // namespace quillmoth::sampler
