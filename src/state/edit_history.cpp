// Undo and redo: steps found by comparing the song with the shadow of the last step, applied record by record.
#include "state/edit_history.hpp"

#include "state/tracker_model.hpp"

#include <utility>

namespace quillmoth::state {

// The song as the history last saw it, in the model's own record types so that the two compare
// directly. Sample audio is not held here, which is why record() is handed those changes by its
// caller. A new field has to be added to copy_song, collect_changes and put_record as well, or its
// edits are missed or cannot be undone.
struct SongShadow {
    ProjectRecord project;
    SongGrid song_chains{};
    std::array<Chain, NUM_CHAINS> chains{};
    std::array<Phrase, NUM_PHRASES> phrases{};
    std::array<InstrumentSlot, NUM_INSTRUMENTS> instruments{};
    std::array<Table, NUM_TABLES> tables{};
    std::array<ChannelStrip, NUM_TRACKS> mixer{};
    std::array<TrackFxSlot, NUM_TRACKS> track_fx{};
    GlobalFxBytes global_fx{};
    ThemePalette theme{};
};

namespace {

// The fixed part of a step, counted so that many tiny steps also weigh against the memory bound.
constexpr std::size_t STEP_OVERHEAD = sizeof(EditStep);

// Cuts without a check, so a value passed in has to be below 256.
std::uint8_t u8(std::size_t value) { return static_cast<std::uint8_t>(value); }

// Makes the shadow equal to the model without producing any change, where collect_changes would
// report each difference.
void copy_song(const TrackerModel& m, SongShadow& s) {
    s.project = {m.project_params, m.bpm};
    s.song_chains = m.song_chains;
    s.chains = m.chains;
    s.phrases = m.phrases;
    s.instruments = m.instruments;
    s.tables = m.tables;
    s.mixer = m.mixer;
    s.track_fx = m.track_fx;
    s.global_fx = m.global_fx;
    s.theme = m.theme;
}

// Every record of the model that differs from the shadow, before (shadow) and after (model); the
// shadow takes the new records.
void collect_changes(const TrackerModel& m, SongShadow& s, std::vector<RecordChange>& out) {
    // Both values are copied into the change before the shadow is overwritten; the other way round
    // "before" would equal "after". The index is kept in 16 bits, so row x width + column must fit
    // in them.
    const auto note = [&](RecordKind kind, std::size_t index, auto& old_value, const auto& new_value) {
        if (!(old_value == new_value)) {
            out.push_back({kind, static_cast<std::uint16_t>(index), RecordValue(old_value), RecordValue(new_value)});
            old_value = new_value;
        }
    };
    const ProjectRecord project{m.project_params, m.bpm};
    note(RecordKind::Project, 0, s.project, project);
    for (std::size_t r = 0; r < NUM_SONG_ROWS; ++r) {
        for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
            // Row and column become one number, which put_record splits again: with 16 tracks, row
            // 2 and track 3 give 35.
            note(RecordKind::SongCell, r * NUM_TRACKS + t, s.song_chains[r][t], m.song_chains[r][t]);
        }
    }
    for (std::size_t c = 0; c < NUM_CHAINS; ++c) {
        // One comparison passes over an untouched chain; only a chain that differs is searched row
        // by row, so a step holds single rows and not whole chains.
        if (s.chains[c] == m.chains[c])
            continue;
        for (std::size_t r = 0; r < CHAIN_ROWS; ++r) {
            note(RecordKind::ChainRow, c * CHAIN_ROWS + r, s.chains[c][r], m.chains[c][r]);
        }
    }
    for (std::size_t p = 0; p < NUM_PHRASES; ++p) {
        if (s.phrases[p] == m.phrases[p])
            continue;
        for (std::size_t i = 0; i < PHRASE_STEPS; ++i) {
            note(RecordKind::PhraseStep, p * PHRASE_STEPS + i, s.phrases[p][i], m.phrases[p][i]);
        }
    }
    for (std::size_t i = 0; i < NUM_INSTRUMENTS; ++i) {
        // An instrument is one record, so changing a single value in it stores the whole slot
        // twice, before and after.
        note(RecordKind::Instrument, i, s.instruments[i], m.instruments[i]);
    }
    for (std::size_t t = 0; t < NUM_TABLES; ++t) {
        if (s.tables[t] == m.tables[t])
            continue;
        for (std::size_t r = 0; r < TABLE_ROWS; ++r) {
            note(RecordKind::TableRow, t * TABLE_ROWS + r, s.tables[t][r], m.tables[t][r]);
        }
    }
    for (std::size_t t = 0; t < NUM_TRACKS; ++t) {
        note(RecordKind::Strip, t, s.mixer[t], m.mixer[t]);
        note(RecordKind::TrackFx, t, s.track_fx[t], m.track_fx[t]);
    }
    note(RecordKind::GlobalFx, 0, s.global_fx, m.global_fx);
    note(RecordKind::Theme, 0, s.theme, m.theme);
}

// Only sample records count here; an empty pointer weighs nothing. A slot of 1000 samples counts
// 4000 bytes plus the slot structure. Audio that several changes point to is counted in each of
// them.
std::size_t audio_bytes(const RecordValue& value) {
    if (const auto* slot = std::get_if<SharedSampleSlot>(&value); slot && *slot) {
        return (*slot)->samples.size() * sizeof(float) + sizeof(sampler::SampleSlotData);
    }
    return 0;
}

std::size_t step_bytes(const EditStep& step) {
    // Capacity and not size, since that is what the vector really occupies.
    std::size_t bytes = STEP_OVERHEAD + step.changes.capacity() * sizeof(RecordChange);
    for (const auto& change : step.changes) {
        bytes += audio_bytes(change.before) + audio_bytes(change.after);
    }
    return bytes;
}

// Writes one record into the model and the shadow, and queues what the engine needs to match it.
void put_record(TrackerModel& m, SongShadow& s, RecordKind kind, std::size_t index, const RecordValue& value) {
    // Undoes the index of collect_changes: 35 becomes 2 and 3. This holds only while tracks, chain
    // rows, phrase steps and table rows all number 16. Kinds without a second dimension use
    // `index` directly.
    const std::size_t hi = index / 16;
    const std::size_t lo = index % 16;
    auto& out = m.pending_commands;
    switch (kind) {
        case RecordKind::SongCell: {
            const auto& cell = std::get<OptByte>(value);
            // Model and shadow take the value together, here and in the cases below. If the shadow
            // kept the old one, the next record() would see the undo itself as a fresh edit.
            m.song_chains[hi][lo] = s.song_chains[hi][lo] = cell;
            out.emplace_back(SetSongCell{.row = u8(hi), .track = u8(lo), .chain = cell});
            break;
        }
        case RecordKind::ChainRow: {
            const auto& row = std::get<ChainRow>(value);
            m.chains[hi][lo] = s.chains[hi][lo] = row;
            out.emplace_back(SetChainRow{.chain = u8(hi), .row = u8(lo), .value = row});
            break;
        }
        case RecordKind::PhraseStep: {
            const auto& step = std::get<PhraseStep>(value);
            m.phrases[hi][lo] = s.phrases[hi][lo] = step;
            out.emplace_back(SetPhraseStep{.phrase = u8(hi), .step = u8(lo), .value = step});
            break;
        }
        case RecordKind::Instrument: {
            const auto& slot = std::get<InstrumentSlot>(value);
            m.instruments[index] = s.instruments[index] = slot;
            out.emplace_back(SetInstrument{.slot = u8(index), .value = slot});
            break;
        }
        case RecordKind::TableRow: {
            const auto& row = std::get<TableRow>(value);
            m.tables[hi][lo] = s.tables[hi][lo] = row;
            out.emplace_back(SetTableRow{.table = u8(hi), .row = u8(lo), .value = row});
            break;
        }
        case RecordKind::Strip: {
            const auto& strip = std::get<ChannelStrip>(value);
            m.mixer[index] = s.mixer[index] = strip;
            out.emplace_back(SetChannelStrip{.track = u8(index), .value = strip});
            break;
        }
        case RecordKind::TrackFx: {
            const auto& fx = std::get<TrackFxSlot>(value);
            m.track_fx[index] = s.track_fx[index] = fx;
            out.emplace_back(SetTrackFx{.track = u8(index), .value = fx});
            break;
        }
        case RecordKind::GlobalFx:
            m.global_fx = s.global_fx = std::get<GlobalFxBytes>(value);
            out.emplace_back(SetGlobalFx{.value = m.global_fx});
            break;
        case RecordKind::Project: {
            const auto& project = std::get<ProjectRecord>(value);
            // Model and shadow keep the tick counts as stored; only the command raises them. A
            // stored 0 goes out as 1 and is still 0 in the song.
            s.project = project;
            m.project_params = project.params;
            m.bpm = project.bpm;
            // As every project-screen edit does: a tick count of 0 would never end a step.
            out.emplace_back(SetTempo{.even_step_ticks = std::max<std::uint8_t>(project.params[2], 1),
                                      .odd_step_ticks = std::max<std::uint8_t>(project.params[3], 1),
                                      .bpm = project.bpm});
            break;
        }
        // The one kind that queues nothing for the engine.
        case RecordKind::Theme: m.theme = s.theme = std::get<ThemePalette>(value); break;
        case RecordKind::SampleSlot:
            // An empty pointer or an index past the slots leaves the model as it is. There is no
            // shadow to update, since collect_changes does not compare samples.
            if (const auto& slot = std::get<SharedSampleSlot>(value); slot && index < m.sample_slots.size()) {
                m.sample_slots[index] = *slot;
                // Only the slot number is queued, so the model's slot has to be filled before the
                // upload is made from it.
                m.pending_uploads.push_back(u8(index));
            }
            break;
    }
}

}  // namespace

