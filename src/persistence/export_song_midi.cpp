// Building the export's MIDI file from the song, and the export's length in frames.
#include "persistence/export_song_midi.hpp"

#include "persistence/standard_midi_file.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillmoth::persistence {
namespace {

constexpr std::uint8_t PAN_CONTROLLER = 10;
constexpr std::uint8_t DEFAULT_VELOCITY = 100;
// Note values from here up start nothing; they only end the note that is sounding.
constexpr std::uint8_t FIRST_NOTE_OFF_MARKER = 128;

int signed_byte(std::uint8_t value) { return static_cast<std::int8_t>(value); }

// Writes the events of one song track, keeping the track's clock so deltas come out right.
class TrackEvents {
public:
    TrackEvents(SmfTrack& track, std::uint8_t channel) : track_(track), channel_(channel) {}

    // Writes nothing: silence piles up in the clock until the next event's delta carries it.
    void advance(std::uint32_t ticks) { now_ += ticks; }

    void stop_sounding() {
        if (sounding_ >= 0) {
            track_.note_off(delta(), channel_, static_cast<std::uint8_t>(sounding_), 0);
            sounding_ = NOTHING_SOUNDING;
        }
    }
    void start(std::uint8_t key, std::uint8_t velocity) {
        track_.note_on(delta(), channel_, key, velocity);
        sounding_ = key;
    }
    void end() {
        stop_sounding();
        track_.end_of_track(delta());
    }

private:
    // Each call uses up the ticks since the last event, so call it once per event, in file order.
    // A note-on right after a note-off at the same tick gets 0.
    std::uint32_t delta() {
        const std::uint32_t d = now_ - last_event_;
        last_event_ = now_;
        return d;
    }
    SmfTrack& track_;
    std::uint8_t channel_;
    std::uint32_t now_ = 0;
    std::uint32_t last_event_ = 0;
    static constexpr int NOTHING_SOUNDING = -1;
    int sounding_ = NOTHING_SOUNDING;  // the key of the note that is on
};

void write_song_track(const state::TrackerModel& model, std::size_t t, std::uint32_t rows, SmfTrack& track) {
    const auto channel = static_cast<std::uint8_t>(t);
    track.program_change(0, channel, model.instruments[t].param_b & 0x7F);
    track.control_change(0, channel, PAN_CONTROLLER, model.mixer[t].pan / 2);
    TrackEvents events(track, channel);
    for (std::uint32_t row = 0; row < rows; ++row) {
        const auto chain = model.song_chains[row][t];
        const auto phrase = chain ? model.chains[*chain][0].phrase : std::nullopt;
        if (!phrase) {
            // An empty cell still takes its full 384 ticks, or later rows would come early against
            // the other tracks.
            events.advance(EXPORT_MIDI_TICKS_PER_ROW);
            continue;
        }
        const int chain_transpose = signed_byte(model.chains[*chain][0].transpose);
        for (const state::PhraseStep& step : model.phrases[*phrase]) {
            if (step.note) {
                // The old note ends before the new one starts, so a repeated key is not cut by its
                // own note-off.
                events.stop_sounding();
                if (*step.note < FIRST_NOTE_OFF_MARKER) {
                    // Summed as int so that it may leave the key range before the clamp: note 120
                    // with transpose 12 gives 132, written as 127.
                    int key = *step.note + chain_transpose;
                    if (step.instrument) {
                        key += signed_byte(model.instruments[*step.instrument % state::NUM_INSTRUMENTS].transpose);
                    }
                    // A stored velocity of 0 becomes 1, because MIDI reads a note-on with velocity
                    // 0 as a note-off.
                    const std::uint8_t velocity =
                        step.velocity ? std::clamp<std::uint8_t>(*step.velocity, 1, 127) : DEFAULT_VELOCITY;
                    events.start(static_cast<std::uint8_t>(std::clamp(key, 0, 127)), velocity);
                }
            }
            events.advance(EXPORT_MIDI_TICKS_PER_STEP);
        }
    }
    // Ends a last held note at the full length of the rendered rows; trailing silence goes into
    // the End of Track delta.
    events.end();
}

}  // namespace

std::uint32_t export_song_rows(std::uint32_t requested) {
    return std::clamp<std::uint32_t>(requested, 1, MAX_EXPORT_ROWS);
}

// NaN fails the comparison and so falls to 30; infinity passes through.
float export_tempo_bpm(float bpm) { return bpm >= 30.0f ? bpm : 30.0f; }

std::uint64_t export_frame_count(std::uint32_t requested_rows, const state::ProjectParams& params, float bpm) {
    const float rows = static_cast<float>(export_song_rows(requested_rows));
    const float even = std::max<float>(params[2], 1.0f);
    const float odd = std::max<float>(params[3], 1.0f);
    const float tempo = export_tempo_bpm(bpm);
    // One row with grooves 6 and 6 at 120 BPM: 16 * 6 * 1000 = 96000 frames, 2 seconds at 48 kHz,
    // as long as the 384 ticks of a MIDI row.
    const float frames = (rows * 16.0f) * ((even + odd) * 0.5f) * (2880000.0f / (tempo * 24.0f));
    return static_cast<std::uint64_t>(std::round(frames));
}

std::uint32_t export_tempo_microseconds(float bpm) {
    const double micros = std::round(60000000.0 / static_cast<double>(export_tempo_bpm(bpm)));
    // The tempo event has 24 bits for this value. 120 BPM gives 500000; an infinite tempo gives 0,
    // raised to 1.
    return static_cast<std::uint32_t>(std::clamp(micros, 1.0, 16777215.0));
}

std::vector<std::uint8_t> encode_export_midi(const state::TrackerModel& model, std::uint32_t requested_rows) {
    const std::uint32_t rows = export_song_rows(requested_rows);
    std::vector<SmfTrack> tracks(1 + state::NUM_TRACKS);
    tracks[0].set_tempo(0, export_tempo_microseconds(model.bpm));
    tracks[0].time_signature(0, 4, 2, 24, 8);
    tracks[0].end_of_track(0);
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        write_song_track(model, t, rows, tracks[t + 1]);
    }
    return encode_standard_midi_file(1, EXPORT_MIDI_DIVISION, tracks);
}

}  // namespace quillmoth::persistence
