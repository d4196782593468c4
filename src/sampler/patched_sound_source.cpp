// The virtual file behind PatchedSoundSource: plain reads with the replaced bytes laid over them.
#include "sampler/patched_sound_source.hpp"

#include <algorithm>
#include <system_error>

namespace quillmoth::sampler {

// Lets libsndfile decode a file as if some of its bytes were different, without changing it on
// disk. The constructor opens the file and fixes its length; open then hands libsndfile the static
// callbacks with this object as their user data. Seeks and reads share one position, and each read
// overlays the replacement bytes on what came from disk. The object must therefore stay alive and
// in place while the returned handle is in use.
PatchedSoundSource::PatchedSoundSource(const std::filesystem::path& path, std::uint64_t offset,
                                       std::vector<std::uint8_t> bytes)
    : file_(path, std::ios::binary), offset_(offset), bytes_(std::move(bytes)) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // With an unknown size the length is 0, so every read returns nothing.
    length_ = error ? 0 : static_cast<sf_count_t>(size);
}

SNDFILE* PatchedSoundSource::open(SF_INFO& info) {
    if (!file_) {
        return nullptr;
    }
    SF_VIRTUAL_IO io{length_of, seek, read, write, tell};
    return sf_open_virtual(&io, SFM_READ, &info, this);
}

sf_count_t PatchedSoundSource::length_of(void* self) { return static_cast<PatchedSoundSource*>(self)->length_; }

sf_count_t PatchedSoundSource::seek(sf_count_t offset, int whence, void* self) {
    auto& source = *static_cast<PatchedSoundSource*>(self);
    sf_count_t base = 0;
    switch (whence) {
        case SEEK_CUR: base = source.position_; break;
        case SEEK_END: base = source.length_; break;
        default: break;
    }
    source.position_ = std::clamp<sf_count_t>(base + offset, 0, source.length_);
    return source.position_;
}

sf_count_t PatchedSoundSource::read(void* out, sf_count_t count, void* self) {
    auto& source = *static_cast<PatchedSoundSource*>(self);
    const sf_count_t wanted = std::clamp<sf_count_t>(count, 0, source.length_ - source.position_);
    // A short read leaves the fail bit set, which would make this seek and all later reads fail.
    source.file_.clear();
    source.file_.seekg(static_cast<std::streamoff>(source.position_));
    source.file_.read(static_cast<char*>(out), static_cast<std::streamsize>(wanted));
    const auto got = static_cast<sf_count_t>(source.file_.gcount());
    // Lay the replacement over whatever part of it this read covers.
    const auto begin = static_cast<std::uint64_t>(source.position_);
    // For 4 replacement bytes at offset 100, a read of 12 bytes from 90 gives from 100 and to 102,
    // so out[10] and out[11] are replaced. Without overlap, from is not below to and the loop is
    // skipped.
    const std::uint64_t from = std::max(begin, source.offset_);
    const std::uint64_t to = std::min(begin + static_cast<std::uint64_t>(got), source.offset_ + source.bytes_.size());
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (std::uint64_t at = from; at < to; ++at) {
        bytes[at - begin] = source.bytes_[at - source.offset_];
    }
    source.position_ += got;
    return got;
}

sf_count_t PatchedSoundSource::write(const void*, sf_count_t, void*) { return 0; }

sf_count_t PatchedSoundSource::tell(void* self) { return static_cast<PatchedSoundSource*>(self)->position_; }

}  // namespace quillmoth::sampler
