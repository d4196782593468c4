// Turns on flush-to-zero and denormals-are-zero for the calling thread while in scope.
#pragma once

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define QUILLMOTH_HAS_SSE_CSR 1
#endif

namespace quillmoth::dsp_mixer {

// Decaying tails (reverb combs, filter states, the level followers) sink into denormal range, where each
// arithmetic operation costs tens of times more on x86. Every thread that renders holds one of these for
// as long as it renders; the previous control word comes back when it goes out of scope. No-op elsewhere.
class DenormalFlushScope {
public:
    DenormalFlushScope() noexcept {
#ifdef QUILLMOTH_HAS_SSE_CSR
        saved_csr_ = _mm_getcsr();
        _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
    }
    ~DenormalFlushScope() {
#ifdef QUILLMOTH_HAS_SSE_CSR
        _mm_setcsr(saved_csr_);
#endif
    }
    DenormalFlushScope(const DenormalFlushScope&) = delete;
    DenormalFlushScope& operator=(const DenormalFlushScope&) = delete;

private:
    [[maybe_unused]] unsigned int saved_csr_ = 0;
};

}  // namespace quillmoth::dsp_mixer
