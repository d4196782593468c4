// The engine commands the model queues: single-record and full mirroring, transport, previews, auto-slicing.
#include "state/tracker_model.hpp"

#include "midi/note_text.hpp"
#include "state/screen_table.hpp"

#include <algorithm>

namespace quillmoth::state {

namespace {

constexpr std::uint8_t PREVIEW_VELOCITY = 0x78;
constexpr std::uint8_t PREVIEW_SYNTH_NOTE = 0x3C;
// This lies above HIGHEST_SLICE_NOTE (0x78 against 0x6B), which is what makes a sampler play the
// whole sample. Lowered to 0x6B or less, it would pick a slice instead, and the status text would
// follow.
constexpr std::uint8_t PREVIEW_WHOLE_SAMPLE_NOTE = 0x78;
// Sampler notes above this play the whole sample; at or below it they pick a slice (note modulo 16).
constexpr std::uint8_t HIGHEST_SLICE_NOTE = 0x6B;
// A multiple of 16, so adding a slice number and taking modulo 16 gives that number back: 0x30 + 5
// = 0x35, and 0x35 % 16 = 5. Any other base has to keep that, and base + 15 must not pass
// HIGHEST_SLICE_NOTE.
constexpr std::uint8_t FIRST_SLICE_NOTE = 0x30;
constexpr std::uint8_t AUTO_SLICE_VELOCITY = 0x74;
constexpr std::uint8_t SLICED_PLAY_MODE = 0x06;
constexpr std::uint8_t FULL_SLICE_LENGTH = 0xFF;
// Chains and phrases 00-0F are always sent whole; above that only rows that hold data.
constexpr std::size_t ALWAYS_SENT_LISTS = 16;

// A step of zero ticks would never end, so the engine is always sent at least one.
state::SetTempo tempo_command(const ProjectParams& params, float bpm) {
    return {.even_step_ticks = std::max<std::uint8_t>(params[2], 1),
            .odd_step_ticks = std::max<std::uint8_t>(params[3], 1),
            .bpm = bpm};
}

// Only the presence of a command counts. A slot without one is empty for the sync, whatever else
// it holds.
bool any_fx_command(const std::array<FxSlot, FX_PER_STEP>& fx) {
    return std::any_of(fx.begin(), fx.end(), [](const FxSlot& slot) { return slot.cmd.has_value(); });
}

bool table_row_has_data(const TableRow& row) { return row.transpose != 0 || row.velocity || any_fx_command(row.fx); }

// The phrase is optional, so a row that names phrase 00 holds data. A transpose of 0 is the
// resting value and does not count.
bool chain_row_has_data(const ChainRow& row) { return row.phrase || row.transpose != 0; }

bool phrase_step_has_data(const PhraseStep& step) {
    return step.note || step.velocity || step.instrument || any_fx_command(step.fx);
}

// The sample slot is the high hex digit of param_b and the low digit is ignored: 0x35 / 16 gives
// slot 3.
std::uint8_t sample_slot_of(const InstrumentSlot& slot) { return slot.param_b / 16; }

// Narrows without a check, so an index of 256 would wrap to 0. Use it only for indexes known to
// fit a byte.
std::uint8_t u8(std::size_t index) { return static_cast<std::uint8_t>(index); }

}  // namespace

// Sends the one record under the cursor of the active screen. The cursor and selection are read at
// the moment of the call, so call it after the edit and before the cursor or the screen changes;
// otherwise a different record is sent and the edited one stays stale in the engine.
void TrackerModel::sync_cell_to_audio() {
    switch (screen_table(active_screen).mirror) {
        case EngineMirror::None: break;
        case EngineMirror::Tempo: queue(tempo_command(project_params, bpm)); break;
        case EngineMirror::ChannelStrip:
            queue(state::SetChannelStrip{.track = u8(mixer_cursor_track), .value = mixer[mixer_cursor_track]});
            break;
        case EngineMirror::SongCell:
            // The cell is sent even when it holds no chain, so clearing a cell reaches the engine
            // too.
            queue(state::SetSongCell{.row = u8(song_cursor_row),
                                     .track = u8(song_cursor_track),
                                     .chain = song_chains[song_cursor_row][song_cursor_track]});
            break;
        case EngineMirror::ChainRow:
            queue(state::SetChainRow{
                .chain = active_chain, .row = u8(chain_cursor_row), .value = chains[active_chain][chain_cursor_row]});
            break;
        case EngineMirror::PhraseStep:
            queue(state::SetPhraseStep{.phrase = active_phrase,
                                       .step = u8(phrase_cursor_step),
                                       .value = phrases[active_phrase][phrase_cursor_step]});
            break;
        case EngineMirror::Instrument:
            queue(state::SetInstrument{.slot = active_instrument, .value = instruments[active_instrument]});
            break;
        case EngineMirror::TableRow:
            queue(state::SetTableRow{
                .table = active_table, .row = u8(table_cursor_row), .value = tables[active_table][table_cursor_row]});
            break;
        case EngineMirror::TrackFx:
            queue(state::SetTrackFx{.track = u8(active_track), .value = track_fx[active_track]});
            break;
        case EngineMirror::GlobalFx: queue(state::SetGlobalFx{.value = global_fx}); break;
    }
}

void TrackerModel::queue_full_audio_sync() { append_full_audio_sync(pending_commands); }

// Appends to whatever is already in the list and leaves the model untouched. The clear has to come
// before the records, because after them it would wipe what they had just set.
void TrackerModel::append_full_audio_sync(std::vector<state::EngineCommand>& out) const {
    // Rows left out below would otherwise keep whatever an earlier song put in the engine's mirror.
    out.push_back(state::ClearSongMirror{});
    out.push_back(tempo_command(project_params, bpm));
    out.push_back(state::SetGlobalFx{.value = global_fx});
    for (std::size_t i = 0; i < NUM_INSTRUMENTS; ++i) {
        out.push_back(state::SetInstrument{.slot = u8(i), .value = instruments[i]});
    }
    for (std::size_t t = 0; t < NUM_TABLES; ++t) {
        for (std::size_t r = 0; r < TABLE_ROWS; ++r) {
            // An empty row costs no command, since the clear at the front already stands for it.
            if (table_row_has_data(tables[t][r])) {
                out.push_back(state::SetTableRow{.table = u8(t), .row = u8(r), .value = tables[t][r]});
            }
        }
    }
    for (std::size_t track = 0; track < NUM_TRACKS; ++track) {
        out.push_back(state::SetChannelStrip{.track = u8(track), .value = mixer[track]});
        out.push_back(state::SetTrackFx{.track = u8(track), .value = track_fx[track]});
    }
    for (std::size_t row = 0; row < NUM_SONG_ROWS; ++row) {
        for (std::size_t track = 0; track < NUM_TRACKS; ++track) {
            // Song cells get no data check: empty ones are sent as well.
            out.push_back(state::SetSongCell{.row = u8(row), .track = u8(track), .chain = song_chains[row][track]});
        }
    }
    for (std::size_t c = 0; c < NUM_CHAINS; ++c) {
        for (std::size_t r = 0; r < CHAIN_ROWS; ++r) {
            // Chain 0F is sent with all its rows, even blank ones, while chain 10 sends only rows
            // with a phrase or a transpose.
            if (c < ALWAYS_SENT_LISTS || chain_row_has_data(chains[c][r])) {
                out.push_back(state::SetChainRow{.chain = u8(c), .row = u8(r), .value = chains[c][r]});
            }
        }
    }
    for (std::size_t p = 0; p < NUM_PHRASES; ++p) {
        for (std::size_t s = 0; s < PHRASE_STEPS; ++s) {
            if (p < ALWAYS_SENT_LISTS || phrase_step_has_data(phrases[p][s])) {
                out.push_back(state::SetPhraseStep{.phrase = u8(p), .step = u8(s), .value = phrases[p][s]});
            }
        }
    }
}

// The flag flips before the command is built, so the engine receives the new state. The start row
// goes along when stopping as well.
void TrackerModel::toggle_transport() {
    transport_playing = !transport_playing;
    // Playback always starts from the song cursor's row, whatever screen is shown.
    queue(state::Transport{.start_row = u8(song_cursor_row), .playing = transport_playing});
}

// Picks an instrument, then a note, queues the note-on and describes it in sample_status. On the
// song screen this also moves the active track and possibly the active instrument; on the phrase
// screen the step's instrument is used for this one note and the selection stays.
void TrackerModel::trigger_instrument_preview(bool slice) {
    std::uint8_t instrument = active_instrument;
    OptByte step_note;
    if (active_screen == ScreenId::Song) {
        active_track = song_cursor_track;
        // Follow the cell to the first instrument its chain's first phrase plays.
        if (const auto chain = song_chains[song_cursor_row][song_cursor_track]) {
            // Only the chain's row 0 is followed. If the cell, that phrase or an instrument in its
            // steps is missing, the active instrument stays and is the one heard.
            if (const auto phrase = chains[*chain][0].phrase) {
                const auto& steps = phrases[*phrase];
                const auto with_instrument = std::find_if(steps.begin(), steps.end(),
                                                          [](const PhraseStep& s) { return s.instrument.has_value(); });
                if (with_instrument != steps.end()) {
                    active_instrument = static_cast<std::uint8_t>(*with_instrument->instrument % NUM_INSTRUMENTS);
                }
            }
        }
        instrument = active_instrument;
    } else if (active_screen == ScreenId::Phrase && !slice) {
        const auto& step = phrases[active_phrase][phrase_cursor_step];
        instrument = step.instrument.value_or(active_instrument);
        if (step.note && *step.note < 128) {
            step_note = step.note;  // a note-off is no note to audition
        }
    }

    // An instrument number read from a phrase step has not been reduced yet, so the modulo keeps
    // the lookup inside the array.
    const auto& slot = instruments[instrument % NUM_INSTRUMENTS];
    const auto engine = engine_kind_of(slot.engine);
    const bool sampler = engine == InstrumentEngineKind::Sampler;
    std::uint8_t note = PREVIEW_SYNTH_NOTE;
    // A note found in the step wins over the defaults, so a sampler step plays its own slice.
    // Without one, a sampler gets a slice or the whole sample, and other engines get the fixed
    // synth note even when a slice was asked for.
    if (step_note) {
        note = *step_note;
    } else if (sampler && slice) {
        note = static_cast<std::uint8_t>(FIRST_SLICE_NOTE + slice_preview_counter);
        // Successive slice previews walk from note 0x30 to 0x3F and then start again at 0x30. The
        // counter belongs to the model, not to an instrument, so switching samplers continues the
        // walk.
        slice_preview_counter = static_cast<std::uint8_t>((slice_preview_counter + 1) % 16);
    } else if (sampler) {
        note = PREVIEW_WHOLE_SAMPLE_NOTE;
    }

    queue(state::PreviewNoteOn{
        .track = u8(active_track % NUM_TRACKS), .instrument = instrument, .note = note, .velocity = PREVIEW_VELOCITY});

    const std::string inst_text = "(INST " + midi::format_hex_byte(instrument) + ")";
    if (sampler) {
        const std::string& sample_name = sample_slots[sample_slot_of(slot)].name;
        // The note decides the text, not the slice flag, because a phrase step may hold a slice
        // note: 0x35 reads as slice 05, while 0x6C and above read as the full sample.
        if (note > HIGHEST_SLICE_NOTE) {
            sample_status =
                "PREVIEWING FULL .WAV [" + sample_name + "] " + inst_text + " \u2014 PRESS [O] TO AUDITION SLICES";
        } else {
            sample_status = "PREVIEWING SLICE " + midi::format_hex_byte(static_cast<std::uint8_t>(note % 16)) +
                            "/0F OF [" + sample_name + "] " + inst_text;
        }
    } else {
        sample_status = "PREVIEWING INST " + midi::format_hex_byte(instrument) + " (" +
                        std::string(ENGINE_NAMES[static_cast<std::size_t>(engine)]) + ") NOTE " +
                        midi::format_note(note);
    }
}

// Turns the active instrument into a sliced sampler and overwrites every step of the active
// phrase, effects included. param_b is left alone, so the instrument keeps the sample slot it
// already pointed to.
void TrackerModel::auto_slice_sampler_to_phrase() {
    auto& slot = instruments[active_instrument];
    slot.engine = static_cast<std::uint8_t>(InstrumentEngineKind::Sampler);
    slot.param_a = SLICED_PLAY_MODE;
    slot.param_c = FULL_SLICE_LENGTH;
    slot.modulators[0] = SAMPLER_ENV1;
    // Queued once all fields are set, so the engine gets the finished instrument before the steps
    // that use it.
    queue(state::SetInstrument{.slot = active_instrument, .value = slot});

    auto& phrase = phrases[active_phrase];
    for (std::size_t i = 0; i < PHRASE_STEPS; ++i) {
        // Step i plays slice i: step 0 gets note 0x30 and step 5 gets 0x35.
        phrase[i] = PhraseStep{.note = static_cast<std::uint8_t>(FIRST_SLICE_NOTE + i),
                               .velocity = AUTO_SLICE_VELOCITY,
                               .instrument = active_instrument,
                               .fx = {}};
        queue(state::SetPhraseStep{.phrase = active_phrase, .step = u8(i), .value = phrase[i]});
    }
    sample_status = "AUTO-SLICED [" + sample_slots[sample_slot_of(slot)].name + "] ACROSS PHRASE " +
                    midi::format_hex_byte(active_phrase) + " (16 SLICES)";
    // Recorded once, after both the instrument and the phrase have changed, so a single undo takes
    // back the whole operation.
    record_edit_step();
}

}  // namespace quillmoth::state
