// The MIDI OUT engine's message queue, change detection, held note and monitor tone.
#include "synth/midi_out_engine.hpp"

#include <algorithm>
#include <cmath>

namespace quillmoth::synth {
namespace {

// Rounds to the nearest whole number, halves away from zero, so 63.5 gives 64. The clamp comes
// first, which keeps the result a valid MIDI data byte.
std::uint8_t midi_value(float v) noexcept {
    return static_cast<std::uint8_t>(static_cast<int>(std::lround(std::clamp(v, 0.0f, 127.0f))) & 0x7F);
}

}  // namespace

void MidiOutEngine::apply_instrument_params(const state::InstrumentSlot& slot) noexcept {
    stage.apply_instrument_params(slot);
    // Only the low four bits are kept, so adding the channel to a status base cannot spill into
    // another message type: 0x90 + 15 is 0x9F, still a note-on.
    channel = slot.param_a & 15;
    program = slot.param_b;
    cc_a = slot.param_c / 2;
    cc_b = slot.param_d / 2;
    cc_c = slot.cutoff / 2;
    cc_d = slot.pan / 2;
}

bool MidiOutEngine::push(const midi::MidiPacket& packet) noexcept {
    if (count >= MIDI_OUT_QUEUE_CAPACITY) {
        return false;
    }
    // Both positions are equal when the queue is empty and when it is full, so count is what tells
    // the two apart.
    queue[write_pos] = packet;
    write_pos = (write_pos + 1) % MIDI_OUT_QUEUE_CAPACITY;
    ++count;
    return true;
}

bool MidiOutEngine::pop(midi::MidiPacket& out) noexcept {
    if (count == 0) {
        return false;
    }
    out = queue[read_pos];
    read_pos = (read_pos + 1) % MIDI_OUT_QUEUE_CAPACITY;
    --count;
    return true;
}

void MidiOutEngine::close_held_note() noexcept {
    if (held) {
        // Uses the channel stored at note-on, since apply_instrument_params may have changed
        // `channel` while the note was held.
        push(midi::MidiPacket::of(static_cast<std::uint8_t>(0x80 + held_channel), held_note, 0));
        held = false;
    }
}

void MidiOutEngine::note_on(float note, float velocity) noexcept {
    close_held_note();
    const auto status = [this](std::uint8_t base) { return static_cast<std::uint8_t>(base + channel); };
    if (program < 128 && program != last_program) {
        // Remembered only if the queue took it, so a dropped program change is tried again at the
        // next note.
        if (push(midi::MidiPacket::of(status(0xC0), program))) {
            last_program = program;
        }
    }
    const StepModifiers& mods = stage.modifiers;
    const std::array<std::uint8_t, 4> values = {
        static_cast<std::uint8_t>(cc_a & 0x7F),
        static_cast<std::uint8_t>(cc_b & 0x7F),
        mods.cut_on ? midi_value(mods.cut * 127.0f) : static_cast<std::uint8_t>(cc_c & 0x7F),
        mods.pan_on ? midi_value(mods.pan * 127.0f) : static_cast<std::uint8_t>(cc_d & 0x7F),
    };
    for (std::size_t lane = 0; lane < values.size(); ++lane) {
        if (values[lane] != last_cc[lane] &&
            push(midi::MidiPacket::of(status(0xB0), MIDI_OUT_LANE_CONTROLLERS[lane], values[lane]))) {
            last_cc[lane] = values[lane];
        }
    }
    const float n = std::clamp(note, 0.0f, 127.0f);
    // Each shift is rounded on its own: note 60 with a table transpose of 0.4 and a pitch offset
    // of 0.4 stays 60.
    const long played =
        std::lround(n) + stage.transpose + std::lround(mods.table_transpose) + std::lround(mods.pitch_offset);
    const auto out_note = static_cast<std::uint8_t>(std::clamp(played, 0L, 127L));
    // Velocity 1.0 goes out as 100 and 1.27 or more as 127. The floor is 1 because MIDI reads a
    // note-on with velocity 0 as a note-off.
    const auto out_velocity =
        static_cast<std::uint8_t>(std::clamp(std::lround(std::clamp(velocity, 0.0f, 1.5f) * 100.0f), 1L, 127L));
    push(midi::MidiPacket::of(status(0x90), out_note, out_velocity));
    held = true;
    held_note = out_note;
    held_channel = channel;
    stage.start_note(n, velocity);
}

StereoFrame MidiOutEngine::render_frame() noexcept {
    if (stage.amp_idle()) {
        close_held_note();  // the note ends with its envelope even without a note-off
        return {0.0f, 0.0f};
    }
    return stage.render([this](const ModulationFrame& mod) { return source(mod); });
}

StereoFrame MidiOutEngine::source(const ModulationFrame& mod) noexcept {
    const float tone = monitor.process(mod.frequency_hz * stage.dt) * 0.45f;
    return {tone, tone};
}

void MidiOutEngine::render_block(std::span<StereoFrame> frames) noexcept {
    // The first frame that finds the envelope idle closes the held note, as render_frame does.
    if (stage.render_pieces(frames, [this](const ModulationFrame& mod) { return source(mod); }) < frames.size()) {
        // If the envelope ends exactly with the block, the count equals the block size and the
        // note is closed by the next render call instead.
        close_held_note();
    }
}

}  // namespace quillmoth::synth
