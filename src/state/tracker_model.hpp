// TrackerModel: the one editor object that holds the project being edited and all editor state.
#pragma once

#include "midi/midi_io_router.hpp"
#include "sampler/mic_capture_manager.hpp"
#include "sampler/sample_slot_data.hpp"
#include "state/clipboard.hpp"
#include "state/edit_history.hpp"
#include "state/engine_command.hpp"
#include "state/header_status.hpp"
#include "state/model_services.hpp"
#include "state/project_store.hpp"
#include "state/song_records.hpp"
#include "steam/steam_input_manager.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::state {

inline constexpr std::string_view DEFAULT_PROJECT_NAME = "CHIP_SYNTH_16";
// The factory samples and the microphone takes, in the working directory.
inline constexpr std::string_view SAMPLES_FOLDER = "samples";
inline constexpr std::string_view DEFAULT_STATUS_LINE = "READY";
inline constexpr std::string_view DEFAULT_SAMPLE_STATUS =
    "READY ([P]: PREVIEW | [O]: SLICE | [M]: MIDI IN | [N]: NEW | [S]: SAVE | [W]: EXPORT)";
// Room reserved in pending_commands at creation, so ordinary edits never reallocate it.
inline constexpr std::size_t PENDING_COMMANDS_RESERVE = 1024;

using SongGrid = std::array<std::array<OptByte, NUM_TRACKS>, NUM_SONG_ROWS>;  // [row][track] -> chain

// Lives on the main thread only and holds no lock. The audio engine never reads it: every change to song
// data is mirrored by appending EngineCommand values to pending_commands, which the application flushes
// into the engine's ring. Readers outside the model (interface, persistence, export) take it by const
// reference and read the fields directly.
//
// Invariants kept by every operation: the four lists always hold exactly 256/256/64/64 entries (fixed
// arrays), every cursor and active index stays inside its range, active_instrument and active_table
// never exceed 63.
//
// The model reaches the project files only through the ProjectStore it was given. Without one its project
// lives in memory only: the project list offers just the current project, and every action that needs
// the files reports "NO PROJECT STORE" after its error prefix.
class TrackerModel {
public:
    // In-memory defaults without any service; touches neither the disk nor any device, queues no engine
    // command.
    TrackerModel();
    // The same defaults, owning `services`; builds the device services on the layers it is handed and
    // opens no device it was not given.
    explicit TrackerModel(ModelServices services);
    // The model start-up builds before any project is restored: the factory samples from ./samples
    // (written there when missing) queued for upload; queues no engine command.
    static TrackerModel make_default(ModelServices services);
    // What start-up does when no boot state is found.
    enum class FirstStart {
        SaveDemonstration,  // a first start: the demonstration project is saved, which writes the boot state
        // A saved project is opened next (its load saves it and writes the boot state). Saving the
        // demonstration first would replace that very song when it is the demonstration's folder.
        LeaveFilesAlone,
    };
    // Start-up: make_default, the demonstration song, the full engine mirror, then the project the boot
    // state names (or, without one, what `first_start` says), and the project list. With LeaveFilesAlone
    // and no boot state the status line is empty.
    static TrackerModel load_or_default(ModelServices services, FirstStart first_start = FirstStart::SaveDemonstration);

    // The model owns its services, so it is moved, never copied.
    TrackerModel(const TrackerModel&) = delete;
    TrackerModel& operator=(const TrackerModel&) = delete;
    TrackerModel(TrackerModel&&) = default;
    TrackerModel& operator=(TrackerModel&&) = default;
    ~TrackerModel() = default;

    // ---- Screens and cursors ----
    // Shift + direction: hop to the neighbouring screen with the hop's side effect; nothing while a
    // dialog or the project browser is open.
    void navigate_screen(Direction direction);
    // Plain direction: move inside the current screen, stopping at range ends.
    void move_cursor(Direction direction);
    // Option + direction: change the active chain, phrase, instrument or table (Up +16, Down -16,
    // Left -1, Right +1, clamped).
    void opt_direction(Direction direction);

