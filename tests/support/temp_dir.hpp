// TempDir: a fresh directory per test, optionally entered as the working directory, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace quillmoth::test {

class TempDir {
public:
    // Creates a unique directory under the system's temporary folder; with `enter`, also changes the
    // working directory into it until destruction (the program's paths are relative to it).
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Contents of a file as bytes in a string ("" when it cannot be read).
std::string read_file_text(const std::filesystem::path& path);
void write_file_text(const std::filesystem::path& path, const std::string& text);

}  // namespace quillmoth::test
