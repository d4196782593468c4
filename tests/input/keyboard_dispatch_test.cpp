// The key table through handle_key_event: held flags, model actions, queued commands and the flush answer.
#include "input/keyboard_dispatch.hpp"
#include "input/input_system.hpp"
#include "input/shortcut_keys.hpp"
#include "state/screen_map.hpp"
#include "state/tracker_model.hpp"

#include "support/fake_project_store.hpp"

#include <gtest/gtest.h>
#include <SDL_events.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quillmoth::input {
namespace {

using state::ScreenId;
using state::TrackerModel;

// Sends key events to handle_key_event and compares what they leave in InputSystem, TrackerModel
// and a fake project store with the expected outcome. A large table covers the song screen with
// hand-built events: a case prepares state, sends one event, compares the answer, then inspects
// the result. Later tests build events through SDL's own struct, which is how modifier state gets
// in, and work on the phrase screen. Cases get a new input and model, so held flags and queued
// commands don't carry over. EMPTY lies outside the byte range, which keeps a stored 0 apart from
// an empty cell.
constexpr int EMPTY = -1;
// Differs from the values the cases place or type in cells (0x10, 0x44, 0x70 and so on), so
// finding 0x21 in a cell points to a tap.
constexpr std::uint8_t SEED = 0x21;  // last_value of every case: what a tap writes into an empty cell

// The fields are scancode, pressed and repeat, in that order. An auto-repeat is a press with the
// third field set, so code that looks at pressed alone takes it for another press.
KeyEvent press(SDL_Scancode key) { return {key, true, false}; }
KeyEvent repeat(SDL_Scancode key) { return {key, true, true}; }
KeyEvent release(SDL_Scancode key) { return {key, false, false}; }

// Every case starts on the song screen, cursor on row 0 / track 0 (an empty cell), nothing held.
int cell(const TrackerModel& m) { return m.song_chains[0][0] ? *m.song_chains[0][0] : EMPTY; }

// The size test comes first, so front() isn't reached on an empty queue, and a second command of
// any kind fails the check too. Cases that go on to std::get assert this first, since std::get
// throws on another alternative.
template <class Command>
bool only_command_is(const TrackerModel& m) {
    return m.pending_commands.size() == 1 && std::holds_alternative<Command>(m.pending_commands.front());
}

// Has the signature of a KeyCase setup, so a row can name it directly. The engine field holds a
// plain byte, hence the cast from the enum.
void make_sampler(InputSystem&, TrackerModel& m) {
    m.instruments[0].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::Sampler);
}

// The setup and check members are plain function pointers, so the lambdas in the table can't
// capture anything: whatever a case needs has to come through the two arguments.
struct KeyCase {
    const char* name;
    void (*setup)(InputSystem&, TrackerModel&);
    KeyEvent event;
    // Expected return value of handle_key_event. It tells whether the key was used, not whether
    // the model changed: an auto-repeated Space or a digit with shift held gives true and alters
    // nothing, while Y without its dialog gives false.
    bool flush;
    void (*check)(const InputSystem&, const TrackerModel&);
};

void nothing(InputSystem&, TrackerModel&) {}
// Looks at the cell, the queue and the screen, not at held flags or status text, which cases check
// themselves. It expects an empty cell, so a set-up that fills the cell can't be paired with it.
void untouched(const InputSystem&, const TrackerModel& m) {
    EXPECT_EQ(cell(m), EMPTY);
    EXPECT_TRUE(m.pending_commands.empty());
    EXPECT_EQ(m.active_screen, ScreenId::Song);
}

