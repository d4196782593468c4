// Ending the program on a failure it cannot run without (window, GPU, event loop, fallback clock).
#pragma once

#include <string>
#include <string_view>

namespace quillmoth::app {

// "{what}: {error}", or just `what` when the platform gave no error text.
std::string fatal_message(std::string_view what, std::string_view error);

// Writes the message as one line to standard error and ends the process with exit status 1. Only for the
// few failures the program cannot degrade around; everything a user can reach reports a status text.
[[noreturn]] void exit_with_fatal_message(std::string_view message);

}  // namespace quillmoth::app
