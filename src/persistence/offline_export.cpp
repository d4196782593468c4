// The offline export: a private engine fed like the live one, rendered in one pass into 17 WAVs and a MIDI file.
#include "persistence/offline_export.hpp"

#include "sampler/pcm16_wav_writer.hpp"

#include <array>

namespace quillmoth::persistence {

std::optional<std::string> write_stereo_wav_48k(const std::filesystem::path& path, std::span<const float> interleaved) {
    sampler::Pcm16WavWriter writer;
    if (auto error = writer.create(path, 2)) {
        return error;
    }
    const std::size_t whole = interleaved.size() & ~std::size_t{1};
    if (auto error = writer.append(interleaved.first(whole))) {
        return error;
    }
    if (whole < interleaved.size()) {
        const std::array<float, 2> last = {interleaved.back(), 0.0f};
        if (auto error = writer.append(last)) {
            return error;
        }
    }
    return writer.finish();
}

}  // namespace quillmoth::persistence
