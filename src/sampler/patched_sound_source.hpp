// PatchedSoundSource: a file handed to libsndfile with a few of its bytes read as other values.
#pragma once

#include "sampler/sound_file.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quillmoth::sampler {

// For headers the library refuses although the file is fine to read otherwise (a sample rate field of
// 0): the library reads the file through this source, which shows `bytes` at `offset` instead of what
// the file holds there. The file itself is never written. The source must outlive the handle that
// open() returns. Main thread.
class PatchedSoundSource {
public:
    PatchedSoundSource(const std::filesystem::path& path, std::uint64_t offset, std::vector<std::uint8_t> bytes);
    PatchedSoundSource(const PatchedSoundSource&) = delete;
    PatchedSoundSource& operator=(const PatchedSoundSource&) = delete;

    // sf_open_virtual for reading; nullptr when the file cannot be read or the library refuses it.
    SNDFILE* open(SF_INFO& info);

private:
    static sf_count_t length_of(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* out, sf_count_t count, void* self);
    static sf_count_t write(const void* in, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    std::ifstream file_;
    sf_count_t length_ = 0;
    sf_count_t position_ = 0;
    std::uint64_t offset_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace quillmoth::sampler
