// The sequencer: tempo clock, transport, per-tick table and step work, track advance and step triggering.
#include "audio/audio_engine_core.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmoth::audio {

namespace {

using state::FxCommand;
using state::NUM_INSTRUMENTS;
using state::NUM_SONG_ROWS;
using state::NUM_TRACKS;

// The figure an empty song plays so that a running transport is always heard: a minor pentatonic run,
// an octave lower on every fourth step.
constexpr std::array<int, 8> BUILT_IN_PATTERN = {0, 3, 5, 7, 10, 12, 15, 19};
constexpr int BUILT_IN_ACCENT_NOTE = 48;
constexpr int BUILT_IN_NOTE = 60;
constexpr float BUILT_IN_ACCENT_VELOCITY = 0.65f;
constexpr float BUILT_IN_VELOCITY = 0.45f;

constexpr std::uint8_t FIRST_NOTE_OFF = 0x80;
constexpr float DEFAULT_STEP_VELOCITY = 100.0f / 127.0f;
constexpr float MAX_STEP_VELOCITY = 1.5f;
constexpr float RETRIGGER_FALL = 0.84f;
constexpr float RETRIGGER_FLOOR = 0.2f;
constexpr float MAX_RESONANCE = 0.95f;
// A table transpose within this of the current one is no change, so the voice is not updated for it.
constexpr float TRANSPOSE_EPSILON = 0.001f;

float signed_semitones(std::uint8_t value) { return static_cast<float>(static_cast<std::int8_t>(value)); }

void set_override(bool& on, float& value, float level) {
    on = true;
    value = level;
}

void clear_override_flags(synth::StepModifiers& m) {
    m.vol_on = false;
    m.cut_on = false;
    m.res_on = false;
    m.pan_on = false;
    m.chorus_on = false;
    m.delay_on = false;
    m.reverb_on = false;
}

// Ends the arpeggio, retrigger and kill of the last step; true when any of them was still set.
bool clear_step_effects(synth::StepModifiers& m) {
    const bool was_set = m.arp_on || m.arp_step != 0 || m.retrig_period != 0 || m.kill_tick != 0 ||
                         m.retrig_level != 1.0f || m.arp_offsets != std::array<float, 3>{};
    m.arp_offsets = {0.0f, 0.0f, 0.0f};
    m.retrig_level = 1.0f;
    m.arp_on = false;
    m.arp_step = 0;
    m.retrig_period = 0;
    m.kill_tick = 0;
    return was_set;
}

// The playhead on song row `row` at chain row 0, as a start or a move to another song row leaves it.
void enter_song_row(state::TrackPlayhead& playhead, const SongMirror& song, std::size_t track, std::uint8_t row) {
    playhead.song_row = row;
    playhead.chain_row = 0;
    playhead.chain_valid = false;
    playhead.phrase_valid = false;
    if (const auto chain = song.song[row][track]) {
        playhead.chain_valid = true;
        playhead.chain = *chain;
        if (const auto phrase = song.chains[*chain][0].phrase) {
            playhead.phrase_valid = true;
            playhead.phrase = *phrase;
        }
    }
}

// The row after `row` in a track's column: the next one if it holds a chain, else the first row that
// does (the column loops), else simply the next.
std::uint8_t next_song_row(const SongMirror& song, std::size_t track, std::uint8_t row) {
    const auto next = static_cast<std::uint8_t>((row + 1) % NUM_SONG_ROWS);
    if (song.song[next][track]) {
        return next;
    }
    for (std::size_t r = 0; r < NUM_SONG_ROWS; ++r) {
        if (song.song[r][track]) {
            return static_cast<std::uint8_t>(r);
        }
    }
    return next;
}

}  // namespace

void AudioEngineCore::start_transport(std::uint8_t start_row) noexcept {
    playing_ = true;
    tick_accumulator_ = 0.0;
    tick_in_step_ = 0;
    tick_count_ = 0;
    step_count_ = 0;
    const auto row = static_cast<std::uint8_t>(start_row % NUM_SONG_ROWS);
    for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
        TrackSequence& track = tracks_[k];
        track.playhead = state::TrackPlayhead{};
        track.playhead.active = true;
        enter_song_row(track.playhead, *song_, k, row);
        track.playhead.step = 0;
        track.modifiers = synth::StepModifiers{};
        track.hop_pending = false;
        apply_track_instrument(k);
        fire_event(FiredEngineEvent::Kind::Program, k, track.instrument);
        copy_modifiers(k);
    }
    trigger_current_step();
    push_midi(MIDI_START);
}

