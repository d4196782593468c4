// How a loop over a piece of frames is built twice: once for any processor and once for AVX2 where the
// compiler can, the build chosen when it runs (see StageLanes). The body is one function, forced inline into
// a plain wrapper and into one built for AVX2 (without FMA), so both builds do the same operations in the
// same order.
#pragma once

#include "synth/voice_mod_filter_stage.hpp"

#if (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER) && (defined(__x86_64__) || defined(__i386__))
#define QM_PIECE_LANES_AVX2 1
#define QM_PIECE_LANES_BODY [[gnu::always_inline]] inline
#define QM_PIECE_LANES_TARGET_AVX2 [[gnu::target("avx2")]]
#else
#define QM_PIECE_LANES_AVX2 0
#define QM_PIECE_LANES_BODY inline
#define QM_PIECE_LANES_TARGET_AVX2
#endif

namespace quillmoth::synth {

// True when the AVX2 build of the piece loops is to run.
inline bool piece_lanes_wide() noexcept { return QM_PIECE_LANES_AVX2 && stage_lanes_in_use() == StageLanes::Avx2; }

}  // namespace quillmoth::synth