    // ---- Cell editing ----
    // The byte under the cursor; absent for an empty optional cell and where the screen has no cell.
    OptByte current_cell_u8() const;
    // Writes the byte under the cursor (making an optional cell present), then mirrors the record.
    void set_current_cell_u8(std::uint8_t value);
    // Steps the value by delta (clamped to 00-FF); empty cells start from last_value.
    void edit_step(int delta);
    // Edit + direction: Up/Down by the coarse step (12 on the phrase note column, else 16), Left/Right by 1.
    void edit_direction(Direction direction);
    // One typed hexadecimal digit (0-15): the first replaces the high digit, the second completes the byte.
    void input_hex_nibble(std::uint8_t digit);
    // The edit control pressed alone: fill an empty cell or run the row's action.
    void tap_edit();
    // The clear gesture.
    void clear_cell();

    // ---- Undo, redo, copy, paste, clone (tracker_model_history.cpp, tracker_model_clipboard.cpp) ----
    // Take back the newest song-data step (or bring back the newest one taken back), returning to the
    // screen and cursor where it was made; the engine is sent the records that changed. Nothing while
    // a dialog or the project browser is open. False when there was nothing to do.
    bool undo();
    bool redo();
    // Everything changed in the song data since the last step becomes one step at the current cursor.
    void record_edit_step();
    // Starts a fresh history from the song as it is (a new project, a load, a delete).
    void reset_history();
    const EditHistory& history() const { return history_; }
    // The cell, the row (phrase step, chain row, table row, song row) or the whole record (chain,
    // phrase, table, instrument) under the cursor. Pasting writes it back as one step; a paste of
    // another kind than the screen shows is refused with a status.
    void copy_selection(ClipScope scope);
    void paste_selection(ClipScope scope);
    // On a song cell or a chain row: the chain or phrase it names is copied into the first unused
    // number, and the cell is pointed at the copy (one step).
    void clone_under_cursor();

    // ---- Demonstration song ----
    // Writes the four-track demonstration song's cells, chains, phrases, instruments, strips and track
    // effects; touches nothing else, queues nothing, saves nothing.
    void populate_default_arrangement();

    // ---- Mirroring to the engine (each appends to pending_commands) ----
    // The whole record under the cursor of the active screen (nothing on Theme and Mapping).
    void sync_cell_to_audio();
    // Empties the engine's song mirror, then sends the whole song, so the mirror equals the model.
    void queue_full_audio_sync();
    // The commands queue_full_audio_sync queues, appended to `out` (for engines the model does not feed,
    // such as the offline export's).
    void append_full_audio_sync(std::vector<state::EngineCommand>& out) const;
    // Start (from the song cursor's row) or stop playback.
    void toggle_transport();
    // Audition the instrument under the cursor (or the active one); sets sample_status.
    void trigger_instrument_preview(bool slice);
    // Turns the active instrument into a 16-slice sampler and writes a phrase that plays the slices.
    void auto_slice_sampler_to_phrase();

    // ---- Project actions (through the project store) ----
    void save_project();
    void create_new_project();
    void reset_default_project();
    void reset_to_blank_project();
    void refresh_project_list();
    void cycle_project_slot(int step);  // +1 or -1, wrapping
    void load_selected_project();
    void prompt_delete_project();
    void confirm_delete_project();
    void run_offline_export();  // 2 song rows
    // Saves the project, then exports `song_rows` rows (limited to 1..8) even when the save failed; true
    // only when both succeeded. The status names a failed save beside the export's outcome:
    // "SAVE ERR: {error} | EXPORTED ..." or "SAVE ERR: {error} | EXPORT ERR: {error}".
    bool run_offline_export(std::uint32_t song_rows);
    // Starts the whole-song render into the project's exports/song/ on a worker thread (Shift+W); the
    // status line says it started, or "RENDER ERR: " and why not. Nothing is saved.
    void start_song_render();
    // Takes the render's progress or outcome into the status line; true when it changed. Every frame.
    bool poll_song_render();
    // Starts a take, or finishes it into a new numbered WAV in SAMPLES_FOLDER that becomes a one-shot
    // sampler of the active instrument: in the instrument's slot from slot 2 on, else in slot 3.
    void toggle_mic_recording();

