// MidiOutEngine: turns notes into MIDI messages (program, four CC lanes, note on/off) and a monitor tone.
#pragma once

#include "dsp/sine_operator.hpp"
#include "midi/midi_packet.hpp"
#include "state/song_records.hpp"
#include "synth/voice_mod_filter_stage.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmoth::synth {

inline constexpr std::size_t MIDI_OUT_QUEUE_CAPACITY = 16;

// Controller numbers of CC lanes A..D: modulation wheel, resonance, cutoff, pan.
inline constexpr std::array<std::uint8_t, 4> MIDI_OUT_LANE_CONTROLLERS = {1, 71, 74, 10};

// Messages wait in a 16-entry queue that the audio engine drains after every rendered frame; a message
// that finds it full is dropped. Program and controller values are sent only when they differ from
// the last value actually queued. Audio-thread methods are noexcept and never allocate.
class MidiOutEngine {
public:
    explicit MidiOutEngine(float sample_rate) : stage(sample_rate) {}

    void set_sample_rate(float sample_rate) { stage.set_sample_rate(sample_rate); }
    // A = channel (AND 15), B = program (128 and above: none), C = CC A value / 2, D = CC B value / 2;
    // cutoff / 2 and pan / 2 feed lanes C and D.
    void apply_instrument_params(const state::InstrumentSlot& slot) noexcept;
    // Closes a held note, sends a changed program and changed CCs, then the note-on.
    void note_on(float note, float velocity) noexcept;
    // Queues the held note's note-off, if any.
    void close_held_note() noexcept;
    StereoFrame render_frame() noexcept;
    // render_frame for each frame in turn, a piece of frames at a time (VoiceModFilterStage::render_piece).
    void render_block(std::span<StereoFrame> frames) noexcept;
    // The monitor tone of one frame at the frequency of `mod`.
    StereoFrame source(const ModulationFrame& mod) noexcept;

    std::size_t queued() const noexcept { return count; }
    // Oldest queued message; false when the queue is empty.
    bool pop(midi::MidiPacket& out) noexcept;

    dsp::SineOperator monitor;
    std::array<midi::MidiPacket, MIDI_OUT_QUEUE_CAPACITY> queue{};
    std::size_t write_pos = 0;
    std::size_t read_pos = 0;
    std::size_t count = 0;
    std::int16_t last_program = -1;  // -1: none sent yet
    std::array<std::int16_t, 4> last_cc{-1, -1, -1, -1};
    bool held = false;
    std::uint8_t held_note = 0;
    std::uint8_t held_channel = 0;  // the channel the held note went out on
    std::uint8_t channel = 0;       // 0..15
    std::uint8_t program = 0;
    std::uint8_t cc_a = 0;
    std::uint8_t cc_b = 0;
    std::uint8_t cc_c = 0;
    std::uint8_t cc_d = 0;
    VoiceModFilterStage stage;

private:
    bool push(const midi::MidiPacket& packet) noexcept;
};

}  // namespace quillmoth::synth