// A row reads: name, set-up, event, expected return value, check. Rows don't depend on their
// order, because the loop that runs them builds new state for each.
const KeyCase
    KEY_CASES[] =
        {
            // Held controls alone change no model state.
            {"left shift press", nothing, press(SDL_SCANCODE_LSHIFT), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_TRUE(in.shift_held);
                 untouched(in, m);
             }},
            {"right shift release", [](InputSystem& in, TrackerModel&) { in.shift_held = true; },
             release(SDL_SCANCODE_RSHIFT), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 // The set-up raises the flag without naming a side, and right shift's release
                 // lowers it: both shift keys share one flag, which keeps no record of the key
                 // that set it.
                 EXPECT_FALSE(in.shift_held);
                 untouched(in, m);
             }},
            {"left alt is option", nothing, press(SDL_SCANCODE_LALT), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_TRUE(in.option_held);
                 untouched(in, m);
             }},
            {"right alt release", [](InputSystem& in, TrackerModel&) { in.option_held = true; },
             release(SDL_SCANCODE_RALT), true,
             [](const InputSystem& in, const TrackerModel&) { EXPECT_FALSE(in.option_held); }},

            // Space: once.
            {"space toggles the transport", [](InputSystem&, TrackerModel& m) { m.song_cursor_row = 6; },
             press(SDL_SCANCODE_SPACE), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_TRUE(in.play_held);
                 EXPECT_TRUE(m.transport_playing);
                 // A failed ASSERT returns from this lambda, so the std::get below doesn't run on
                 // an empty queue or on another command.
                 ASSERT_TRUE(only_command_is<state::Transport>(m));
                 const auto& t = std::get<state::Transport>(m.pending_commands.front());
                 // The start row is taken from the song cursor, which the set-up put on row 6.
                 EXPECT_EQ(t.start_row, 6);
                 EXPECT_TRUE(t.playing);
             }},
            {"space auto-repeat toggles nothing", [](InputSystem& in, TrackerModel&) { in.play_held = true; },
             repeat(SDL_SCANCODE_SPACE), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 // The set-up raised play_held as an earlier press would have. The repeat must
                 // leave it raised, since the key is still down.
                 EXPECT_TRUE(in.play_held);
                 EXPECT_FALSE(m.transport_playing);
                 untouched(in, m);
             }},
            {"space release", [](InputSystem& in, TrackerModel&) { in.play_held = true; }, release(SDL_SCANCODE_SPACE),
             true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_FALSE(in.play_held);
                 untouched(in, m);
             }},

            // Arrows: every press, auto-repeats included, routed by the held controls.
            {"down arrow moves the cursor", nothing, press(SDL_SCANCODE_DOWN), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_TRUE(in.down_held);
                 EXPECT_EQ(m.song_cursor_row, 1u);
             }},
            {"down arrow auto-repeat moves again",
             [](InputSystem& in, TrackerModel& m) {
                 // Recreates the state after a first press: flag raised, cursor already on row 1.
                 // The repeat then takes it from 1 to 2.
                 in.down_held = true;
                 m.song_cursor_row = 1;
             },
             repeat(SDL_SCANCODE_DOWN), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(m.song_cursor_row, 2u); }},
            {"arrow release only clears the flag",
             [](InputSystem& in, TrackerModel& m) {
                 in.right_held = true;
                 // Starting on track 3 rather than at the edge means a step in either direction
                 // would show up in the check.
                 m.song_cursor_track = 3;
             },
             release(SDL_SCANCODE_RIGHT), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_FALSE(in.right_held);
                 EXPECT_EQ(m.song_cursor_track, 3u);
             }},
            {"shift + right hops screens", [](InputSystem& in, TrackerModel&) { in.shift_held = true; },
             press(SDL_SCANCODE_RIGHT), true,
             [](const InputSystem&, const TrackerModel& m) {
                 // The expected screen is looked up in the screen map, so a new screen layout
                 // doesn't need a change here. The cursor check below confirms that the same press
                 // didn't move the track as well.
                 EXPECT_EQ(m.active_screen, state::neighbors(ScreenId::Song).right.value());
                 EXPECT_EQ(m.song_cursor_track, 0u);
             }},
            {"up arrow with edit held edits",
             [](InputSystem& in, TrackerModel& m) {
                 in.edit_held = true;
                 // With edit held, up raises the value by 0x10, one step of the high digit: 0x10
                 // becomes 0x20. An empty cell would give the arrow no value to show this with.
                 m.song_chains[0][0] = 0x10;
             },
             press(SDL_SCANCODE_UP), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_TRUE(in.up_held);
                 EXPECT_EQ(cell(m), 0x20);
             }},

            // Hexadecimal digits: every press, neither shift nor option held.
            {"digit 7 types the high digit", nothing, press(SDL_SCANCODE_7), true,
             [](const InputSystem&, const TrackerModel& m) {
                 // The first digit lands in the high half of the byte: 7 gives 0x70, and the low
                 // half stays 0 until a second digit arrives.
                 EXPECT_EQ(cell(m), 0x70);
                 EXPECT_TRUE(only_command_is<state::SetSongCell>(m));
             }},
            {"digit auto-repeat types", nothing, repeat(SDL_SCANCODE_9), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), 0x90); }},
            {"second digit completes the byte",
             [](InputSystem&, TrackerModel& m) {
                 // Enters the first digit through the model, which leaves 0xA0 in the cell. The
                 // key 0 must then count as the low digit and keep 0xA0; taken as a new first
                 // digit it would give 0x00.
                 m.input_hex_nibble(0xA);
                 // Drops what the set-up itself queued, so that the queue holds nothing from
                 // before the key.
                 m.pending_commands.clear();
             },
             press(SDL_SCANCODE_0), true, [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), 0xA0); }},
            {"keypad 7 types 7", nothing, press(SDL_SCANCODE_KP_7), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), 0x70); }},
            {"letter C types C", nothing, press(SDL_SCANCODE_C), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), 0xC0); }},
            {"digit with shift held types nothing", [](InputSystem& in, TrackerModel&) { in.shift_held = true; },
             press(SDL_SCANCODE_7), true, untouched},
            {"digit with alt held types nothing", [](InputSystem& in, TrackerModel&) { in.option_held = true; },
             press(SDL_SCANCODE_7), true, untouched},
            {"digit release", nothing, release(SDL_SCANCODE_7), true, untouched},

            // G: once, the next controller glyph profile (from the desktop keyboard's, 5, wrapping to 0).
            {"G steps the glyph profile and types nothing", nothing, press(SDL_SCANCODE_G), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_EQ(m.steam_input.glyph_profile(), 0);
                 // Stepping by key also marks the profile as the user's choice. The auto-repeat
                 // case below expects that mark to stay unset along with profile 5.
                 EXPECT_TRUE(m.steam_input.profile_chosen_by_user());
                 untouched(in, m);
             }},
            {"G auto-repeat steps nothing", nothing, repeat(SDL_SCANCODE_G), true,
             [](const InputSystem&, const TrackerModel& m) {
                 EXPECT_EQ(m.steam_input.glyph_profile(), 5);
                 EXPECT_FALSE(m.steam_input.profile_chosen_by_user());
             }},
            {"G release steps nothing", nothing, release(SDL_SCANCODE_G), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(m.steam_input.glyph_profile(), 5); }},

            // Edit and option: once; the clear gesture is one held while the other is pressed.
            {"Z taps an empty cell", nothing, press(SDL_SCANCODE_Z), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_TRUE(in.edit_held);
                 EXPECT_EQ(cell(m), SEED);
                 EXPECT_TRUE(only_command_is<state::SetSongCell>(m));
             }},
            {"Enter taps like Z", nothing, press(SDL_SCANCODE_RETURN), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_TRUE(in.edit_held);
                 EXPECT_EQ(cell(m), SEED);
             }},
            {"Z auto-repeat taps nothing", [](InputSystem& in, TrackerModel&) { in.edit_held = true; },
             repeat(SDL_SCANCODE_Z), true, untouched},
            {"Z with option held clears",
             [](InputSystem& in, TrackerModel& m) {
                 // With option already held, Z completes the clear gesture instead of tapping. The
                 // cell is filled first, so a tap, a clear and no action would all look different.
                 in.option_held = true;
                 m.song_chains[0][0] = 0x44;
             },
             press(SDL_SCANCODE_Z), true,
             [](const InputSystem&, const TrackerModel& m) {
                 EXPECT_EQ(cell(m), EMPTY);
                 // Clearing is queued as the same kind of command as writing a value; there is no
                 // separate clear command to look for.
                 EXPECT_TRUE(only_command_is<state::SetSongCell>(m));
             }},
            {"Z release", [](InputSystem& in, TrackerModel&) { in.edit_held = true; }, release(SDL_SCANCODE_Z), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 EXPECT_FALSE(in.edit_held);
                 untouched(in, m);
             }},
            {"X alone only holds option", [](InputSystem&, TrackerModel& m) { m.song_chains[0][0] = 0x44; },
             press(SDL_SCANCODE_X), true,
             [](const InputSystem& in, const TrackerModel& m) {
                 // The cell holds 0x44 so that an unwanted clear would show. That rules out
                 // untouched here, which expects an empty cell, so the queue is checked
                 // separately.
                 EXPECT_TRUE(in.option_held);
                 EXPECT_EQ(cell(m), 0x44);
                 EXPECT_TRUE(m.pending_commands.empty());
             }},
            {"X with edit held clears",
             [](InputSystem& in, TrackerModel& m) {
                 in.edit_held = true;
                 m.song_chains[0][0] = 0x44;
             },
             press(SDL_SCANCODE_X), true, [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), EMPTY); }},
            {"X auto-repeat with edit held clears nothing",
             [](InputSystem& in, TrackerModel& m) {
                 // Both flags stand as they do once the gesture is complete and the keys stay
                 // down. The cell is filled again, so a clear repeated by the held key would be
                 // noticed.
                 in.edit_held = in.option_held = true;
                 m.song_chains[0][0] = 0x44;
             },
             repeat(SDL_SCANCODE_X), true, [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), 0x44); }},

            // Backspace and Delete: every press.
            {"backspace clears", [](InputSystem&, TrackerModel& m) { m.song_chains[0][0] = 0x44; },
             press(SDL_SCANCODE_BACKSPACE), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), EMPTY); }},
            {"delete auto-repeat clears", [](InputSystem&, TrackerModel& m) { m.song_chains[0][0] = 0x44; },
             repeat(SDL_SCANCODE_DELETE), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(cell(m), EMPTY); }},

            // M: the simulated MIDI note, ended on release.
            {"M press plays a simulated note", nothing, press(SDL_SCANCODE_M), true,
             [](const InputSystem&, const TrackerModel& m) {
                 ASSERT_TRUE(only_command_is<state::PreviewNoteOn>(m));
                 // Note 60 is 0x3C (3 * 16 + 12), the same note that the status line below spells
                 // as C-5 3C.
                 EXPECT_EQ(std::get<state::PreviewNoteOn>(m.pending_commands.front()).note, 60);
                 // The text is compared whole, so a change of wording in the model's message has
                 // to be made here too.
                 EXPECT_EQ(m.sample_status, "MIDI IN CH01 NOTE ON: C-5 3C VEL:70 -> INST 00");
             }},
            {"M release ends the note on the active track", [](InputSystem&, TrackerModel& m) { m.active_track = 5; },
             release(SDL_SCANCODE_M), true,
             [](const InputSystem&, const TrackerModel& m) {
                 // No press comes before this release, yet a note-off is queued: the release
                 // doesn't depend on a remembered note. Its track comes from active_track, set to
                 // 5 by the set-up.
                 ASSERT_TRUE(only_command_is<state::PreviewNoteOff>(m));
                 EXPECT_EQ(std::get<state::PreviewNoteOff>(m.pending_commands.front()).track, 5);
             }},

            // Audition and slicing.
            {"O auditions the next slice", make_sampler, press(SDL_SCANCODE_O), true,
             [](const InputSystem&, const TrackerModel& m) {
                 // The counter moves from 0 to 1 when a slice is auditioned. P in the next case
                 // leaves it at 0 although it queues the same kind of command, so the counter is
                 // what tells the two apart.
                 EXPECT_EQ(m.slice_preview_counter, 1);
                 EXPECT_TRUE(only_command_is<state::PreviewNoteOn>(m));
             }},
            {"P auditions the whole sample", make_sampler, press(SDL_SCANCODE_P), true,
             [](const InputSystem&, const TrackerModel& m) {
                 EXPECT_EQ(m.slice_preview_counter, 0);
                 EXPECT_TRUE(only_command_is<state::PreviewNoteOn>(m));
             }},
            {"shift + P auditions a slice",
             [](InputSystem& in, TrackerModel& m) {
                 // Shift turns P into the slice audition, so the counter must reach 1 as it does
                 // for O.
                 in.shift_held = true;
                 make_sampler(in, m);
             },
             press(SDL_SCANCODE_P), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_EQ(m.slice_preview_counter, 1); }},
            {"P auto-repeat auditions nothing", make_sampler, repeat(SDL_SCANCODE_P), true, untouched},
            {"L slices the sample across the phrase", nothing, press(SDL_SCANCODE_L), true,
             [](const InputSystem&, const TrackerModel& m) {
                 // The set-up chooses no engine, so Sampler has to hold for instrument 0 after the
                 // key without help from make_sampler.
                 EXPECT_EQ(state::engine_kind_of(m.instruments[0].engine), state::InstrumentEngineKind::Sampler);
             }},

            // R: once. Holding it must not end the take it started.
            {
                "R starts a take", nothing, press(SDL_SCANCODE_R), true,
                [](const InputSystem& in, const TrackerModel& m) {
                    // The next two cases start the take through toggle_mic_recording. A further
                    // toggle would end it, so a repeat or release handled like a press would leave
                    // recording() false.
                    EXPECT_TRUE(m.mic.recording());
                    EXPECT_EQ(m.sample_status,
                              "RECORDING LIVE MIC... (SPEAK/PLAY NOW | PRESS [R] TO STOP & SAVE .WAV)");
                    untouched(in, m);
                }},
            {"R auto-repeat keeps the take going", [](InputSystem&, TrackerModel& m) { m.toggle_mic_recording(); },
             repeat(SDL_SCANCODE_R), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_TRUE(m.mic.recording()); }},
            {"R release keeps the take going", [](InputSystem&, TrackerModel& m) { m.toggle_mic_recording(); },
             release(SDL_SCANCODE_R), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_TRUE(m.mic.recording()); }},

            // Dialog and browser keys.
            {"N closes the delete dialog", [](InputSystem&, TrackerModel& m) { m.delete_dialog_open = true; },
             press(SDL_SCANCODE_N), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_FALSE(m.delete_dialog_open); }},
            {"Y without the dialog is unused", nothing, press(SDL_SCANCODE_Y), false, untouched},
            {"Y with the dialog open confirms", [](InputSystem&, TrackerModel& m) { m.delete_dialog_open = true; },
             press(SDL_SCANCODE_Y), true, [](const InputSystem&, const TrackerModel&) {}},
            {"Y release", [](InputSystem&, TrackerModel& m) { m.delete_dialog_open = true; }, release(SDL_SCANCODE_Y),
             false, [](const InputSystem&, const TrackerModel& m) { EXPECT_TRUE(m.delete_dialog_open); }},
            {"Escape closes the delete dialog first",
             [](InputSystem&, TrackerModel& m) { m.delete_dialog_open = m.browser_open = true; },
             press(SDL_SCANCODE_ESCAPE), true,
             [](const InputSystem&, const TrackerModel& m) {
                 // Both are open at the start and one press closes just the dialog. The browser
                 // has to wait for another Escape, as the case below shows for the browser alone.
                 EXPECT_FALSE(m.delete_dialog_open);
                 EXPECT_TRUE(m.browser_open);
             }},
            {"Escape closes the browser", [](InputSystem&, TrackerModel& m) { m.browser_open = true; },
             press(SDL_SCANCODE_ESCAPE), true,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_FALSE(m.browser_open); }},
            {"Escape with nothing open is unused", nothing, press(SDL_SCANCODE_ESCAPE), false, untouched},
            {"Escape release", [](InputSystem&, TrackerModel& m) { m.browser_open = true; },
             release(SDL_SCANCODE_ESCAPE), false,
             [](const InputSystem&, const TrackerModel& m) { EXPECT_TRUE(m.browser_open); }},

            // Keys outside the table.
            {"unlisted key press", nothing, press(SDL_SCANCODE_Q), false, untouched},
            {"unlisted key release", nothing, release(SDL_SCANCODE_Q), false, untouched},
            {"keypad enter is not Enter", nothing, press(SDL_SCANCODE_KP_ENTER), false, untouched},
};

