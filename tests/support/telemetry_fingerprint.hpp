// One telemetry record added to an output fingerprint: every field the engine fills.
#pragma once

#include "state/engine_command.hpp"
#include "support/output_fingerprint.hpp"

#include <cstdint>

namespace quillmoth::test {

// Feeds a record to the hash in a fixed order, playheads first and the playing flag last. Each
// byte is mixed into the running hash, so reordering or adding fields changes the pinned values.
inline void add_telemetry(OutputFingerprint& f, const state::AudioTelemetry& record) {
    for (const state::TrackPlayhead& p : record.playheads) {
        // The flags become std::uint8_t so that the list has one element type and each entry
        // hashes as one byte.
        for (const auto byte : {std::uint8_t{p.active}, std::uint8_t{p.chain_valid}, p.chain,
                                std::uint8_t{p.phrase_valid}, p.phrase, p.song_row, p.chain_row, p.step}) {
            f.add_integer(byte);
        }
    }
    f.add_integer(record.tick_count);
    f.add_integer(record.step_count);
    f.add(record.track_peaks);
    f.add(record.bus_peaks);
    for (const auto& pair : record.scope) {
        f.add(pair);
    }
    f.add_integer(std::uint8_t{record.playing});
}

}  // namespace quillmoth::test