// Reads the same fields that restore_place writes; a cursor added to one has to be added to the
// other, or undo leaves it where it was.
EditPlace capture_place(const TrackerModel& m) {
    return {.screen = m.active_screen,
            .active_track = m.active_track,
            .active_chain = m.active_chain,
            .active_phrase = m.active_phrase,
            .active_instrument = m.active_instrument,
            .active_table = m.active_table,
            .song_row = m.song_cursor_row,
            .song_track = m.song_cursor_track,
            .chain_row = m.chain_cursor_row,
            .chain_col = m.chain_cursor_col,
            .phrase_step = m.phrase_cursor_step,
            .phrase_col = m.phrase_cursor_col,
            .inst_row = m.inst_cursor_row,
            .mod_row = m.mod_cursor_row,
            .mod_col = m.mod_cursor_col,
            .table_row = m.table_cursor_row,
            .table_col = m.table_cursor_col,
            .mixer_track = m.mixer_cursor_track,
            .mixer_row = m.mixer_cursor_row,
            .track_fx_row = m.track_fx_cursor_row,
            .global_fx_row = m.global_fx_cursor_row,
            .project_row = m.project_cursor_row,
            .theme_row = m.theme_cursor_row,
            .theme_col = m.theme_cursor_col};
}

// Writes the stored positions back unchecked, so they have to be still valid for the model.
void restore_place(TrackerModel& m, const EditPlace& p) {
    m.active_screen = p.screen;
    m.active_track = p.active_track;
    m.active_chain = p.active_chain;
    m.active_phrase = p.active_phrase;
    m.active_instrument = p.active_instrument;
    m.active_table = p.active_table;
    m.song_cursor_row = p.song_row;
    m.song_cursor_track = p.song_track;
    m.chain_cursor_row = p.chain_row;
    m.chain_cursor_col = p.chain_col;
    m.phrase_cursor_step = p.phrase_step;
    m.phrase_cursor_col = p.phrase_col;
    m.inst_cursor_row = p.inst_row;
    m.mod_cursor_row = p.mod_row;
    m.mod_cursor_col = p.mod_col;
    m.table_cursor_row = p.table_row;
    m.table_cursor_col = p.table_col;
    m.mixer_cursor_track = p.mixer_track;
    m.mixer_cursor_row = p.mixer_row;
    m.track_fx_cursor_row = p.track_fx_row;
    m.global_fx_cursor_row = p.global_fx_row;
    m.project_cursor_row = p.project_row;
    m.theme_cursor_row = p.theme_row;
    m.theme_cursor_col = p.theme_col;
}

