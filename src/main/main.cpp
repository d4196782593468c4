// Program entry: the command line (--help, --version, export), otherwise the application.
#include "main/app_startup.hpp"
#include "main/command_line.hpp"

#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto exit_status = quillmoth::app::run_command_line(args, std::cout, std::cerr)) {
        return *exit_status;
    }
    return quillmoth::app::run_quillmoth_app();
}
