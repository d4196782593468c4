// Flush-to-zero and denormals-are-zero for the calling thread: decaying filter tails stay cheap.
#pragma once

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define QM_HAS_MXCSR 1
#endif

namespace quillmoth::dsp {

// Sets FTZ and DAZ on this thread's SSE unit if they are not set yet. Reading the control register is
// cheap; writing it is done only once per thread, so every render entry point may call this per call.
inline void disable_denormals() noexcept {
#ifdef QM_HAS_MXCSR
    constexpr unsigned int bits = _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON;
    if ((_mm_getcsr() & bits) != bits) {
        _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    }
#endif
}

}  // namespace quillmoth::dsp
