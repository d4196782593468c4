// Program entry.
#include "main/command_line.hpp"
#include "state/tracker_model.hpp"

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto exit_status = quillmoth::app::run_command_line(args, std::cout, std::cerr)) {
        return *exit_status;
    }
    const auto model = quillmoth::state::TrackerModel::load_or_default();
    std::printf("%s\n", model.status_line.c_str());
    return 0;
}
