// EditHistory: undo and redo of song-data edits, kept as the records each step changed.
#pragma once

#include "sampler/sample_slot_data.hpp"
#include "state/song_records.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <variant>
#include <vector>

namespace quillmoth::state {

class TrackerModel;

// The records the engine is sent one at a time, plus the ones it never hears of (theme) and the sample
// slots (whose audio travels as an upload). A step stores each record it changed whole, before and after.
enum class RecordKind : std::uint8_t {
    SongCell,    // index: row * 16 + track
    ChainRow,    // index: chain * 16 + row
    PhraseStep,  // index: phrase * 16 + step
    Instrument,  // index: slot
    TableRow,    // index: table * 16 + row
    Strip,       // index: track
    TrackFx,     // index: track
    GlobalFx,
    Project,  // the project parameters with the tempo derived from them
    Theme,
    SampleSlot,  // index: slot
};

struct ProjectRecord {
    ProjectParams params{};
    float bpm = DEFAULT_BPM;
    friend bool operator==(const ProjectRecord&, const ProjectRecord&) = default;
};

using SharedSampleSlot = std::shared_ptr<const sampler::SampleSlotData>;
using RecordValue = std::variant<OptByte, ChainRow, PhraseStep, InstrumentSlot, TableRow, ChannelStrip, TrackFxSlot,
                                 GlobalFxBytes, ProjectRecord, ThemePalette, SharedSampleSlot>;

struct RecordChange {
    RecordKind kind = RecordKind::SongCell;
    std::uint16_t index = 0;
    RecordValue before;
    RecordValue after;
};

// Where an edit happened: the screen, the selections and every cursor, so undo and redo can show it.
struct EditPlace {
    ScreenId screen = ScreenId::Song;
    std::size_t active_track = 0;
    std::uint8_t active_chain = 0, active_phrase = 0, active_instrument = 0, active_table = 0;
    std::size_t song_row = 0, song_track = 0, chain_row = 0, chain_col = 0, phrase_step = 0, phrase_col = 0;
    std::size_t inst_row = 0, mod_row = 0, mod_col = 0, table_row = 0, table_col = 0;
    std::size_t mixer_track = 0, mixer_row = 0, track_fx_row = 0, global_fx_row = 0, project_row = 0;
    std::size_t theme_row = 0, theme_col = 0;
};

EditPlace capture_place(const TrackerModel& model);
void restore_place(TrackerModel& model, const EditPlace& place);

// A step still open to the edits that belong to it: the second digit of a typed byte, or the next
// controller message turning the same knob.
enum class OpenStep : std::uint8_t { None, TypedByte, Controller };

struct EditStep {
    std::vector<RecordChange> changes;
    EditPlace place;
    OpenStep open = OpenStep::None;
    std::size_t bytes = 0;  // what the step costs, as counted against the memory bound
};

// The song as the last recorded step left it (minus the sample slots, which steps name explicitly);
// a step is whatever differs from it. So any change to the song data between two steps lands in the
// next step, and nothing can slip past the history.
struct SongShadow;

class EditHistory {
public:
    // At least this many steps are kept while they fit in the memory bound; the oldest go first.
    static constexpr std::size_t MAX_STEPS = 1024;
    // Bytes all kept steps may use together (records, sample audio and bookkeeping).
    static constexpr std::size_t MEMORY_BOUND = 32u * 1024u * 1024u;

    EditHistory();
    EditHistory(EditHistory&&) noexcept;
    EditHistory& operator=(EditHistory&&) noexcept;
    EditHistory(const EditHistory&) = delete;
    EditHistory& operator=(const EditHistory&) = delete;
    ~EditHistory();

    // Forgets every step; the model's song as it is now is the starting point.
    void reset(const TrackerModel& model);
    // Records what changed since the last step as one step at the model's current place, with the
    // sample-slot changes given (the shadow holds no audio). With `join` the changes fold into the
    // newest step when that one is open in the same way (the second digit of a byte, the next controller
    // message). `leave` is how the step stays open. Returns true when a step was recorded or extended.
    // Clears the redo list when it records.
    bool record(const TrackerModel& model, std::vector<RecordChange> sample_changes = {},
                OpenStep join = OpenStep::None, OpenStep leave = OpenStep::None);
    // Puts the newest step's records back (or the newest undone step's new records), queues exactly
    // their engine commands and uploads, and moves the model to where the step was made. False when
    // there is nothing to take back (or bring back).
    bool undo(TrackerModel& model);
    bool redo(TrackerModel& model);

    std::size_t undo_depth() const { return done_.size(); }
    std::size_t redo_depth() const { return undone_.size(); }
    std::size_t bytes_used() const { return bytes_; }

private:
    void apply(TrackerModel& model, const EditStep& step, bool forward);
    void push_done(EditStep step);
    void drop_undone();
    void trim();

    std::unique_ptr<SongShadow> shadow_;
    std::deque<EditStep> done_;
    std::vector<EditStep> undone_;
    std::size_t bytes_ = 0;
};

}  // namespace quillmoth::state
