// Temporary test directories and whole-file helpers for tests that touch the disk.
#include "temp_dir.hpp"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillmoth::test {

// Creates a unique directory, can make it the working directory, and undoes both on destruction;
// two helpers read and write whole files as unmodified bytes. The working directory belongs to the
// whole process, so objects that enter must be destroyed in reverse order.
TempDir::TempDir(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmoth-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    if (enter) {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
}

TempDir::~TempDir() {
    // Errors go into this code because a destructor must not throw.
    std::error_code ignored;
    if (!previous_.empty()) {
        std::filesystem::current_path(previous_, ignored);
    }
    // A test may have removed the owner's rights on the directory, which would keep remove_all
    // from emptying it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace quillmoth::test
