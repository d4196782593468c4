// Field access by row index, the tempo formula and the note text of the song records.
#include "state/song_records.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace quillmoth::state {

namespace {

// Reaches an instrument's fifteen scalar bytes by row index and turns two tempo bytes into a BPM
// value; both public accessors share one template, whose deduced constness makes the result
// writable or read-only, so their index order cannot diverge.
template <typename Slot>
auto& scalar_field_of(Slot& slot, std::size_t index) {
    switch (index) {
        case 0: return slot.engine;
        case 1: return slot.transpose;
        case 2: return slot.table_tic;
        case 3: return slot.param_a;
        case 4: return slot.param_b;
        case 5: return slot.param_c;
        case 6: return slot.param_d;
        case 7: return slot.filter_type;
        case 8: return slot.cutoff;
        case 9: return slot.resonance;
        case 10: return slot.amp;
        case 11: return slot.pan;
        case 12: return slot.send_chorus;
        case 13: return slot.send_delay;
        // With assertions compiled out, an index above 14 also lands on this field.
        default: assert(index == 14 && "instrument scalar field index out of range"); return slot.send_reverb;
    }
}

}  // namespace

std::uint8_t& instrument_scalar_field(InstrumentSlot& slot, std::size_t index) { return scalar_field_of(slot, index); }

std::uint8_t instrument_scalar_field(const InstrumentSlot& slot, std::size_t index) {
    return scalar_field_of(slot, index);
}

float bpm_from_tempo_bytes(std::uint8_t integer_part, std::uint8_t fraction_part) {
    // The explicit type is needed because the literal 30 is an int and std::max deduces one common
    // type.
    const auto whole = std::max<std::uint8_t>(integer_part, 30);
    // Bytes 12 and 17 give 30 + 7 x 0.1 = 30.7.
    return static_cast<float>(whole) + static_cast<float>(fraction_part % 10) * 0.1f;
}

}  // namespace quillmoth::state