    // ---- Controller glyphs and MIDI ----
    void cycle_glyph_profile(int step);  // previous (-1) or next (+1) of the six glyph profiles, wrapping
    // One Steam Input poll's events, in this order: play, the clear chord or else the edit tap, the one
    // direction (shift, else edit, else option, else plain), the preview, the slice preview, new project,
    // save, export. Each runs what its key runs (N's closing of the delete dialog aside: the controller's
    // new project is always a new project).
    void apply_steam_input_poll(const steam::SteamInputPoll& poll);
    // Project row 7's edit: the next MIDI output port (the router's choice, shown in status_line).
    void select_next_midi_output();
    // Everything the MIDI router received since the last call, applied in arrival order; true when at
    // least one message arrived. Once a frame.
    bool poll_midi_input();
    // One note or controller from the MIDI input. Messages on a channel that project parameter 7 does not
    // take (0 and 1: every channel; 2-16: that channel only) are ignored. A note-on previews the active
    // instrument on the active track and, on the phrase screen, is step-recorded; a note-off ends the
    // preview it started; controllers 1, 10, 71 and 74 set the active instrument's param C, pan,
    // resonance and cutoff to twice their value, and every accepted controller re-sends the instrument.
    void handle_inbound_midi_event(const midi::ParsedMidiInput& event);
    // Step recording: writes note, velocity and the active instrument into the step under the phrase
    // cursor (its effects stay), mirrors it and moves the cursor on one step (wrapping). Returns the step
    // written.
    std::size_t record_midi_note_step(std::uint8_t note, std::uint8_t velocity);
    // One simulated note from a MIDI keyboard (the M key), on the input channel the project takes.
    void trigger_virtual_midi_input();
    // The M key's release: the active track's preview ends.
    void release_virtual_midi_input();

    // ---- Song data (stored in the song file) ----
    std::string project_name{DEFAULT_PROJECT_NAME};
    float bpm = DEFAULT_BPM;  // follows project_params bytes 0 and 1 whenever the project screen writes
    ProjectParams project_params = DEFAULT_PROJECT_PARAMS;
    SongGrid song_chains{};
    std::array<Chain, NUM_CHAINS> chains{};
    std::array<Phrase, NUM_PHRASES> phrases{};
    std::array<InstrumentSlot, NUM_INSTRUMENTS> instruments{};
    std::array<Table, NUM_TABLES> tables{};
    std::array<ChannelStrip, NUM_TRACKS> mixer{};
    std::array<TrackFxSlot, NUM_TRACKS> track_fx{};
    GlobalFxBytes global_fx = DEFAULT_GLOBAL_FX;
    ThemePalette theme{};
    std::array<sampler::SampleSlotData, sampler::NUM_SAMPLE_SLOTS> sample_slots{};

    // ---- Navigation (stored in the boot state file) ----
    ScreenId active_screen = ScreenId::Song;
    std::size_t active_track = 0;          // 0-15, shared by the song, mixer and track-effects screens
    std::uint8_t active_chain = 0;         // 0-255
    std::uint8_t active_phrase = 0;        // 0-255
    std::uint8_t active_instrument = 0;    // 0-63
    std::uint8_t active_table = 0;         // 0-63
    std::size_t song_cursor_row = 0;       // 0-31
    std::size_t song_cursor_track = 0;     // 0-15
    std::size_t chain_cursor_row = 0;      // 0-15
    std::size_t chain_cursor_col = 0;      // 0 phrase, 1 transpose
    std::size_t phrase_cursor_step = 0;    // 0-15
    std::size_t phrase_cursor_col = 0;     // 0 note, 1 velocity, 2 instrument, 3-8 FX1..FX3 command/value
    std::size_t inst_cursor_row = 0;       // 0-14, the scalar fields of InstrumentSlot in order
    std::size_t mod_cursor_row = 0;        // 0-3
    std::size_t mod_cursor_col = 0;        // 0-4
    std::size_t table_cursor_row = 0;      // 0-15
    std::size_t table_cursor_col = 0;      // 0 transpose, 1 velocity, 2-7 FX1..FX3 command/value
    std::size_t mixer_cursor_track = 0;    // 0-15
    std::size_t mixer_cursor_row = 0;      // 0-5: volume, pan, mute/solo, three sends
    std::size_t track_fx_cursor_row = 0;   // 0-11
    std::size_t global_fx_cursor_row = 0;  // 0-11
    std::size_t project_cursor_row = 0;    // 0-7 project parameters, 8-12 action rows
    std::size_t theme_cursor_row = 0;      // 0-7 colours, 8 the reset row
    std::size_t theme_cursor_col = 0;      // 0-2: red, green, blue

