// The editing chords (undo, redo, copy, paste, clone) from keys and gamepad, and notes heard as they are entered.
#include "input/input_system.hpp"
#include "input/keyboard_dispatch.hpp"
#include "state/tracker_model.hpp"

#include <gtest/gtest.h>
#include <SDL_events.h>

#include <memory>
#include <variant>

namespace quillmoth::input {
namespace {

using state::ScreenId;
using state::TrackerModel;

KeyEvent key(SDL_Scancode scancode, bool pressed, int mod = KMOD_NONE) {
    SDL_KeyboardEvent sdl{};
    sdl.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    sdl.keysym.scancode = scancode;
    sdl.keysym.mod = static_cast<Uint16>(mod);
    return key_event_from_sdl(sdl);
}

void tap(InputSystem& input, TrackerModel& m, SDL_Scancode scancode, int mod = KMOD_NONE) {
    (void)handle_key_event(input, m, key(scancode, true, mod));
    (void)handle_key_event(input, m, key(scancode, false, mod));
}

std::unique_ptr<TrackerModel> phrase_model() {
    auto m = std::make_unique<TrackerModel>();
    m->active_screen = ScreenId::Phrase;
    m->active_phrase = 0x12;
    return m;
}

TEST(EditChords, CtrlKeysUndoRedoCopyPasteAndCloneWithoutTyping) {
    InputSystem input;
    auto m = phrase_model();
    tap(input, *m, SDL_SCANCODE_4);
    tap(input, *m, SDL_SCANCODE_8);
    ASSERT_EQ(m->phrases[0x12][0].note, state::OptByte(0x48));

    tap(input, *m, SDL_SCANCODE_Z, KMOD_LCTRL);
    EXPECT_EQ(m->phrases[0x12][0].note, std::nullopt) << "Ctrl+Z undoes and does not tap a note in";
    tap(input, *m, SDL_SCANCODE_Z, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(m->phrases[0x12][0].note, state::OptByte(0x48));
    tap(input, *m, SDL_SCANCODE_Z, KMOD_RCTRL);
    tap(input, *m, SDL_SCANCODE_Y, KMOD_RCTRL);
    EXPECT_EQ(m->phrases[0x12][0].note, state::OptByte(0x48)) << "Ctrl+Y redoes";

    // Copy the cell, paste it one step down: C writes no note-off, V types nothing.
    tap(input, *m, SDL_SCANCODE_C, KMOD_LCTRL);
    m->phrase_cursor_step = 1;
    tap(input, *m, SDL_SCANCODE_V, KMOD_LCTRL);
    EXPECT_EQ(m->phrases[0x12][1].note, state::OptByte(0x48));

    // The whole phrase, with Ctrl+Alt; the Alt key is still the option control while held.
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_LALT, true, KMOD_LCTRL));
    tap(input, *m, SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LALT);
    m->active_phrase = 0x13;
    tap(input, *m, SDL_SCANCODE_V, KMOD_LCTRL | KMOD_LALT);
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_LALT, false, KMOD_LCTRL));
    EXPECT_EQ(m->phrases[0x13], m->phrases[0x12]);
    EXPECT_FALSE(input.option_held);

    // Ctrl+D on a song cell: chain 00 (named by the cell) is copied to chain 01.
    m->active_screen = ScreenId::Song;
    m->song_chains[0][0] = 0x00;
    m->chains[0][0].phrase = 0x12;
    m->reset_history();
    tap(input, *m, SDL_SCANCODE_D, KMOD_LGUI);
    EXPECT_EQ(m->song_chains[0][0], state::OptByte(0x01));
    EXPECT_EQ(m->chains[1], m->chains[0]);
    EXPECT_EQ(m->history().undo_depth(), 1u);
}

