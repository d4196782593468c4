// Asking the system for real-time scheduling for the audio threads, and what it granted.
#pragma once

#include <cstdint>
#include <thread>

namespace quillmoth::audio {

// What a thread runs with after asking: real-time scheduling, a raised ordinary priority (the system
// refused real time but let the thread be favoured), or the ordinary priority.
enum class ThreadPriority : std::uint8_t { RealTime, Raised, Ordinary };

// A low real-time priority: any of them runs before every ordinary thread, and staying low leaves room
// for the system's own real-time threads and an audio server's (JACK's run at 10 and above by default).
inline constexpr int AUDIO_REALTIME_PRIORITY = 8;
// The nice value asked for when real time is refused (ordinary threads run at 0).
inline constexpr int AUDIO_RAISED_NICE = -10;

// For the calling thread: SCHED_FIFO at AUDIO_REALTIME_PRIORITY when the system permits it (Windows: the
// time-critical thread priority), else a nice value of AUDIO_RAISED_NICE, else nothing. A thread that
// already runs real-time keeps its scheduling. Not for the audio path: it makes system calls.
ThreadPriority raise_current_thread_priority() noexcept;

// For another thread of this process, which must be alive for the duration of the call: keeps a real-time
// thread as it is, else asks for SCHED_FIFO at AUDIO_REALTIME_PRIORITY (nothing further when refused).
// Windows: the thread is left as it is and reported Ordinary.
ThreadPriority raise_thread_priority(std::thread::native_handle_type thread) noexcept;

// The calling thread's handle, as raise_thread_priority takes it. Reads no system state: fit for the audio
// path.
std::thread::native_handle_type current_thread_handle() noexcept;

}  // namespace quillmoth::audio
