// Direction routing, the stick threshold, the gamepad button map and the gamepad step over a fake service.
#include "input/input_system.hpp"
#include "state/screen_map.hpp"
#include "state/tracker_model.hpp"

#include "support/fake_gamepad_service.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

namespace quillmoth::input {
namespace {

using state::Direction;
using state::ScreenId;
using state::TrackerModel;

// Lies outside the byte range 0x00 to 0xFF, so an empty cell cannot be mistaken for one that holds
// chain 0x00.
constexpr int EMPTY = -1;

// Reads the cell under the song cursor of a fresh model, which starts at track 0, row 0.
int song_cell(const TrackerModel& m) { return m.song_chains[0][0] ? *m.song_chains[0][0] : EMPTY; }

enum class Route { Navigate, Edit, Opt, Move, None };

// Which of the four model operations one Right press on the phrase screen reached.
Route route_taken(const TrackerModel& m) {
    // The route is read from the trace it leaves, so the model must start on the phrase screen
    // with phrase 0 active, the cursor in column 0 and the first note empty. Anything else would
    // be taken for a route that did not run.
    if (m.active_screen != ScreenId::Phrase)
        return Route::Navigate;
    if (m.phrases[0][0].note)
        return Route::Edit;
    if (m.active_phrase == 1)
        return Route::Opt;
    if (m.phrase_cursor_col == 1)
        return Route::Move;
    // No trace at all: the press was swallowed, or it changed something that is not looked at
    // here. No case expects this result.
    return Route::None;
}

TEST(DispatchDirection, ShiftBeatsEditBeatsOption) {
    // If the phrase screen had no right neighbour, a navigating press would leave the screen as it
    // was and be reported as None.
    ASSERT_TRUE(state::neighbors(ScreenId::Phrase).right.has_value());
    for (int mask = 0; mask < 8; ++mask) {
        InputSystem input;
        // The flags are set directly because pressing the edit control would itself tap a note in,
        // which route_taken would read as Edit. The mask covers all eight combinations: 3 is shift
        // with edit and must navigate, 6 is edit with option and must edit.
        input.shift_held = (mask & 1) != 0;
        input.edit_held = (mask & 2) != 0;
        input.option_held = (mask & 4) != 0;
        SCOPED_TRACE(testing::Message() << "shift " << input.shift_held << " edit " << input.edit_held << " option "
                                        << input.option_held);
        auto model = std::make_unique<TrackerModel>();
        model->active_screen = ScreenId::Phrase;
        input.dispatch_direction(Direction::Right, *model);
        const Route expected = input.shift_held    ? Route::Navigate
                               : input.edit_held   ? Route::Edit
                               : input.option_held ? Route::Opt
                                                   : Route::Move;
        EXPECT_EQ(route_taken(*model), expected);
    }
}

TEST(GamepadStick, OneDirectionPerOutwardCrossingBeyondTheThreshold) {
    struct Step {
        bool horizontal;
        float value;
        std::size_t track, row;  // song cursor afterwards
    };
    // The steps form one sequence, each starting from the latches and cursor the previous one
    // left. From 0.55 to 0.56 the track goes to 1; 1.0 and 0.6 add nothing; 0.55 re-arms the
    // stick, so 0.9 moves to track 2. Going from 0.9 to -1.0 needs no stop in the centre to count
    // as a new push.
    const Step steps[] = {
        {true, 0.55f, 0, 0},                        // exactly the threshold is still the dead zone
        {true, 0.56f, 1, 0},  {true, 1.0f, 1, 0},   // held further out: no repeat
        {true, 0.6f, 1, 0},   {true, 0.55f, 1, 0},  // back inside
        {true, 0.9f, 2, 0},                         // pushed again
        {true, -1.0f, 1, 0},                        // straight across to the other side
        {true, -0.55f, 1, 0}, {true, -0.8f, 0, 0},  {false, -0.55f, 0, 0},  // vertical: down is negative
        {false, -0.7f, 0, 1}, {false, -1.0f, 0, 1}, {false, 0.0f, 0, 1},   {false, -0.9f, 0, 2},
        {false, 0.99f, 0, 1}, {false, 0.55f, 0, 1}, {false, 0.6f, 0, 0},
    };
    InputSystem input;
    auto model = std::make_unique<TrackerModel>();
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++ << " value " << s.value);
        // Both branches name GamepadAction because the conditional operator needs one common type,
        // which StickX and StickY do not offer.
        input.apply_gamepad_action(s.horizontal ? GamepadAction{StickX{s.value}} : GamepadAction{StickY{s.value}},
                                   *model);
        EXPECT_EQ(model->song_cursor_track, s.track);
        EXPECT_EQ(model->song_cursor_row, s.row);
    }
    // The last horizontal value was -0.8 and the last vertical one 0.6. Left is still latched
    // after all the vertical steps, so the two axes keep their state apart.
    EXPECT_TRUE(input.stick_up);
    EXPECT_FALSE(input.stick_down);
    EXPECT_TRUE(input.stick_left);
    EXPECT_FALSE(input.stick_right);
}

