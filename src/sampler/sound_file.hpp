// An open libsndfile handle that closes itself, and opening one from a path on every platform.
#pragma once

#include <filesystem>

#ifdef _WIN32
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif
#include <sndfile.h>

namespace quillmoth::sampler {

// A plain char path would be read in the local code page on Windows; the wide form takes any name.
inline SNDFILE* open_sound_file(const std::filesystem::path& path, int mode, SF_INFO& info) {
#ifdef _WIN32
    return sf_wchar_open(path.c_str(), mode, &info);
#else
    return sf_open(path.c_str(), mode, &info);
#endif
}

// Closes the file on every return path; close() reports the result of an explicit close.
struct SoundFile {
    SNDFILE* file = nullptr;

    SoundFile() = default;
    explicit SoundFile(SNDFILE* opened) : file(opened) {}
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SoundFile(SoundFile&& other) noexcept : file(other.file) { other.file = nullptr; }
    SoundFile& operator=(SoundFile&& other) noexcept {
        if (this != &other) {
            if (file != nullptr) {
                sf_close(file);
            }
            file = other.file;
            other.file = nullptr;
        }
        return *this;
    }
    ~SoundFile() {
        if (file != nullptr) {
            sf_close(file);
        }
    }
    int close() {
        const int code = sf_close(file);
        file = nullptr;
        return code;
    }
};

}  // namespace quillmoth::sampler