void AudioEngineCore::stop_transport() noexcept {
    playing_ = false;
    for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
        tracks_[k].playhead.active = false;
        voices_[k].note_off();
        fire_event(FiredEngineEvent::Kind::NoteOff, k);
    }
    push_midi(MIDI_STOP);
}

void AudioEngineCore::advance_clock() noexcept {
    // Whole frames against a fractional tick length: the error never accumulates, and a tick lands on
    // the first frame at or past its exact time.
    tick_accumulator_ += 1.0;
    if (tick_accumulator_ >= samples_per_tick_) {
        tick_accumulator_ -= samples_per_tick_;
        run_tick();
    }
}

void AudioEngineCore::run_tick() noexcept {
    ++tick_count_;
    tick_in_step_ = static_cast<std::uint8_t>(std::min(tick_in_step_ + 1, 255));
    push_midi(MIDI_TIMING_CLOCK);
    const std::uint8_t step_ticks = step_count_ % 2 == 0 ? even_step_ticks_ : odd_step_ticks_;
    if (tick_in_step_ < step_ticks) {
        for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
            run_track_tick(k);
        }
        return;
    }
    tick_in_step_ = 0;
    ++step_count_;
    for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
        advance_track(k);
    }
    trigger_current_step();
}

void AudioEngineCore::run_track_tick(std::size_t k) noexcept {
    TrackSequence& track = tracks_[k];
    synth::StepModifiers& m = track.modifiers;
    bool changed = false;

    track.table_tick = static_cast<std::uint8_t>(std::min(track.table_tick + 1, 255));
    // A table tick rate of 0 or 1 both mean every tick.
    if (track.table_tick >= song_->instruments[track.instrument].table_tic) {
        track.table_tick = 0;
        track.table_row = static_cast<std::uint8_t>((track.table_row + 1) % state::TABLE_ROWS);
        changed = apply_table_row(k);
    }
    if (m.arp_on) {
        m.arp_step = static_cast<std::uint8_t>((m.arp_step + 1) % 3);
        changed = true;
    }
    const bool retrigger = m.retrig_period != 0 && tick_in_step_ % m.retrig_period == 0;
    if (retrigger) {
        m.retrig_level = std::max(m.retrig_level * RETRIGGER_FALL, RETRIGGER_FLOOR);
    }
    // The voice gets its modifiers before the retriggered note, as it does for a stepped one.
    if (changed || retrigger) {
        copy_modifiers(k);
    }
    if (retrigger) {
        voices_[k].note_on(track.last_note, track.last_velocity);
        fire_note_on(k, track.last_note, track.last_velocity * m.retrig_level);
    }
    if (m.kill_tick != 0 && tick_in_step_ == m.kill_tick) {
        voices_[k].note_off();
        fire_event(FiredEngineEvent::Kind::NoteOff, k);
    }
}

void AudioEngineCore::advance_track(std::size_t k) noexcept {
    TrackSequence& track = tracks_[k];
    state::TrackPlayhead& ph = track.playhead;
    const std::uint8_t row = ph.song_row;
    const std::uint8_t chain_row = ph.chain_row;
    const auto next_step = static_cast<std::uint8_t>((ph.step + 1) % state::PHRASE_STEPS);
    const bool hop = track.hop_pending;
    track.hop_pending = false;

    if (const auto cell = song_->song[row][k]) {
        const state::Chain& chain = song_->chains[*cell];
        const bool has_next_chain_row = chain_row + 1u < state::CHAIN_ROWS && chain[chain_row + 1].phrase.has_value();
        const bool stays = !hop && chain[chain_row].phrase.has_value() && next_step != 0;
        if (stays || has_next_chain_row) {
            const auto new_row = static_cast<std::uint8_t>(stays ? chain_row : chain_row + 1);
            ph.chain_valid = true;
            ph.chain = *cell;
            ph.chain_row = new_row;
            ph.phrase_valid = true;
            ph.phrase = *chain[new_row].phrase;
        } else {
            enter_song_row(ph, *song_, k, next_song_row(*song_, k, row));
        }
        ph.step = hop ? track.hop_target : next_step;
    } else if (hop) {
        // A hop out of an empty cell waits on the same row, silent, at the hop's step.
        ph.chain_valid = false;
        ph.phrase_valid = false;
        ph.step = track.hop_target;
    } else {
        enter_song_row(ph, *song_, k, next_song_row(*song_, k, row));
        ph.step = next_step;
    }
    ph.active = true;
}

