// Program entry.
#include "main/app_version.hpp"
#include "state/tracker_model.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%.*s\n", static_cast<int>(quillmoth::APP_VERSION_TEXT.size()), quillmoth::APP_VERSION_TEXT.data());
        return 0;
    }
    const auto model = quillmoth::state::TrackerModel::load_or_default();
    std::printf("%s\n", model.status_line.c_str());
    return 0;
}
