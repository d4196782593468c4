// How the engine applies each command from the model to its song mirror, strips, racks and send effects.
#include "audio/audio_engine_core.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace quillmoth::audio {

using state::NUM_INSTRUMENTS;
using state::NUM_SONG_ROWS;
using state::NUM_TABLES;
using state::NUM_TRACKS;

void AudioEngineCore::apply_commands(std::size_t waiting) noexcept {
    // Only what was waiting when the frame began: a producer that keeps pushing cannot hold the frame
    // indefinitely, and whatever it pushes meanwhile is applied, still in order, at the next frame.
    state::EngineCommand command;
    while (waiting-- > 0 && commands_.pop(command)) {
        std::visit([this](const auto& c) noexcept { apply(c); }, command);
    }
}

void AudioEngineCore::apply(const state::Transport& command) noexcept {
    if (command.playing) {
        start_transport(command.start_row);
    } else {
        stop_transport();
    }
}

void AudioEngineCore::apply(const state::SetTempo& command) noexcept {
    // A tempo that is not a number would stop the clock for good; the current one stays instead.
    if (std::isfinite(command.bpm)) {
        bpm_ = std::clamp(command.bpm, ENGINE_MIN_BPM, ENGINE_MAX_BPM);
    }
    even_step_ticks_ = std::max<std::uint8_t>(command.even_step_ticks, 1);
    odd_step_ticks_ = std::max<std::uint8_t>(command.odd_step_ticks, 1);
    samples_per_tick_ = static_cast<double>(sample_rate_) * 60.0 / (static_cast<double>(bpm_) * TICKS_PER_BEAT);
    global_fx_.set_bpm(bpm_);
}

void AudioEngineCore::apply(const state::SetSongCell& command) noexcept {
    if (command.row < NUM_SONG_ROWS && command.track < NUM_TRACKS) {
        song_->song[command.row][command.track] = command.chain;
    }
}

void AudioEngineCore::apply(const state::SetChainRow& command) noexcept {
    if (command.row < state::CHAIN_ROWS) {
        song_->chains[command.chain][command.row] = command.value;
    }
}

void AudioEngineCore::apply(const state::SetPhraseStep& command) noexcept {
    if (command.step < state::PHRASE_STEPS) {
        song_->phrases[command.phrase][command.step] = command.value;
    }
}

void AudioEngineCore::apply(const state::SetInstrument& command) noexcept {
    const std::size_t slot = command.slot % NUM_INSTRUMENTS;
    song_->instruments[slot] = command.value;
    send_shares_[slot] = instrument_send_shares(command.value);
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
        if (tracks_[t].instrument == slot) {
            voices_[t].apply_instrument_params(command.value);
        }
    }
}

void AudioEngineCore::apply(const state::SetChannelStrip& command) noexcept {
    if (command.track < NUM_TRACKS) {
        set_strip(command.track, command.value);
    }
}

void AudioEngineCore::apply(const state::SetTrackFx& command) noexcept {
    if (command.track < NUM_TRACKS) {
        racks_->apply_params(command.track, command.value.params);
    }
}

void AudioEngineCore::apply(const state::SetGlobalFx& command) noexcept { global_fx_.apply_params(command.value); }

void AudioEngineCore::apply(const state::SetTableRow& command) noexcept {
    song_->tables[command.table % NUM_TABLES][command.row % state::TABLE_ROWS] = command.value;
}

void AudioEngineCore::apply(const state::PreviewNoteOn& command) noexcept {
    const std::size_t t = command.track % NUM_TRACKS;
    TrackSequence& track = tracks_[t];
    track.instrument = static_cast<std::uint8_t>(command.instrument % NUM_INSTRUMENTS);
    // An audition sounds the instrument plain: no override, pitch offset, table transpose, arpeggio,
    // retrigger or kill left over from the last step played on this track.
    track.modifiers = synth::StepModifiers{};
    track.table_row = 0;
    track.table_tick = 0;
    apply_track_instrument(t);
    copy_modifiers(t);
    track.last_note = static_cast<float>(command.note);
    track.last_velocity = std::clamp(static_cast<float>(command.velocity) / 127.0f, 0.05f, 1.5f);
    voices_[t].note_on(track.last_note, track.last_velocity);
}

void AudioEngineCore::apply(const state::PreviewNoteOff& command) noexcept {
    voices_[command.track % NUM_TRACKS].note_off();
}

void AudioEngineCore::apply(const state::ClearSongMirror&) noexcept {
    // Instruments, strips and effects are kept: a full synchronisation sends all of them anyway, and the
    // tracks' voices keep sounding the instruments they have.
    for (auto& row : song_->song) {
        row.fill(state::OptByte{});
    }
    std::fill(song_->chains.begin(), song_->chains.end(), state::Chain{});
    std::fill(song_->phrases.begin(), song_->phrases.end(), state::Phrase{});
    std::fill(song_->tables.begin(), song_->tables.end(), state::Table{});
}

}  // namespace quillmoth::audio