// An ASSERT that fails inside a check leaves that lambda but not this loop, so the remaining rows
// still run.
TEST(HandleKeyEvent, KeyTable) {
    for (const KeyCase& c : KEY_CASES) {
        // Adds the case name to failure messages; without it they would point at a shared line
        // with no hint of the row.
        SCOPED_TRACE(c.name);
        InputSystem input;
        auto model = std::make_unique<TrackerModel>();
        // Set before the set-up runs, so that a case may replace it.
        model->last_value = SEED;
        // Anything the set-up queues is still in pending_commands when the check runs. A set-up
        // that acts through model methods must clear the queue if the check counts commands.
        c.setup(input, *model);
        EXPECT_EQ(handle_key_event(input, *model, c.event), c.flush);
        c.check(input, *model);
    }
}

TEST(HandleKeyEvent, HeldSpaceTogglesOnceAndHeldArrowKeepsMoving) {
    InputSystem input;
    auto model = std::make_unique<TrackerModel>();
    (void)handle_key_event(input, *model, press(SDL_SCANCODE_SPACE));
    (void)handle_key_event(input, *model, press(SDL_SCANCODE_DOWN));
    // Down arrives five times in all, one press and four repeats, and each moves the cursor a row:
    // 0 to 5. Space is sent in between, so the two held keys must not disturb each other.
    for (int i = 0; i < 4; ++i) {
        (void)handle_key_event(input, *model, repeat(SDL_SCANCODE_SPACE));
        (void)handle_key_event(input, *model, repeat(SDL_SCANCODE_DOWN));
    }
    EXPECT_TRUE(model->transport_playing);
    EXPECT_EQ(model->song_cursor_row, 5u);
}

