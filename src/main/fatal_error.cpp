// Fatal message formatting and the exit that follows it.
#include "main/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace quillmoth::app {

std::string fatal_message(std::string_view what, std::string_view error) {
    std::string text(what);
    if (!error.empty()) {
        text.append(": ").append(error);
    }
    return text;
}

void exit_with_fatal_message(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace quillmoth::app