    // ---- Transient editor state (reset at every start) ----
    std::size_t mapping_cursor_row = 0;  // 0-11
    bool hex_entry_pending = false;      // a first hexadecimal digit has been typed into the current cell
    std::uint8_t hex_high_nibble = 0;
    std::uint8_t last_value = 0;             // last byte written by a step or a typed digit; seeds empty cells
    bool transport_playing = false;          // what the model last sent, never corrected from the engine
    std::uint8_t slice_preview_counter = 0;  // next slice (0-15) a slice preview plays
    std::uint8_t next_song_number = 1;       // names the next blank project; never 0
    std::vector<std::string> project_list{std::string(DEFAULT_PROJECT_NAME)};
    std::size_t selected_project = 0;  // index into project_list
    bool browser_open = false;
    bool delete_dialog_open = false;
    std::size_t delete_choice = 0;  // 0 "CANCEL", 1 "DELETE"
    std::string delete_target;
    std::string status_line{DEFAULT_STATUS_LINE};      // result of the last project action
    std::string sample_status{DEFAULT_SAMPLE_STATUS};  // result of the last preview, slice, recording, MIDI in
    // A note cell just changed by an edit: the note to let the user hear, taken by the input layer (the
    // key or button that made it releases it). Edits never put it into pending_commands themselves.
    std::optional<state::PreviewNoteOn> entry_preview;
    Clipboard clipboard;         // what Ctrl+C last copied
    HeaderStatus header_status;  // the newest status text the header shows on every screen
    bool help_open = false;      // the F1 key reference is shown over the screen

    // ---- Link to the engine ----
    std::vector<state::EngineCommand> pending_commands;  // emptied once per frame by the application
    // Sample slots whose audio the engine still needs; an empty slot listed here is emptied in the engine.
    std::vector<std::uint8_t> pending_uploads;
    state::AudioTelemetry telemetry{};  // newest record from the engine

    // ---- Device services ----
    midi::MidiIoRouter midi;               // MIDI ports, hot-plug and the monitor logs
    sampler::MicCaptureManager mic;        // the microphone and the take being recorded
    steam::SteamInputManager steam_input;  // controller actions through Steam Input, and the glyph profile

private:
    // The store given at construction, or one that keeps nothing when none was.
    ProjectStore& projects();
    // The factory samples of ./samples into their slots, queued for upload (the files must exist).
    void load_factory_samples();

    void queue(const state::EngineCommand& command) { pending_commands.push_back(command); }
    void restore_default_palette() { theme = ThemePalette{}; }

    // The byte write of set_current_cell_u8 and its mirror, without recording a step.
    void write_current_cell(std::uint8_t value);
    // Offers the note of the phrase step under the cursor for hearing when the edit changed it.
    void offer_entry_preview(const OptByte& note_before);

    bool accepts_midi_channel(std::uint8_t channel) const;
    void apply_midi_event(const midi::ParsedMidiInput& event);  // past the channel filter
    void apply_midi_note_on(const midi::NoteOn& on);
    void apply_midi_note_off(const midi::NoteOff& off);
    void apply_midi_control_change(const midi::ControlChange& cc);

    // The MIDI note whose preview sounds, and on which track it started.
    struct HeldMidiNote {
        std::uint8_t track = 0;
        std::uint8_t note = 0;
    };
    std::optional<HeldMidiNote> midi_held_note_;

    std::unique_ptr<ProjectStore> project_store_;
    EditHistory history_;
    OptByte note_before_typing_;  // the note cell as it was before the first of two typed digits
};

}  // namespace quillmoth::state