void AudioEngineCore::trigger_current_step() noexcept {
    bool fired = false;
    for (std::size_t k = 0; k < NUM_TRACKS; ++k) {
        TrackSequence& track = tracks_[k];
        const state::TrackPlayhead& ph = track.playhead;
        synth::StepModifiers& m = track.modifiers;
        // Arpeggio, retrigger and kill last one step on every track: a silent step (no chain or no
        // phrase) ends them too, or a RET on step F would keep retriggering through the next row.
        if (!ph.chain_valid || !ph.phrase_valid) {
            if (clear_step_effects(m)) {
                copy_modifiers(k);
            }
            continue;
        }
        const state::PhraseStep& step = song_->phrases[ph.phrase][ph.step];
        const state::ChainRow& chain_row = song_->chains[ph.chain][ph.chain_row];

        if (step.instrument) {
            track.instrument = static_cast<std::uint8_t>(*step.instrument % NUM_INSTRUMENTS);
            apply_track_instrument(k);
            fire_event(FiredEngineEvent::Kind::Program, k, track.instrument);
            clear_override_flags(m);
        }
        (void)clear_step_effects(m);
        if (step.note) {
            m.pitch_offset = 0.0f;
            track.table_row = 0;
            track.table_tick = 0;
            apply_table_row(k);
        }
        for (const state::FxSlot& slot : step.fx) {
            if (slot.cmd) {
                apply_phrase_fx_slot(k, slot);
            }
        }
        copy_modifiers(k);

        if (step.note) {
            fired = true;
            if (*step.note >= FIRST_NOTE_OFF) {
                voices_[k].note_off();
                fire_event(FiredEngineEvent::Kind::NoteOff, k);
            } else {
                const int note =
                    std::clamp(static_cast<int>(*step.note) + static_cast<std::int8_t>(chain_row.transpose), 0, 127);
                const float velocity =
                    step.velocity ? static_cast<float>(*step.velocity) / 127.0f : DEFAULT_STEP_VELOCITY;
                track.last_note = static_cast<float>(note);
                track.last_velocity = std::min(velocity, MAX_STEP_VELOCITY);
                voices_[k].note_on(track.last_note, track.last_velocity);
                fire_note_on(k, track.last_note, track.last_velocity);
            }
        }
    }

    const auto& first_row = song_->song[0];
    const bool song_row0_empty =
        std::none_of(first_row.begin(), first_row.end(), [](const state::OptByte& c) { return c.has_value(); });
    if (song_row0_empty && !fired) {
        const bool accent = step_count_ % 4 == 0;
        const int note =
            BUILT_IN_PATTERN[step_count_ % BUILT_IN_PATTERN.size()] + (accent ? BUILT_IN_ACCENT_NOTE : BUILT_IN_NOTE);
        const float velocity = accent ? BUILT_IN_ACCENT_VELOCITY : BUILT_IN_VELOCITY;
        voices_[step_count_ % NUM_TRACKS].note_on(static_cast<float>(note), velocity);
        fire_note_on(step_count_ % NUM_TRACKS, static_cast<float>(note), velocity);
    }
}

bool AudioEngineCore::apply_table_row(std::size_t k) noexcept {
    TrackSequence& track = tracks_[k];
    synth::StepModifiers& m = track.modifiers;
    const state::TableRow& row = song_->tables[track.instrument][track.table_row];
    bool changed = false;
    const float transpose = signed_semitones(row.transpose);
    if (std::fabs(m.table_transpose - transpose) > TRANSPOSE_EPSILON) {
        m.table_transpose = transpose;
        changed = true;
    }
    if (row.velocity) {
        set_override(m.vol_on, m.vol, byte_level(*row.velocity));
        changed = true;
    }
    for (const state::FxSlot& slot : row.fx) {
        if (slot.cmd) {
            apply_fx_slot(k, slot);
            changed = true;
        }
    }
    return changed;
}

void AudioEngineCore::apply_fx_slot(std::size_t k, const state::FxSlot& slot) noexcept {
    if (state::fx_command_of(*slot.cmd) == FxCommand::Hop) {
        // The next table advance plays the row after the target.
        tracks_[k].table_row = slot.val & 0x0F;
        return;
    }
    apply_common_fx(k, slot);
}