// The shadow starts with default records, not with the model's. Without a reset() first, record()
// would take everything that differs from those defaults as one edit.
EditHistory::EditHistory() : shadow_(std::make_unique<SongShadow>()) {}
// The move operations and the destructor are defined here because deleting the shadow needs the
// complete SongShadow, which only this file has.
EditHistory::EditHistory(EditHistory&&) noexcept = default;
EditHistory& EditHistory::operator=(EditHistory&&) noexcept = default;
EditHistory::~EditHistory() = default;

void EditHistory::reset(const TrackerModel& model) {
    // A history that was moved from has no shadow left; this makes it usable again.
    if (!shadow_) {
        shadow_ = std::make_unique<SongShadow>();
    }
    // Both lists go along with the old baseline, since their "before" and "after" values belong to
    // the song that was replaced.
    copy_song(model, *shadow_);
    done_.clear();
    undone_.clear();
    bytes_ = 0;
}

// Turns everything that changed since the last call into one step, or adds it to the newest step
// when that one was left open with the tag `join`. `leave` is the tag the step carries afterwards.
// Returns true when a step was made or joined, false when there was nothing to store.
bool EditHistory::record(const TrackerModel& model, std::vector<RecordChange> sample_changes, OpenStep join,
                         OpenStep leave) {
    std::vector<RecordChange> changes;
    // This also brings the shadow up to date, so the changes found here exist only in `changes`
    // from now on and must end up in a step.
    collect_changes(model, *shadow_, changes);
    for (auto& change : sample_changes) {
        changes.push_back(std::move(change));
    }
    // Joining needs an empty redo list: after an undo the newest step is an older edit, and the
    // steps behind it would no longer fit.
    if (join != OpenStep::None && !done_.empty() && done_.back().open == join && undone_.empty()) {
        EditStep& newest = done_.back();
        // The old weight comes off before the step grows and the new one is added below, so bytes_
        // stays the exact sum over both lists.
        bytes_ -= newest.bytes;
        for (auto& change : changes) {
            // The same record again keeps its first "before" and takes the newest "after".
            bool merged = false;
            for (auto& held : newest.changes) {
                if (held.kind == change.kind && held.index == change.index) {
                    held.after = std::move(change.after);
                    merged = true;
                    break;
                }
            }
            if (!merged) {
                newest.changes.push_back(std::move(change));
            }
        }
        // Reached even when nothing changed, so a call can close an open step just by its `leave`.
        // The step keeps the place captured when it was first made.
        newest.open = leave;
        newest.bytes = step_bytes(newest);
        bytes_ += newest.bytes;
        trim();
        return true;
    }
    if (!done_.empty()) {
        // Only the newest step may be open. This runs before the test for changes, so a plain call
        // that finds nothing still ends the joining.
        done_.back().open = OpenStep::None;
    }
    // Leaves the redo list alone; undo() and redo() rely on this when they call record() on an
    // unchanged song.
    if (changes.empty()) {
        return false;
    }
    // The place is taken after the edit, and undo and redo both return to it.
    EditStep step{.changes = std::move(changes), .place = capture_place(model), .open = leave, .bytes = 0};
    // Comes before step_bytes, which counts capacity.
    step.changes.shrink_to_fit();
    step.bytes = step_bytes(step);
    // The undone steps were made for a song without this change, so they cannot be applied any
    // more. Dropping them first also frees their bytes before trim() looks at the bound, which may
    // spare older steps.
    drop_undone();
    push_done(std::move(step));
    return true;
}

