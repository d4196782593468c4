// Pcm16WavWriter: a 16-bit PCM WAV file at 48 kHz written piece by piece with our own float conversion.
#pragma once

#include "sampler/sound_file.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::sampler {

// Whether finish flushes the file to the disk before it takes its name. A sample kept in a project is
// the user's audio and is kept as safely as the song file; an export, which the song renders again any
// time, is not held up by the flush (17 files of an 8-row export take some 50 ms to sync).
enum class WavDurability { SyncedBeforeRename, RenamedUnsynced };

// Create, append any number of times, finish. Every sample goes through wav_pcm16_from_float (clamp to
// -1..1, times 32767, truncated toward zero), never through libsndfile's own scaling, which wraps values
// beyond full scale. The file is written as "<path>.tmp" beside `path` and takes its name only when
// finish succeeds, so a failed write leaves the old file whole and a link at either name is replaced,
// never followed; a writer destroyed before finish removes its temporary. Main thread or one worker
// thread per writer; never throws; allocates one conversion block at creation.
class Pcm16WavWriter {
public:
    Pcm16WavWriter() = default;
    ~Pcm16WavWriter();
    Pcm16WavWriter(const Pcm16WavWriter&) = delete;
    Pcm16WavWriter& operator=(const Pcm16WavWriter&) = delete;

    // Starts the file that is to replace `path` (its folder must exist) with `channels` interleaved
    // channels. `expected_frames`, when known, lets the file's space be reserved at once (a hint; the
    // file holds what is appended either way). "WAV CREATE ERR: {error}" on failure.
    std::optional<std::string> create(const std::filesystem::path& path, int channels,
                                      WavDurability durability = WavDurability::SyncedBeforeRename,
                                      std::uint64_t expected_frames = 0);
    // Interleaved samples, whole frames. "WAV WRITE ERR: {error}" on failure.
    std::optional<std::string> append(std::span<const float> interleaved);
    // Interleaved samples already converted with wav_pcm16_from_float, whole frames; as append.
    std::optional<std::string> append_pcm16(std::span<const short> interleaved);
    // Completes the header, flushes the file to the disk (unless created RenamedUnsynced) and renames it
    // over `path`.
    // "WAV FINALIZE ERR: {error}" on failure (the temporary is then removed and `path` left as it was).
    std::optional<std::string> finish();

private:
    void abandon();

    SoundFile sound_;
    int descriptor_ = -1;  // of the temporary, open from create until finish
    WavDurability durability_ = WavDurability::SyncedBeforeRename;
    std::filesystem::path path_;
    std::vector<short> block_;
};

}  // namespace quillmoth::sampler