TEST(GamepadStick, RoutedByTheHeldControls) {
    InputSystem input;
    auto model = std::make_unique<TrackerModel>();
    model->song_chains[0][0] = 0x10;
    input.edit_held = true;
    input.apply_gamepad_action(StickY{1.0f}, *model);
    // With edit held, up raises the cell by 0x10 instead of moving the cursor.
    EXPECT_EQ(song_cell(*model), 0x20);
}

Button press(GamepadButton b) { return {b, true}; }
Button release(GamepadButton b) { return {b, false}; }

TEST(GamepadButtons, SouthAndWestTapOrClear) {
    using B = GamepadButton;
    struct Case {
        const char* name;
        std::vector<Button> buttons;
        int cell;  // starts at 0x44; an empty cell is tapped to 0x21
        bool start_empty;
    };
    const Case cases[] = {
        {"south alone taps", {press(B::South)}, 0x21, true},
        {"west alone does nothing", {press(B::West)}, 0x44, false},
        {"west while south is held clears", {press(B::South), press(B::West)}, EMPTY, false},
        {"south while west is held clears", {press(B::West), press(B::South)}, EMPTY, false},
        {"south after west was released taps", {press(B::West), release(B::West), press(B::South)}, 0x21, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputSystem input;
        auto model = std::make_unique<TrackerModel>();
        // A tap on an empty cell writes this value. It differs from 0x44, so a tap, a clear and an
        // untouched cell each give a different result.
        model->last_value = 0x21;
        // The tapping cases start empty so that the written value shows. The others start filled,
        // so that a wrong clear would show in the west-alone case and a right one in the two
        // chords.
        if (!c.start_empty)
            model->song_chains[0][0] = 0x44;
        for (const Button& b : c.buttons)
            input.apply_gamepad_action(b, *model);
        EXPECT_EQ(song_cell(*model), c.cell);
    }
}

TEST(GamepadButtons, StartTogglesTheTransportFromTheSongCursorRow) {
    InputSystem input;
    auto model = std::make_unique<TrackerModel>();
    model->song_cursor_row = 7;
    input.apply_gamepad_action(press(GamepadButton::Start), *model);
    EXPECT_TRUE(input.play_held);
    input.apply_gamepad_action(release(GamepadButton::Start), *model);
    EXPECT_FALSE(input.play_held);
    input.apply_gamepad_action(press(GamepadButton::Start), *model);

    EXPECT_FALSE(model->transport_playing);
    // Two commands for press, release and press: the release queues nothing. The row is carried by
    // the start command, and the second press asks for a stop.
    ASSERT_EQ(model->pending_commands.size(), 2u);
    const auto& first = std::get<state::Transport>(model->pending_commands[0]);
    const auto& second = std::get<state::Transport>(model->pending_commands[1]);
    EXPECT_EQ(first.start_row, 7);
    EXPECT_TRUE(first.playing);
    EXPECT_FALSE(second.playing);
}

TEST(GamepadButtons, EastBacksOutOfOverlaysBeforeAuditioning) {
    InputSystem input;
    auto model = std::make_unique<TrackerModel>();
    model->instruments[0].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::Sampler);
    // With both overlays open, one press may close only the dialog. The browser has to wait for
    // the second press, and the audition for the third.
    model->delete_dialog_open = model->browser_open = true;

    input.apply_gamepad_action(press(GamepadButton::East), *model);
    EXPECT_FALSE(model->delete_dialog_open);
    EXPECT_TRUE(model->browser_open);
    input.apply_gamepad_action(press(GamepadButton::East), *model);
    EXPECT_FALSE(model->browser_open);
    // The two closing presses must stay silent: a press that closes an overlay does not also sound
    // a note.
    EXPECT_TRUE(model->pending_commands.empty());

    input.apply_gamepad_action(press(GamepadButton::East), *model);
    EXPECT_EQ(model->slice_preview_counter, 1);  // the slice audition
    ASSERT_EQ(model->pending_commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<state::PreviewNoteOn>(model->pending_commands[0]));
}