void EditHistory::drop_undone() {
    for (const auto& step : undone_) {
        bytes_ -= step.bytes;
    }
    undone_.clear();
}

void EditHistory::push_done(EditStep step) {
    bytes_ += step.bytes;
    done_.push_back(std::move(step));
    trim();
}

// Gives up the oldest steps first, while there are too many or they weigh too much.
void EditHistory::trim() {
    // The newest step always stays, even one alone above the bound (a reset of a large song).
    while (done_.size() > 1 && (done_.size() > MAX_STEPS || bytes_ > MEMORY_BOUND)) {
        bytes_ -= done_.front().bytes;
        done_.pop_front();
    }
    while (!undone_.empty() && bytes_ > MEMORY_BOUND) {
        bytes_ -= undone_.front().bytes;
        undone_.erase(undone_.begin());
    }
}

// Forward writes the "after" values in order, backward the "before" values in reverse. The order
// matters when a step holds one record twice: with A to B and then B to C, backward has to end at
// A and forward at C.
void EditHistory::apply(TrackerModel& model, const EditStep& step, bool forward) {
    if (forward) {
        for (const auto& change : step.changes) {
            put_record(model, *shadow_, change.kind, change.index, change.after);
        }
    } else {
        for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it) {
            put_record(model, *shadow_, it->kind, it->index, it->before);
        }
    }
    restore_place(model, step.place);
}

bool EditHistory::undo(TrackerModel& model) {
    // A change that reached the song without being recorded (none should) becomes a step first, so
    // the shadow matches the model and nothing is lost silently.
    record(model);
    if (done_.empty()) {
        return false;
    }
    // The step moves from one list to the other, so bytes_, which covers both, does not change.
    EditStep step = std::move(done_.back());
    done_.pop_back();
    // Closed for good, so that a later redo does not bring back a step that new edits could join.
    step.open = OpenStep::None;
    apply(model, step, false);
    undone_.push_back(std::move(step));
    return true;
}

bool EditHistory::redo(TrackerModel& model) {
    if (record(model)) {
        // A fresh change dropped the redo list.
        return false;
    }
    if (undone_.empty()) {
        return false;
    }
    EditStep step = std::move(undone_.back());
    undone_.pop_back();
    apply(model, step, true);
    // Needs no trim(): the step was already counted in bytes_, and the two lists together hold no
    // more steps than before.
    done_.push_back(std::move(step));
    return true;
}

}  // namespace quillmoth::state
