// Real-time scheduling requests on POSIX systems (SCHED_FIFO, then nice) and on Windows (thread priority).
#include "audio/thread_priority.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quillmoth::audio {

#ifdef _WIN32

ThreadPriority raise_current_thread_priority() noexcept {
    // There is no middle step on Windows: the call succeeds and gives RealTime, or fails and gives
    // Ordinary, so Raised is not returned here.
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) ? ThreadPriority::RealTime
                                                                                : ThreadPriority::Ordinary;
}

ThreadPriority raise_thread_priority(std::thread::native_handle_type) noexcept { return ThreadPriority::Ordinary; }

std::thread::native_handle_type current_thread_handle() noexcept { return {}; }

#else

namespace {

// Round robin counts as real time too, so such a thread is not moved to FIFO. A failed query
// counts as not real-time, which leads the callers on to ask_for_fifo.
bool runs_realtime(pthread_t thread) noexcept {
    int policy = 0;
    sched_param parameters{};
    return pthread_getschedparam(thread, &policy, &parameters) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR);
}

bool ask_for_fifo(pthread_t thread) noexcept {
    sched_param parameters{};
    parameters.sched_priority = AUDIO_REALTIME_PRIORITY;
    return pthread_setschedparam(thread, SCHED_FIFO, &parameters) == 0;
}

}  // namespace

ThreadPriority raise_current_thread_priority() noexcept {
    const pthread_t self = pthread_self();
    // The check comes first because asking would overwrite what the thread already has: one
    // running at FIFO 20 would drop to AUDIO_REALTIME_PRIORITY, 8.
    if (runs_realtime(self) || ask_for_fifo(self)) {
        return ThreadPriority::RealTime;
    }
    // Linux keeps a nice value per thread: PRIO_PROCESS with a thread id changes that thread alone.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), AUDIO_RAISED_NICE) == 0) {
        return ThreadPriority::Raised;
    }
    return ThreadPriority::Ordinary;
}

// There is no nice fallback here, so Raised is not returned: setpriority takes a kernel thread id,
// which gettid gives for the calling thread only, and a pthread_t is not one.
ThreadPriority raise_thread_priority(std::thread::native_handle_type thread) noexcept {
    return runs_realtime(thread) || ask_for_fifo(thread) ? ThreadPriority::RealTime : ThreadPriority::Ordinary;
}

std::thread::native_handle_type current_thread_handle() noexcept { return pthread_self(); }

#endif

}  // namespace quillmoth::audio
