// Song records as tuples of their fields, so tests can compare and print whole records.
#pragma once

#include "state/song_records.hpp"

#include <tuple>

namespace quillmoth::test {

// Copies the fields of each record into a std::tuple, which brings element-by-element comparison.
// Records with effect slots nest the tuples of those slots, so this overload has to be declared
// before the ones that call it. A field left out of its tuple would go unnoticed by a comparison.
inline auto record_fields(const state::FxSlot& slot) { return std::tuple(slot.cmd, slot.val); }

inline auto record_fields(const state::PhraseStep& step) {
    return std::tuple(step.note, step.velocity, step.instrument, record_fields(step.fx[0]), record_fields(step.fx[1]),
                      record_fields(step.fx[2]));
}

inline auto record_fields(const state::ChainRow& row) { return std::tuple(row.phrase, row.transpose); }

inline auto record_fields(const state::TableRow& row) {
    return std::tuple(row.transpose, row.velocity, record_fields(row.fx[0]), record_fields(row.fx[1]),
                      record_fields(row.fx[2]));
}

inline auto record_fields(const state::InstrumentSlot& slot) {
    // The modulators go in as one element rather than as nested tuples, so comparing two results
    // relies on that member's own equality operator.
    return std::tuple(slot.engine, slot.transpose, slot.table_tic, slot.param_a, slot.param_b, slot.param_c,
                      slot.param_d, slot.filter_type, slot.cutoff, slot.resonance, slot.amp, slot.pan, slot.send_chorus,
                      slot.send_delay, slot.send_reverb, slot.modulators);
}

inline auto record_fields(const state::ChannelStrip& strip) {
    return std::tuple(strip.volume, strip.pan, strip.mute, strip.solo, strip.send_chorus, strip.send_delay,
                      strip.send_reverb);
}

}  // namespace quillmoth::test