TEST(EditChords, ShiftAndAStickClickUndoAndRedoOnTheGamepad) {
    InputSystem input;
    auto m = phrase_model();
    m->tap_edit();
    ASSERT_TRUE(m->phrases[0x12][0].note);
    const auto press = [&](GamepadButton b, bool down) { input.apply_gamepad_action(Button{b, down}, *m); };

    press(GamepadButton::LeftStickPress, true);  // without Shift a stick click stays unused
    press(GamepadButton::LeftStickPress, false);
    EXPECT_TRUE(m->phrases[0x12][0].note);

    press(GamepadButton::Select, true);
    press(GamepadButton::LeftStickPress, true);
    EXPECT_FALSE(m->phrases[0x12][0].note);
    press(GamepadButton::RightStickPress, true);
    EXPECT_TRUE(m->phrases[0x12][0].note);
    press(GamepadButton::Select, false);
    EXPECT_EQ(m->active_screen, ScreenId::Phrase);
}

template <typename Command>
std::size_t count(const TrackerModel& m) {
    std::size_t n = 0;
    for (const auto& c : m.pending_commands)
        n += std::holds_alternative<Command>(c);
    return n;
}

TEST(EntryPreview, AChangedNoteIsHeardUntilItsKeyOrButtonIsReleased) {
    InputSystem input;
    auto m = phrase_model();
    m->active_track = 5;
    m->active_instrument = 0x21;

    // Typed: heard once the byte is whole, with the step's instrument, off when the second key lifts.
    m->phrases[0x12][0].instrument = 0x07;
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_3, true));
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_3, false));
    EXPECT_EQ(count<state::PreviewNoteOn>(*m), 0u) << "not at the first digit";
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_E, true));
    ASSERT_EQ(count<state::PreviewNoteOn>(*m), 1u);
    const auto& on = std::get<state::PreviewNoteOn>(m->pending_commands.back());
    EXPECT_EQ(on.track, 5);
    EXPECT_EQ(on.instrument, 0x07);
    EXPECT_EQ(on.note, 0x3E);
    EXPECT_EQ(on.velocity, 0x64);
    EXPECT_EQ(count<state::PreviewNoteOff>(*m), 0u);
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_E, false));
    ASSERT_EQ(count<state::PreviewNoteOff>(*m), 1u);
    EXPECT_EQ(std::get<state::PreviewNoteOff>(m->pending_commands.back()).track, 5);

    // Stepped with edit + Up: released with the arrow, not with the edit key.
    m->pending_commands.clear();
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_Z, true));
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_UP, true));
    EXPECT_EQ(std::get<state::PreviewNoteOn>(m->pending_commands.back()).note, 0x3E + 12);
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_UP, false));
    EXPECT_EQ(count<state::PreviewNoteOff>(*m), 1u);
    (void)handle_key_event(input, *m, key(SDL_SCANCODE_Z, false));
    EXPECT_EQ(count<state::PreviewNoteOff>(*m), 1u);

    // Tapped in on the gamepad: the active instrument for a fresh step, off with the south button.
    m->pending_commands.clear();
    m->phrase_cursor_step = 4;
    input.apply_gamepad_action(Button{GamepadButton::South, true}, *m);
    const auto& tapped = std::get<state::PreviewNoteOn>(m->pending_commands.back());
    EXPECT_EQ(tapped.note, 0x3C);
    EXPECT_EQ(tapped.instrument, 0x21);
    input.apply_gamepad_action(Button{GamepadButton::South, false}, *m);
    EXPECT_EQ(count<state::PreviewNoteOff>(*m), 1u);

    // Neither another column, nor a note-off, nor an unchanged note sounds.
    m->pending_commands.clear();
    m->phrase_cursor_col = 1;
    tap(input, *m, SDL_SCANCODE_4);
    tap(input, *m, SDL_SCANCODE_0);
    m->phrase_cursor_col = 0;
    tap(input, *m, SDL_SCANCODE_8);
    tap(input, *m, SDL_SCANCODE_0);
    m->phrase_cursor_step = 4;
    tap(input, *m, SDL_SCANCODE_Z);  // the note is there already: nothing changes
    EXPECT_EQ(count<state::PreviewNoteOn>(*m), 0u);
}

}  // namespace
}  // namespace quillmoth::input
