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

#if QM_PIECE_LANES_AVX2
namespace detail {
// The AVX2 build: a function of its own, instantiated where the body is defined, so the body inlines into it.
template <auto Body, typename Object, typename... Args>
QM_PIECE_LANES_TARGET_AVX2 decltype(auto) run_piece_lanes_avx2(Object& object, Args&... args) noexcept {
    return (object.*Body)(args...);
}
}  // namespace detail
#endif

// Runs the member function Body (a QM_PIECE_LANES_BODY) of `object` in the build chosen at run time.
template <auto Body, typename Object, typename... Args>
decltype(auto) run_piece_lanes(Object& object, Args&... args) noexcept {
#if QM_PIECE_LANES_AVX2
    if (piece_lanes_wide()) {
        return detail::run_piece_lanes_avx2<Body>(object, args...);
    }
#endif
    return (object.*Body)(args...);
}

}  // namespace quillmoth::synth