void AudioEngineCore::apply_phrase_fx_slot(std::size_t k, const state::FxSlot& slot) noexcept {
    if (state::fx_command_of(*slot.cmd) == FxCommand::Hop) {
        tracks_[k].hop_pending = true;
        tracks_[k].hop_target = slot.val & 0x0F;
        return;
    }
    apply_common_fx(k, slot);
}

void AudioEngineCore::apply_common_fx(std::size_t k, const state::FxSlot& slot) noexcept {
    synth::StepModifiers& m = tracks_[k].modifiers;
    const std::uint8_t val = slot.val;
    switch (state::fx_command_of(*slot.cmd)) {
        case FxCommand::Arp:
            m.arp_offsets = {0.0f, static_cast<float>(val >> 4), static_cast<float>(val & 0x0F)};
            m.arp_step = 0;
            m.arp_on = val != 0;
            break;
        case FxCommand::Pit: m.pitch_offset = signed_semitones(val); break;
        case FxCommand::Vol: set_override(m.vol_on, m.vol, byte_level(val)); break;
        case FxCommand::Cut: set_override(m.cut_on, m.cut, byte_level(val)); break;
        case FxCommand::Res: set_override(m.res_on, m.res, std::min(byte_level(val), MAX_RESONANCE)); break;
        case FxCommand::Pan: set_override(m.pan_on, m.pan, byte_level(val)); break;
        case FxCommand::Ret:
            m.retrig_period = static_cast<std::uint8_t>(std::max(val & 0x0F, 1));
            m.retrig_level = 1.0f;
            break;
        case FxCommand::Cho: set_override(m.chorus_on, m.chorus, byte_level(val)); break;
        case FxCommand::Dly: set_override(m.delay_on, m.delay, byte_level(val)); break;
        case FxCommand::Rev: set_override(m.reverb_on, m.reverb, byte_level(val)); break;
        case FxCommand::Kil: m.kill_tick = static_cast<std::uint8_t>(std::max(val & 0x0F, 1)); break;
        // Stored and shown, reserved in the numbering, silent in the engine.
        case FxCommand::Sli:
        case FxCommand::Vib:
        case FxCommand::Amp:
        case FxCommand::Lim:
        // Handled by the callers: its meaning depends on where the slot comes from.
        case FxCommand::Hop: break;
    }
}

void AudioEngineCore::apply_track_instrument(std::size_t k) noexcept {
    voices_[k].apply_instrument_params(song_->instruments[tracks_[k].instrument]);
}

void AudioEngineCore::copy_modifiers(std::size_t k) noexcept { voices_[k].set_step_modifiers(tracks_[k].modifiers); }

bool AudioEngineCore::next_frame_starts_step() const noexcept {
    if (!playing_ || tick_accumulator_ + 1.0 < samples_per_tick_) {
        return false;
    }
    const std::uint8_t step_ticks = step_count_ % 2 == 0 ? even_step_ticks_ : odd_step_ticks_;
    return std::min(tick_in_step_ + 1, 255) >= step_ticks;
}

void AudioEngineCore::fire_event(FiredEngineEvent::Kind kind, std::size_t track, std::uint8_t key,
                                 std::uint8_t value) noexcept {
    if (observer_ != nullptr) {
        observer_->engine_event({.kind = kind,
                                 .track = static_cast<std::uint8_t>(track),
                                 .key = key,
                                 .value = value,
                                 .frame = frames_rendered_});
    }
}

void AudioEngineCore::fire_note_on(std::size_t track, float note, float velocity) noexcept {
    if (observer_ == nullptr) {
        return;
    }
    // The key the voice sounds, as a MIDI OUT instrument would send it (the arpeggio aside).
    const synth::StepModifiers& m = tracks_[track].modifiers;
    const long key = std::lround(note) +
                     static_cast<std::int8_t>(song_->instruments[tracks_[track].instrument].transpose) +
                     std::lround(m.table_transpose) + std::lround(m.pitch_offset);
    const long midi_velocity = std::clamp(std::lround(velocity * 127.0f), 1L, 127L);
    fire_event(FiredEngineEvent::Kind::NoteOn, track, static_cast<std::uint8_t>(std::clamp(key, 0L, 127L)),
               static_cast<std::uint8_t>(midi_velocity));
}

void AudioEngineCore::push_midi(std::uint8_t status) noexcept {
    // A full ring drops the message: a late clock pulse is worse than a missing one.
    midi_out_.push(midi::MidiPacket::of(status));
}

}  // namespace quillmoth::audio
