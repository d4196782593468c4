// The comparison behind the window's redraw decision for each telemetry record.
#include "ui/telemetry_view.hpp"

#include "ui/header_bar.hpp"

#include <algorithm>
#include <cmath>

namespace quillmoth::ui {

namespace {

// Decides whether a new telemetry record would look different from the one the model holds.
// telemetry_changes_view returns at the first difference, going from counters and playheads
// through rounded peaks to the scope, so the point comparison runs only when the rest matches.
// Playheads and scope points are compared exactly, peaks only as displayed.
bool same_playhead(const state::TrackPlayhead& a, const state::TrackPlayhead& b) {
    return a.active == b.active && a.chain_valid == b.chain_valid && a.chain == b.chain &&
           a.phrase_valid == b.phrase_valid && a.phrase == b.phrase && a.song_row == b.song_row &&
           a.chain_row == b.chain_row && a.step == b.step;
}

// Clamping makes 1.2 and 1.0 equal, and rounding does the same for 0.5 and 0.5003, which both give
// 512.
float peak_as_shown(float peak) { return std::round(std::clamp(peak, 0.0f, 1.0f) * PEAK_VIEW_STEPS); }

template <std::size_t N>
bool peaks_look_different(const std::array<float, N>& a, const std::array<float, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (peak_as_shown(a[i]) != peak_as_shown(b[i])) {
            return true;
        }
    }
    return false;
}

bool scope_points_differ(const state::AudioTelemetry& a, const state::AudioTelemetry& b) {
    // Only every FRAME_STRIDE-th frame is compared. SCOPE_FRAMES must be at least SCOPE_POINTS, or
    // the stride would be zero and the loop would not advance.
    constexpr std::size_t FRAME_STRIDE = state::SCOPE_FRAMES / SCOPE_POINTS;
    for (std::size_t i = 0; i < state::SCOPE_FRAMES; i += FRAME_STRIDE) {
        if (a.scope[i] != b.scope[i]) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool telemetry_changes_view(const state::TrackerModel& model, const state::AudioTelemetry& next) {
    const state::AudioTelemetry& shown = model.telemetry;
    if (shown.step_count != next.step_count || shown.tick_count != next.tick_count || shown.playing != next.playing) {
        return true;
    }
    if (!std::equal(shown.playheads.begin(), shown.playheads.end(), next.playheads.begin(), same_playhead)) {
        return true;
    }
    if (peaks_look_different(shown.track_peaks, next.track_peaks) ||
        peaks_look_different(shown.bus_peaks, next.bus_peaks)) {
        return true;
    }
    // Both records are judged with the same transport flag, so only their own contents can make
    // the two results differ.
    const bool trace_was_shown = scope_is_live(shown, model.transport_playing);
    if (trace_was_shown != scope_is_live(next, model.transport_playing)) {
        return true;  // the trace gives way to the idle figure or back, label and all
    }
    return trace_was_shown && scope_points_differ(shown, next);
}

}  // namespace quillmoth::ui
