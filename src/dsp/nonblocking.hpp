// QM_NONBLOCKING: marks a real-time entry point, one the audio thread calls with nothing above it.
#pragma once

// Clang's function-effect attribute: under -fsanitize=realtime every allocation, lock, sleep or blocking
// system call made while such a function runs is reported. Compilers without it see nothing. It goes
// where the attribute of a function type goes: after `noexcept`, before `override`.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define QM_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef QM_NONBLOCKING
#define QM_NONBLOCKING
#endif
