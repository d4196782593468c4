// Writing 16-bit PCM WAV files at 48 kHz through libsndfile, block by block, into a staged temporary.
#include "sampler/pcm16_wav_writer.hpp"

#include "files/staged_file.hpp"
#include "sampler/wav_io.hpp"

#include <algorithm>

namespace quillmoth::sampler {
namespace {

// Streams interleaved samples into a WAV file that takes its final name only once it is complete.
// create opens a staged temporary and lends its descriptor to libsndfile, append converts floats
// one block at a time and passes each block to append_pcm16, and finish closes the library handle,
// syncs if asked, then renames. A descriptor_ of 0 or more marks an unfinished temporary, which
// abandon removes on failure, reuse or destruction.
constexpr std::size_t BLOCK_FRAMES = 4096;
// What the library writes before the samples of a plain 16-bit PCM WAV.
constexpr std::uint64_t HEADER_BYTES = 44;

}  // namespace

Pcm16WavWriter::~Pcm16WavWriter() { abandon(); }

void Pcm16WavWriter::abandon() {
    // The library handle goes before the descriptor, because closing it can still write through
    // that descriptor. With descriptor_ at -1, before create or after finish, nothing else
    // happens.
    sound_ = SoundFile();
    if (descriptor_ >= 0) {
        files::close_unsynced(descriptor_);
        descriptor_ = -1;
        files::discard_staged_file(path_);
    }
}

std::optional<std::string> Pcm16WavWriter::create(const std::filesystem::path& path, int channels,
                                                  WavDurability durability, std::uint64_t expected_frames) {
    abandon();
    durability_ = durability;
    // For example, 48000 stereo frames give 44 + 48000 * 2 * 2 = 192044 bytes. An unknown length
    // stays 0 rather than becoming a bare header size.
    const std::uint64_t expected_bytes =
        expected_frames > 0 ? HEADER_BYTES + expected_frames * 2 * static_cast<std::uint64_t>(std::max(channels, 1))
                            : 0;
    const auto created = files::create_staged_file(path, expected_bytes);
    if (created.descriptor < 0) {
        return "WAV CREATE ERR: " + created.error;
    }
    descriptor_ = created.descriptor;
    path_ = path;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // The library writes through our descriptor and leaves it open: it is synced before the rename.
    sound_ = SoundFile(sf_open_fd(descriptor_, SFM_WRITE, &info, SF_FALSE));
    if (sound_.file == nullptr) {
        std::string error = std::string("WAV CREATE ERR: ") + sf_strerror(nullptr);
        abandon();
        return error;
    }
    block_.resize(BLOCK_FRAMES * static_cast<std::size_t>(std::max(channels, 1)));  // whole frames
    return std::nullopt;
}

std::optional<std::string> Pcm16WavWriter::append(std::span<const float> interleaved) {
    for (std::size_t start = 0; start < interleaved.size(); start += block_.size()) {
        // The last block may be short: 20000 stereo values go out as 8192, 8192 and 3616. The step
        // is the block size set by create, so create must have succeeded first.
        const std::size_t count = std::min(block_.size(), interleaved.size() - start);
        const float* from = interleaved.data() + start;
        short* to = block_.data();
        for (std::size_t i = 0; i < count; ++i) {
            to[i] = wav_pcm16_from_float(from[i]);
        }
        if (auto error = append_pcm16(std::span<const short>(block_).first(count))) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Pcm16WavWriter::append_pcm16(std::span<const short> interleaved) {
    const auto count = static_cast<sf_count_t>(interleaved.size());
    // The count is in single values, not frames, and a partial write is reported as an error.
    if (sf_write_short(sound_.file, interleaved.data(), count) != count) {
        return std::string("WAV WRITE ERR: ") + sf_strerror(sound_.file);
    }
    return std::nullopt;
}

std::optional<std::string> Pcm16WavWriter::finish() {
    if (const int code = sound_.close(); code != 0) {
        abandon();
        return std::string("WAV FINALIZE ERR: ") + sf_error_number(code);
    }
    const int descriptor = descriptor_;
    // Cleared before the descriptor is closed, so a later abandon can neither close it twice nor
    // discard the file. That is why a failed sync has to discard the temporary itself.
    descriptor_ = -1;
    if (durability_ == WavDurability::RenamedUnsynced) {
        files::close_unsynced(descriptor);
    } else if (auto error = files::sync_and_close(descriptor)) {
        files::discard_staged_file(path_);
        return "WAV FINALIZE ERR: " + *error;
    }
    if (auto error = files::commit_staged_file(path_)) {
        return "WAV FINALIZE ERR: " + *error;
    }
    return std::nullopt;
}

}  // namespace quillmoth::sampler