TEST(HandleKeyEvent, ProjectKeysReachTheProjectStore) {
    struct Case {
        const char* name;
        KeyEvent event;
        // The exact list of store calls in order. Two saves in a row count as two entries, and an
        // empty list means the store was not used.
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"S saves", press(SDL_SCANCODE_S), {"save"}},
        {"S auto-repeat saves nothing more", repeat(SDL_SCANCODE_S), {}},
        {"W saves, then exports two song rows", press(SDL_SCANCODE_W), {"save", "export 2"}},
        {"N saves this project, then the new blank one", press(SDL_SCANCODE_N), {"save", "save"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSystem input;
        auto owned = std::make_unique<test::FakeProjectStore>();
        // Taken before the pointer is moved into the model. Moving a unique_ptr leaves the object
        // where it is, so the reference stays good as long as the model keeps the store.
        const test::FakeProjectStore& store = *owned;
        auto model = std::make_unique<TrackerModel>(state::ModelServices{.projects = std::move(owned)});
        // True even for the auto-repeated S, which saves nothing: the key belongs to the table all
        // the same.
        EXPECT_TRUE(handle_key_event(input, *model, c.event));
        EXPECT_EQ(store.actions(), c.actions);
    }
}

TEST(HandleKeyEvent, ConvertsSdlKeyboardEvents) {
    SDL_KeyboardEvent sdl{};
    sdl.type = SDL_KEYDOWN;
    sdl.repeat = 1;
    sdl.keysym.scancode = SDL_SCANCODE_Z;
    sdl.keysym.sym = SDLK_y;  // a German layout types Y there: the position is what counts
    KeyEvent event = key_event_from_sdl(sdl);
    EXPECT_EQ(event.scancode, SDL_SCANCODE_Z);
    EXPECT_TRUE(event.pressed);
    EXPECT_TRUE(event.repeat);

    // The struct is reused with its scancode unchanged; type alone decides pressed, and repeat is
    // reset because it would otherwise keep its 1.
    sdl.type = SDL_KEYUP;
    sdl.repeat = 0;
    event = key_event_from_sdl(sdl);
    EXPECT_FALSE(event.pressed);
    EXPECT_FALSE(event.repeat);
}

// A key event as SDL delivers it, modifier state included.
KeyEvent sdl_key(SDL_Scancode key, bool pressed, int mod, bool is_repeat = false) {
    // Zeroed first, so the fields not set below, the layout-dependent sym among them, stay 0. The
    // helpers press, repeat and release fill in three fields and say nothing of modifiers, so
    // cases about control or GUI keys need this route.
    SDL_KeyboardEvent sdl{};
    sdl.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    sdl.repeat = is_repeat ? 1 : 0;
    sdl.keysym.scancode = key;
    // Combining KMOD_ values with | yields an int, which is why the parameter is one; the SDL
    // field is a Uint16.
    sdl.keysym.mod = static_cast<Uint16>(mod);
    return key_event_from_sdl(sdl);
}

// Each case starts on the phrase screen, cursor on the empty note of step 0, with a project store.
struct ShortcutFixture {
    ShortcutFixture() {
        auto owned = std::make_unique<test::FakeProjectStore>();
        // Must come before the move below, which leaves owned null.
        store = owned.get();
        model = std::make_unique<TrackerModel>(state::ModelServices{.projects = std::move(owned)});
        model->active_screen = ScreenId::Phrase;
        model->last_value = SEED;
    }
    // Refers into the model, so it follows later changes and must not outlive the fixture.
    const state::OptByte& note() const { return model->phrases[0][0].note; }

    InputSystem input;
    test::FakeProjectStore* store = nullptr;  // owned by the model
    std::unique_ptr<TrackerModel> model;
};

// Everything a letter or digit key could change.
struct Seen {
    int note;
    // A count, not the commands themselves: replacing one command with another would go unseen.
    std::size_t commands;
    std::vector<std::string> store_actions;
    std::string status_line, sample_status;
    bool delete_dialog_open, edit_held, option_held;
    std::uint8_t slices;
    // Compares all fields, and C++20 derives != from it as well. A field added to the struct also
    // needs its value in seen(), at the same position, since that list is filled in by order.
    bool operator==(const Seen&) const = default;
};

Seen seen(const ShortcutFixture& f) {
    return {f.note() ? *f.note() : EMPTY,  f.model->pending_commands.size(), f.store->actions(), f.model->status_line,
            f.model->sample_status,        f.model->delete_dialog_open,      f.input.edit_held,  f.input.option_held,
            f.model->slice_preview_counter};
}

// Each case runs first without a modifier, to prove that the key does something visible in this
// state. Without that step, the finding that a modifier stops it would mean little.
TEST(HandleKeyEvent, CtrlOrGuiWithALetterOrDigitIsADesktopShortcutAndDoesNothing) {
    struct Case {
        const char* name;
        SDL_Scancode key;
        void (*setup)(ShortcutFixture&);
        // G is the row with false: it steps the glyph profile, which Seen doesn't record, so its
        // snapshots match.
        bool acts_without_modifier;  // false where the action's service is absent from a bare model
        bool is_repeat = false;
    };
    const auto plain = [](ShortcutFixture&) {};
    const auto sampler = [](ShortcutFixture& f) {
        f.model->instruments[0].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::Sampler);
    };
    // Serves two keys: N, which closes the dialog, and Y, which deletes the named target.
    const auto dialog = [](ShortcutFixture& f) {
        f.model->delete_dialog_open = true;
        f.model->delete_target = "OLD_SONG";
    };
    const Case cases[] = {
        {"C would write a note-off", SDL_SCANCODE_C, plain, true},
        {"A would type a digit", SDL_SCANCODE_A, plain, true},
        {"F", SDL_SCANCODE_F, plain, true},
        {"main-row 7", SDL_SCANCODE_7, plain, true},
        {"main-row 0", SDL_SCANCODE_0, plain, true},
        {"keypad 7", SDL_SCANCODE_KP_7, plain, true},
        {"digit auto-repeat", SDL_SCANCODE_9, plain, true, true},
        {"Z would tap the note in", SDL_SCANCODE_Z, plain, true},
        {"Z with option held would clear", SDL_SCANCODE_Z,
         [](ShortcutFixture& f) {
             // A held option and a filled note make Z a clear: the recorded note would go from 60
             // to EMPTY, a difference the snapshot shows.
             f.input.option_held = true;
             f.model->phrases[0][0].note = 0x3C;
         },
         true, false},
        {"X with edit held would clear", SDL_SCANCODE_X,
         [](ShortcutFixture& f) {
             f.input.edit_held = true;
             f.model->phrases[0][0].note = 0x3C;
         },
         true, false},
        {"S would save", SDL_SCANCODE_S, plain, true},
        {"N would start a new project", SDL_SCANCODE_N, plain, true},
        {"N would close the delete dialog", SDL_SCANCODE_N, dialog, true},
        {"Y would delete", SDL_SCANCODE_Y, dialog, true},
        {"W would export", SDL_SCANCODE_W, plain, true},
        {"P would audition", SDL_SCANCODE_P, sampler, true},
        {"O would audition a slice", SDL_SCANCODE_O, sampler, true},
        {"L would slice", SDL_SCANCODE_L, plain, true},
        {"G", SDL_SCANCODE_G, plain, false},
        {"M would play a simulated note", SDL_SCANCODE_M, plain, true},
        {"R would start a take", SDL_SCANCODE_R, plain, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ShortcutFixture f;
            c.setup(f);
            // Taken after the set-up, so that what the set-up changed doesn't count as the key's
            // doing.
            const Seen before = seen(f);
            (void)handle_key_event(f.input, *f.model, sdl_key(c.key, true, KMOD_NONE, c.is_repeat));
            EXPECT_EQ(seen(f) != before, c.acts_without_modifier) << "without a modifier";
        }
        // Both sides of control and GUI, plus control with shift, since added shift must not bring
        // the plain action back.
        const int shortcut_mods[] = {KMOD_LCTRL, KMOD_RCTRL, KMOD_LGUI, KMOD_RGUI, KMOD_LCTRL | KMOD_LSHIFT};
        for (const int mod : shortcut_mods) {
            // The trace shows the number of the SDL mask, for example 64 for left control and 65
            // for left control with left shift.
            SCOPED_TRACE(mod);
            ShortcutFixture f;
            c.setup(f);
            const Seen before = seen(f);
            const KeyEvent event = sdl_key(c.key, true, mod, c.is_repeat);
            if (find_shortcut(event) != nullptr) {
                // A chord of the editor's own (undo, copy...): it runs, but never the plain key's action.
                // The set-up's writes are the song as loaded, not an edit to take back.
                f.model->reset_history();
                (void)handle_key_event(f.input, *f.model, event);
                // A chord may have effects of its own, so the whole snapshot isn't compared, just
                // the four fields where the plain key's action would show. Queue length, status
                // texts and held flags are left out.
                const Seen after = seen(f);
                EXPECT_EQ(after.note, before.note);
                EXPECT_EQ(after.store_actions, before.store_actions);
                EXPECT_EQ(after.delete_dialog_open, before.delete_dialog_open);
                EXPECT_EQ(after.slices, before.slices);
                continue;
            }
            // For a combination that is no chord of the editor, the answer is false and the whole
            // snapshot must match, held flags included: Z with a GUI key must not even raise
            // edit_held unless it is a chord.
            EXPECT_FALSE(handle_key_event(f.input, *f.model, event));
            EXPECT_TRUE(seen(f) == before);
        }
    }
}