TEST(GamepadButtons, NorthAuditionsASliceOnlyWithShiftHeld) {
    // Each of the three buttons gets a new input system and model, so a shift left held by one
    // could not help the next.
    for (const GamepadButton shift : {GamepadButton::LeftBumper, GamepadButton::RightBumper, GamepadButton::Select}) {
        InputSystem input;
        auto model = std::make_unique<TrackerModel>();
        model->instruments[0].engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::Sampler);
        input.apply_gamepad_action(press(GamepadButton::North), *model);
        EXPECT_EQ(model->slice_preview_counter, 0);
        input.apply_gamepad_action(press(shift), *model);
        EXPECT_TRUE(input.shift_held);
        input.apply_gamepad_action(press(GamepadButton::North), *model);
        EXPECT_EQ(model->slice_preview_counter, 1);
        input.apply_gamepad_action(release(shift), *model);
        EXPECT_FALSE(input.shift_held);
        // The total covers the whole sequence, including the first press of North without shift,
        // although only the shifted press moved the slice counter.
        EXPECT_EQ(model->pending_commands.size(), 2u);
    }
}

TEST(GamepadButtons, DPadHoldsDirectionsAndMixesWithKeyboardControls) {
    InputSystem input;
    auto model = std::make_unique<TrackerModel>();
    input.apply_gamepad_action(press(GamepadButton::DPadDown), *model);
    EXPECT_TRUE(input.down_held);
    EXPECT_EQ(model->song_cursor_row, 1u);
    input.apply_gamepad_action(release(GamepadButton::DPadDown), *model);
    EXPECT_FALSE(input.down_held);

    // Held flags belong to the input system, not to a device, so a shift from the keyboard turns a
    // d-pad press into a screen change.
    input.shift_held = true;  // the keyboard's shift key
    input.apply_gamepad_action(press(GamepadButton::DPadRight), *model);
    EXPECT_TRUE(input.right_held);
    EXPECT_EQ(model->active_screen, state::neighbors(ScreenId::Song).right.value());

    // Buttons the editor does not use change nothing.
    auto other = std::make_unique<TrackerModel>();
    // A second input system is needed because the first still holds shift and right. The left
    // stick click is idle only without shift; with it, the click undoes.
    InputSystem idle;
    for (const GamepadButton b : {GamepadButton::Guide, GamepadButton::LeftStickPress, GamepadButton::Other}) {
        idle.apply_gamepad_action(press(b), *other);
    }
    EXPECT_EQ(idle.held_flags(), HeldFlags{});
    EXPECT_TRUE(other->pending_commands.empty());
    EXPECT_EQ(other->song_cursor_row, 0u);
}

TEST(HeldFlags, RoundTripInSteamInputOrder) {
    InputSystem input;
    // The order of this table is what the test pins down: entry i must be the field that position
    // i of HeldFlags reads and writes.
    bool InputSystem::*const fields[NUM_HELD_FLAGS] = {
        &InputSystem::shift_held, &InputSystem::edit_held, &InputSystem::option_held, &InputSystem::play_held,
        &InputSystem::up_held,    &InputSystem::down_held, &InputSystem::left_held,   &InputSystem::right_held,
    };
    for (std::size_t i = 0; i < NUM_HELD_FLAGS; ++i) {
        HeldFlags only{};
        only[i] = true;
        // The same input system is used for all flags, so setting one must also clear the one from
        // the pass before. Comparing the whole array afterwards shows that no other flag stayed
        // on.
        input.set_held_flags(only);
        EXPECT_TRUE(input.*fields[i]) << "flag " << i;
        EXPECT_EQ(input.held_flags(), only);
    }
}