// Releases have to pass whatever modifier is down. If Z is pressed alone and let go with control
// held, ignoring the release would leave edit_held raised with no key down, and a simulated note
// would likewise miss its note-off.
TEST(HandleKeyEvent, CtrlOrGuiLeaveTheOtherKeysAndEveryReleaseAsTheyAre) {
    struct Case {
        const char* name;
        void (*setup)(ShortcutFixture&);
        KeyEvent event;
        void (*check)(const ShortcutFixture&);
    };
    const auto plain = [](ShortcutFixture&) {};
    const auto filled = [](ShortcutFixture& f) { f.model->phrases[0][0].note = 0x3C; };
    // Lock states arrive in the same modifier field as control and GUI. The last row sets both
    // lock bits and still expects keypad 7 to type 0x70.
    const Case cases[] = {
        {"down arrow moves the cursor", plain, sdl_key(SDL_SCANCODE_DOWN, true, KMOD_LCTRL),
         [](const ShortcutFixture& f) { EXPECT_EQ(f.model->phrase_cursor_step, 1u); }},
        {"shift + arrow still hops screens", [](ShortcutFixture& f) { f.input.shift_held = true; },
         sdl_key(SDL_SCANCODE_LEFT, true, KMOD_LGUI | KMOD_LSHIFT),
         [](const ShortcutFixture& f) {
             // The row sets shift_held as well as the shift bit in the event. The song screen
             // table hops with the flag alone, so the flag is enough to route the arrow.
             EXPECT_EQ(f.model->active_screen, state::neighbors(ScreenId::Phrase).left.value());
         }},
        {"shift is still held", plain, sdl_key(SDL_SCANCODE_RSHIFT, true, KMOD_RCTRL),
         [](const ShortcutFixture& f) { EXPECT_TRUE(f.input.shift_held); }},
        {"Enter still taps", plain, sdl_key(SDL_SCANCODE_RETURN, true, KMOD_LCTRL),
         [](const ShortcutFixture& f) {
             EXPECT_TRUE(f.input.edit_held);
             // On an empty note the tap gives 0x3C, not the SEED that the fixture put in
             // last_value; the song cell takes last_value instead. Comparing the optional itself
             // fails cleanly if the note is still empty.
             EXPECT_EQ(f.note(), std::uint8_t{0x3C});
         }},
        {"Space still plays", plain, sdl_key(SDL_SCANCODE_SPACE, true, KMOD_RGUI),
         [](const ShortcutFixture& f) { EXPECT_TRUE(f.model->transport_playing); }},
        {"Alt is still option", plain, sdl_key(SDL_SCANCODE_LALT, true, KMOD_LCTRL),
         [](const ShortcutFixture& f) { EXPECT_TRUE(f.input.option_held); }},
        {"Backspace still clears", filled, sdl_key(SDL_SCANCODE_BACKSPACE, true, KMOD_LCTRL),
         [](const ShortcutFixture& f) { EXPECT_FALSE(f.note().has_value()); }},
        {"Escape still closes the browser", [](ShortcutFixture& f) { f.model->browser_open = true; },
         sdl_key(SDL_SCANCODE_ESCAPE, true, KMOD_LGUI),
         [](const ShortcutFixture& f) { EXPECT_FALSE(f.model->browser_open); }},
        {"Z released lets edit go", [](ShortcutFixture& f) { f.input.edit_held = true; },
         sdl_key(SDL_SCANCODE_Z, false, KMOD_LCTRL), [](const ShortcutFixture& f) { EXPECT_FALSE(f.input.edit_held); }},
        {"M released ends the simulated note", plain, sdl_key(SDL_SCANCODE_M, false, KMOD_LGUI),
         [](const ShortcutFixture& f) { EXPECT_TRUE(only_command_is<state::PreviewNoteOff>(*f.model)); }},
        {"Num Lock and Caps Lock are no shortcut", plain, sdl_key(SDL_SCANCODE_KP_7, true, KMOD_NUM | KMOD_CAPS),
         [](const ShortcutFixture& f) { EXPECT_EQ(f.note(), std::uint8_t{0x70}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutFixture f;
        c.setup(f);
        // All rows expect true, the opposite of the answer for a letter or digit that control or
        // GUI has turned into an unknown combination.
        EXPECT_TRUE(handle_key_event(f.input, *f.model, c.event));
        c.check(f);
    }
}

TEST(KeycodeToHex, MapsBothDigitRowsAndLettersAToF) {
    // Takes scancodes despite the function's name, with -1 for no digit. Zero is listed for both
    // rows because SDL numbers it after 9: counting from the 1 key (30), the 0 key (39) would come
    // out as 10. The keypad's own A key is not a digit, unlike the letter A.
    const std::pair<SDL_Scancode, int> cases[] = {
        {SDL_SCANCODE_0, 0},     {SDL_SCANCODE_1, 1},          {SDL_SCANCODE_9, 9},      {SDL_SCANCODE_KP_0, 0},
        {SDL_SCANCODE_KP_1, 1},  {SDL_SCANCODE_KP_7, 7},       {SDL_SCANCODE_KP_9, 9},   {SDL_SCANCODE_A, 10},
        {SDL_SCANCODE_B, 11},    {SDL_SCANCODE_F, 15},         {SDL_SCANCODE_G, -1},     {SDL_SCANCODE_Z, -1},
        {SDL_SCANCODE_KP_A, -1}, {SDL_SCANCODE_KP_PERIOD, -1}, {SDL_SCANCODE_MINUS, -1}, {SDL_SCANCODE_UNKNOWN, -1},
    };
    for (const auto& [key, digit] : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(key));
        const auto got = keycode_to_hex(key);
        // Folds the empty result into -1 so that one comparison covers both kinds of row; a real
        // digit can't be negative.
        EXPECT_EQ(got ? int{*got} : -1, digit);
    }
}

}  // namespace
}  // namespace quillmoth::input