// Hands out the events a test queues; the connection answer is what the test sets.
GamepadEvent button_event(GamepadButton b, bool pressed) {
    // Members not named here keep their default values, so a test states only what matters for its
    // event.
    return {.kind = pressed ? GamepadEventKind::ButtonPressed : GamepadEventKind::ButtonReleased, .button = b};
}
GamepadEvent axis_event(GamepadAxis axis, float value) {
    return {.kind = GamepadEventKind::AxisChanged, .axis = axis, .value = value};
}

TEST(PollGamepad, AppliesEventsInOrderAndReportsActivity) {
    auto fake_owner = std::make_unique<test::FakeGamepadService>();
    // The reference is taken before the pointer is moved into the input system, which owns the
    // fake from then on. It stays usable for queuing events only while that input system lives.
    test::FakeGamepadService& fake = *fake_owner;
    InputSystem input(std::move(fake_owner));
    auto model = std::make_unique<TrackerModel>();
    EXPECT_FALSE(input.gamepad_connected);
    EXPECT_FALSE(input.poll_gamepad(*model));

    // Order matters: the shift button goes down before the d-pad and up after it.
    fake.queued = {button_event(GamepadButton::LeftBumper, true), button_event(GamepadButton::DPadRight, true),
                   button_event(GamepadButton::DPadRight, false), button_event(GamepadButton::LeftBumper, false),
                   axis_event(GamepadAxis::LeftY, -1.0f)};
    EXPECT_TRUE(input.poll_gamepad(*model));
    // Had the events been applied in another order, with shift released first, the d-pad press
    // would have moved the song cursor and left the screen unchanged.
    const ScreenId hopped = state::neighbors(ScreenId::Song).right.value();
    EXPECT_EQ(model->active_screen, hopped);
    EXPECT_FALSE(input.shift_held);
    EXPECT_TRUE(input.stick_down);

    // Other axes and other events count as activity and change nothing.
    const auto cursor_before = model->song_cursor_row;
    fake.queued = {axis_event(GamepadAxis::Other, 1.0f), GamepadEvent{}};
    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_EQ(model->active_screen, hopped);
    EXPECT_EQ(model->song_cursor_row, cursor_before);
    // Nothing was queued since the last poll, so a false result shows that polling had used up the
    // events.
    EXPECT_FALSE(input.poll_gamepad(*model));
}

TEST(PollGamepad, TracksConnections) {
    auto fake_owner = std::make_unique<test::FakeGamepadService>();
    // Set before the service is handed over, because the constructor already reads it: the flag is
    // expected to be true before the first poll.
    fake_owner->connected = true;
    test::FakeGamepadService& fake = *fake_owner;
    InputSystem input(std::move(fake_owner));
    auto model = std::make_unique<TrackerModel>();
    EXPECT_TRUE(input.gamepad_connected);  // one was attached as the service opened

    const GamepadEvent connected{.kind = GamepadEventKind::Connected};
    // A disconnect alone does not decide the state; with a second gamepad still attached the flag
    // must stay true.
    const GamepadEvent one_of_two_left{.kind = GamepadEventKind::Disconnected, .any_still_connected = true};
    const GamepadEvent last_left{.kind = GamepadEventKind::Disconnected, .any_still_connected = false};

    fake.queued = {one_of_two_left};
    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_TRUE(input.gamepad_connected);
    fake.queued = {last_left};
    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_FALSE(input.gamepad_connected);
    fake.queued = {connected};
    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_TRUE(input.gamepad_connected);
    // Both events arrive in one poll and the later one wins. Applied the other way round, the flag
    // would end up false.
    fake.queued = {last_left, connected};
    EXPECT_TRUE(input.poll_gamepad(*model));
    EXPECT_TRUE(input.gamepad_connected);
}

TEST(PollGamepad, WithoutAServiceDoesNothing) {
    // The default constructor gives an input system without a gamepad service, so polling has to
    // cope with its absence and report no activity.
    InputSystem input;
    auto model = std::make_unique<TrackerModel>();
    EXPECT_FALSE(input.poll_gamepad(*model));
    EXPECT_FALSE(input.gamepad_connected);
}

}  // namespace
}  // namespace quillmoth::input
