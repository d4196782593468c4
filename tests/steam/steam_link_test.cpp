// The Steam Input manager against the stand-in client library, loaded through the real dynamic loader:
// start-up, handles, controllers and their types, callbacks, and polls across many frames.
#include "steam/steam_api_library.hpp"
#include "steam/steam_input_manager.hpp"

#include "support/fake_host_file_system.hpp"
#include "support/fake_process_environment.hpp"
#include "support/fake_steam_api_control.hpp"
#include "support/saved_process_variable.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace quillmoth::steam {
namespace {

using test::FakeHostFileSystem;
using test::FakeProcessEnvironment;
using test::FakeSteamApiControl;
using test::SavedProcessVariable;

constexpr std::uint32_t CONFIGURED_APP_ID = 4242;
constexpr std::uint64_t PAD = 0xC1;
constexpr int XBOX_ONE = 3, PS5 = 13, SWITCH_PRO = 10, STEAM_DECK = 14;

// Nothing is loaded here; the library is opened when the manager runs the function. The path is
// captured by value, so the argument may go away before that.
SteamApiOpener opener_for(const std::string& library_path) {
    return [library_path] { return open_steam_api_library(library_path); };
}

// The newline after the last logged call yields no extra empty line. An empty log gives an empty
// vector, on which front() and back() must not be called.
std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool logged(const std::string& log, const std::string& line) {
    for (const std::string& l : log_lines(log)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// Lists the set fields in a fixed order and leaves out the rest. A poll with play, preview and a
// move to the right reads "events play preview plain_dir=3", and an empty record gives an empty
// string, so an unexpected field fails a comparison just as a missing one does.
std::string describe(const SteamInputPoll& p) {
    std::string out;
    const auto add = [&](bool on, const char* token) {
        if (on) {
            out += out.empty() ? "" : " ";
            out += token;
        }
    };
    // Direction 0 is up and a real value, so absence is tested against NO_DIRECTION and not
    // against zero. The temporary string lives until add returns, which keeps its c_str() pointer
    // valid during the call.
    const auto add_direction = [&](std::uint8_t direction, const char* field) {
        add(direction != NO_DIRECTION, (std::string(field) + "=" + std::to_string(direction)).c_str());
    };
    add(p.has_events, "events");
    add(p.play_pressed, "play");
    add(p.edit_pressed, "edit");
    add(p.clear_chord, "clear");
    add(p.preview_pressed, "preview");
    add(p.preview_with_shift, "+shift");
    add(p.step_slice_pressed, "slice");
    add(p.new_project_pressed, "new");
    add(p.save_project_pressed, "save");
    add(p.export_audio_pressed, "export");
    add_direction(p.shift_direction, "shift_dir");
    add_direction(p.edit_direction, "edit_dir");
    add_direction(p.opt_direction, "opt_dir");
    add_direction(p.plain_direction, "plain_dir");
    return out;
}

// The names follow the index order of HeldControls; a change of that order has to be made here as
// well, or the expected texts name the wrong flags. The table has eight entries, so held must not
// be longer.
std::string describe(const HeldControls& held) {
    const char* names[] = {"shift", "edit", "opt", "play", "up", "down", "left", "right"};
    std::string out;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i]) {
            out += out.empty() ? "" : " ";
            out += names[i];
        }
    }
    return out;
}

class SteamLink : public ::testing::Test {
protected:
    // Works on the fixture's current state, so a test changes environment, files or fake before
    // this call if start-up is to see it. The configured id is used when SteamAppId gives no valid
    // number.
    SteamInputManager make_manager() {
        return SteamInputManager(environment, files, opener_for(fake.library_path()), CONFIGURED_APP_ID);
    }

    // At InitFlat both variables carry the chosen id, as its log line reports. These two members
    // come first, so they are constructed before and destroyed after everything else in the
    // fixture.
    SavedProcessVariable saved_app_id{"SteamAppId"};
    SavedProcessVariable saved_game_id{"SteamGameId"};
    FakeSteamApiControl fake{QM_FAKE_STEAM_API};
    // Makes the manager try to start the client without further signs. A test that assigns a new
    // environment loses this and must bring its own reason to start.
    FakeProcessEnvironment environment{{{"QUILLMOTH_FORCE_STEAM_INIT", "1"}}};
    FakeHostFileSystem files;
};

TEST_F(SteamLink, StartsTheClientAndAsksForEveryHandleInOrder) {
    fake.set_controllers({{PAD, PS5}, {0xC2, XBOX_ONE}});
    {
        // The inner scope ends the manager's life before the log is read a second time, so the
        // shutdown calls can be checked on their own.
        const SteamInputManager manager = make_manager();
        ASSERT_TRUE(manager.has_steam_link());
        EXPECT_EQ(manager.glyph_profile(), 3);  // the first controller's family
        // The manifest path and a RunFrame come before the handles are requested, and the action
        // set is activated on c1 alone although two controllers are connected.
        EXPECT_EQ(fake.log(),
                  "InitFlat SteamAppId=4242 SteamGameId=4242\n"
                  "ManualDispatch_Init\n"
                  "GetHSteamPipe\n"
                  "SteamInput_v006\n"
                  "Init 1\n"
                  "SetInputActionManifestFilePath /work/game/steam_input_manifest.vdf\n"
                  "RunFrame 0\n"
                  "GetActionSetHandle TrackerCore\n"
                  "GetDigitalActionHandle up\n"
                  "GetDigitalActionHandle down\n"
                  "GetDigitalActionHandle left\n"
                  "GetDigitalActionHandle right\n"
                  "GetDigitalActionHandle edit\n"
                  "GetDigitalActionHandle opt\n"
                  "GetDigitalActionHandle shift\n"
                  "GetDigitalActionHandle play\n"
                  "GetDigitalActionHandle preview_note\n"
                  "GetDigitalActionHandle step_slice\n"
                  "GetDigitalActionHandle new_project\n"
                  "GetDigitalActionHandle save_project\n"
                  "GetDigitalActionHandle export_audio\n"
                  "GetAnalogActionHandle navigate_stick\n"
                  "GetConnectedControllers -> 2\n"
                  "ActivateActionSet c1 5e7\n"
                  "GetInputTypeForHandle c1\n");
        fake.clear_log();
    }
    // Dropping the manager releases the client: Steam Input first, then the API.
    EXPECT_EQ(fake.log(), "SteamInput_v006\nISteamInput_Shutdown\nShutdown\n");
}

TEST_F(SteamLink, ARefusedStartLeavesNoLink) {
    // Moves the platform default from 5 to 0, which differs from 2, the profile an Xbox One pad
    // would give.
    environment.variables.emplace_back("SteamDeck", "1");
    for (const int refusal : {1, 2, 3}) {  // FailedGeneric, NoSteamClient, VersionMismatch
        SCOPED_TRACE(refusal);
        fake.clear_log();
        fake.set_init_result(refusal);
        fake.set_controllers({{PAD, XBOX_ONE}});
        fake.set_pressed("play");
        {
            SteamInputManager manager = make_manager();
            EXPECT_FALSE(manager.has_steam_link());
            EXPECT_EQ(manager.glyph_profile(), 0);  // the platform default, not the pad's family
            HeldControls held{};
            EXPECT_EQ(describe(manager.poll_events(held)), "");
            EXPECT_EQ(describe(held), "");
        }
        // Nothing was started, so nothing is shut down.
        EXPECT_EQ(fake.log(), "InitFlat SteamAppId=4242 SteamGameId=4242\n");
    }
}

TEST_F(SteamLink, AMissingOrIncompleteLibraryLeavesNoLink) {
    FakeSteamApiControl incomplete(QM_FAKE_STEAM_API_INCOMPLETE);
    // Starting is forced by the fixture's environment, so the lack of a link comes from the
    // library. The same holds below for the path that does not exist.
    const SteamInputManager without_one_function(environment, files, opener_for(incomplete.library_path()));
    EXPECT_FALSE(without_one_function.has_steam_link());
    EXPECT_EQ(incomplete.log(), "");  // never started with a function missing

    const SteamInputManager not_there(environment, files, opener_for("/nonexistent/libsteam_api.so"));
    EXPECT_FALSE(not_there.has_steam_link());
}

TEST_F(SteamLink, NoSteamInputInterfaceShutsTheApiDownAgain) {
    fake.set_input_available(false);
    {
        const SteamInputManager manager = make_manager();
        EXPECT_FALSE(manager.has_steam_link());
    }
    const std::vector<std::string> lines = log_lines(fake.log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Shutdown");
    // InitFlat went through but there was no Steam Input interface to initialise, so its own Init
    // line must be missing.
    EXPECT_FALSE(logged(fake.log(), "Init 1"));
}

TEST_F(SteamLink, PassesTheManifestPathOnlyWhenItResolvesToUtf8) {
    struct ManifestCase {
        const char* what;
        bool refuse_writes;  // then no manifest exists to resolve
        std::optional<std::string> canonical;
        const char* expected_line;  // nullptr: no path passed
    };
    // Without an override the fake resolves the written file to its own path. In the last row 0xE9
    // opens a three-byte UTF-8 sequence but is followed by the letter m, so the path is withheld.
    // The link stands in all four rows.
    const ManifestCase cases[] = {
        {"written and resolved", false, std::nullopt,
         "SetInputActionManifestFilePath /work/game/steam_input_manifest.vdf"},
        {"could not be written", true, std::nullopt, nullptr},
        {"resolves through a link", false, "/data/shared/manifest.vdf",
         "SetInputActionManifestFilePath /data/shared/manifest.vdf"},
        {"resolves to a path that is not UTF-8", false, "/work/g\xE9me/steam_input_manifest.vdf", nullptr},
    };
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A manifest written in an earlier row would still be there and be used as it is, which
        // would spoil the row that refuses writes.
        files = FakeHostFileSystem{};
        files.refuse_writes = c.refuse_writes;
        files.canonical_override = c.canonical;
        fake.clear_log();
        const SteamInputManager manager = make_manager();
        EXPECT_TRUE(manager.has_steam_link());
        const std::string log = fake.log();
        EXPECT_EQ(log.find("SetInputActionManifestFilePath") != std::string::npos, c.expected_line != nullptr);
        if (c.expected_line != nullptr) {
            EXPECT_TRUE(logged(log, c.expected_line));
        }
    }
}

TEST_F(SteamLink, TheApplicationIdComesFromSteamAppIdOrTheSetting) {
    struct IdCase {
        FakeProcessEnvironment::Variables variables;  // none forces the start: each starts by being set
        const char* init_line;
    };
    // A leading plus and leading zeros are accepted, so +123 gives 123 and 0042 gives 42. The
    // largest id is 4294967295, the top of 32 bits; one more, a minus sign, a letter or a space
    // falls back to the configured 4242. SteamGameId starts the client but does not supply the id.
    const IdCase cases[] = {
        {{{"SteamAppId", "+123"}}, "InitFlat SteamAppId=123 SteamGameId=123"},
        {{{"SteamAppId", "0042"}}, "InitFlat SteamAppId=42 SteamGameId=42"},
        {{{"SteamAppId", "4294967295"}}, "InitFlat SteamAppId=4294967295 SteamGameId=4294967295"},
        {{{"SteamAppId", "12a"}}, "InitFlat SteamAppId=4242 SteamGameId=4242"},
        {{{"SteamAppId", "-5"}}, "InitFlat SteamAppId=4242 SteamGameId=4242"},
        {{{"SteamAppId", ""}}, "InitFlat SteamAppId=4242 SteamGameId=4242"},
        {{{"SteamAppId", "+"}}, "InitFlat SteamAppId=4242 SteamGameId=4242"},
        {{{"SteamAppId", " 7"}}, "InitFlat SteamAppId=4242 SteamGameId=4242"},
        {{{"SteamAppId", "4294967296"}}, "InitFlat SteamAppId=4242 SteamGameId=4242"},
        {{{"SteamGameId", "777"}}, "InitFlat SteamAppId=4242 SteamGameId=4242"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.init_line);
        // Replaces the forced start, so these rows also show that a malformed or empty SteamAppId
        // still starts the client.
        environment = FakeProcessEnvironment(c.variables);
        fake.clear_log();
        const SteamInputManager manager = make_manager();
        EXPECT_TRUE(manager.has_steam_link());
        EXPECT_EQ(log_lines(fake.log()).front(), c.init_line);
    }
}

TEST_F(SteamLink, EachInputTypeChoosesItsGlyphProfile) {
    // Pairs of input type and expected profile: 13 gives 3, and 99 ends at 0. No row expects 5, so
    // in the second half of the loop a change from the desktop default is visible in each case.
    const std::pair<int, std::uint8_t> cases[] = {
        {0, 0}, {1, 0}, {2, 2},  {3, 2},  {4, 2},  {5, 3},  {6, 0},  {7, 0},
        {8, 4}, {9, 4}, {10, 4}, {11, 0}, {12, 3}, {13, 3}, {14, 0}, {99, 0},
    };
    for (const auto& [input_type, profile] : cases) {
        SCOPED_TRACE(input_type);
        fake.set_controllers({{PAD, input_type}});
        EXPECT_EQ(make_manager().glyph_profile(), profile);

        // The same through a poll, on a controller that appears after start-up on a desktop (default 5).
        fake.set_controllers({});
        SteamInputManager later = make_manager();
        ASSERT_EQ(later.glyph_profile(), 5);
        fake.set_controllers({{PAD, input_type}});
        HeldControls held{};
        later.poll_events(held);
        EXPECT_EQ(later.glyph_profile(), profile);
    }
}

TEST_F(SteamLink, AControllerThatComesLaterIsPickedUpAndOneThatLeavesFreezesTheState) {
    SteamInputManager manager = make_manager();
    EXPECT_FALSE(logged(fake.log(), "ActivateActionSet c1 5e7"));

    // No controller: the empty record, held flags untouched (here from the keyboard).
    fake.set_pressed("play");
    HeldControls held = {false, true, false, false, false, false, false, false};
    EXPECT_EQ(describe(manager.poll_events(held)), "");
    EXPECT_EQ(describe(held), "edit");

    fake.set_controllers({{PAD, XBOX_ONE}});
    fake.clear_log();
    // Play was already down when the pad arrived, yet it counts as a press, because this manager
    // has not read it as held before. The edit flag left by the keyboard is overwritten.
    EXPECT_EQ(describe(manager.poll_events(held)), "events play");
    EXPECT_EQ(describe(held), "play");
    EXPECT_TRUE(logged(fake.log(), "ActivateActionSet c1 5e7"));
    EXPECT_EQ(manager.glyph_profile(), 2);

    // Gone: nothing is read and nothing forgotten, so play held throughout gives no second press.
    fake.set_controllers({});
    held = {};
    EXPECT_EQ(describe(manager.poll_events(held)), "");
    EXPECT_EQ(describe(held), "");
    fake.set_controllers({{PAD, XBOX_ONE}});
    // The last poll that read the pad saw play down and it is down again now, so there is no new
    // press, but the held flags are written afresh.
    EXPECT_EQ(describe(manager.poll_events(held)), "");
    EXPECT_EQ(describe(held), "play");
}

TEST_F(SteamLink, AChosenProfileIgnoresControllerTypes) {
    fake.set_controllers({{PAD, XBOX_ONE}});
    SteamInputManager manager = make_manager();
    ASSERT_EQ(manager.glyph_profile(), 2);
    manager.cycle_glyph_profile(true);
    EXPECT_EQ(manager.glyph_profile(), 3);
    for (const int input_type : {SWITCH_PRO, STEAM_DECK, XBOX_ONE}) {
        fake.set_controllers({{PAD, input_type}});
        HeldControls held{};
        manager.poll_events(held);
        EXPECT_EQ(manager.glyph_profile(), 3);
    }
    // With a link the gamepad fallback never applies.
    manager.cycle_glyph_profile(true);
    manager.cycle_glyph_profile(true);
    ASSERT_EQ(manager.glyph_profile(), 5);
    manager.sync_gamepad_fallback_state(true);
    EXPECT_EQ(manager.glyph_profile(), 5);
}

TEST_F(SteamLink, APollDispatchesCallbacksThenReadsTheActionsInOrder) {
    fake.set_controllers({{PAD, STEAM_DECK}});
    SteamInputManager manager = make_manager();
    // Two waiting callbacks give three GetNextCallback calls, the last returning 0 to end the
    // loop. Each callback is freed before the next is requested.
    fake.queue_callbacks(2);
    fake.clear_log();
    HeldControls held{};
    manager.poll_events(held);
    EXPECT_EQ(fake.pending_callbacks(), 0);
    // Callbacks and RunFrame precede the reads. Edit, opt and shift are read ahead of the
    // directions and the preview, since the modifiers held in this same poll decide which
    // direction field is set and whether preview carries shift.
    EXPECT_EQ(fake.log(),
              "ManualDispatch_RunFrame 7\n"
              "GetNextCallback 7 -> 1\n"
              "FreeLastCallback 7\n"
              "GetNextCallback 7 -> 1\n"
              "FreeLastCallback 7\n"
              "GetNextCallback 7 -> 0\n"
              "SteamInput_v006\n"
              "RunFrame 0\n"
              "GetConnectedControllers -> 1\n"
              "ActivateActionSet c1 5e7\n"
              "GetInputTypeForHandle c1\n"
              "GetDigitalActionData c1 edit\n"
              "GetDigitalActionData c1 opt\n"
              "GetDigitalActionData c1 shift\n"
              "GetDigitalActionData c1 play\n"
              "GetAnalogActionData c1 navigate_stick\n"
              "GetDigitalActionData c1 up\n"
              "GetDigitalActionData c1 down\n"
              "GetDigitalActionData c1 left\n"
              "GetDigitalActionData c1 right\n"
              "GetDigitalActionData c1 preview_note\n"
              "GetDigitalActionData c1 step_slice\n"
              "GetDigitalActionData c1 new_project\n"
              "GetDigitalActionData c1 save_project\n"
              "GetDigitalActionData c1 export_audio\n");
}

struct Frame {
    const char* pressed;  // digital actions held during this poll
    float stick_x;
    float stick_y;
    const char* poll;  // describe() of the record
    const char* held;  // describe() of the held flags afterwards
};

struct Sequence {
    const char* what;
    std::vector<Frame> frames;
};

TEST_F(SteamLink, PollSequencesGiveHeldFlagsAndOneShotEvents) {
    // Events fire on the change from released to held, while the held text shows the present
    // state. With the stick, 0.55 gives nothing, 0.56 gives plain_dir=0, 0.9 stays up without an
    // event, and -0.56 gives plain_dir=1. Opt held and edit newly pressed give clear in place of
    // edit. Shift outranks edit for a direction, so shift and edit with left give shift_dir=2.
    const Sequence sequences[] = {
        {"play held over polls is pressed once, again after a release",
         {{"play", 0, 0, "events play", "play"},
          {"play", 0, 0, "", "play"},
          {"play", 0, 0, "", "play"},
          {"", 0, 0, "", ""},
          {"play", 0, 0, "events play", "play"}}},
        {"edit pressed while opt is held clears",
         {{"opt", 0, 0, "", "opt"}, {"opt edit", 0, 0, "events clear", "edit opt"}}},
        {"opt pressed while edit is held clears",
         {{"edit", 0, 0, "events edit", "edit"},
          {"edit opt", 0, 0, "events clear", "edit opt"},
          {"edit opt", 0, 0, "", "edit opt"}}},
        {"edit and opt pressed together clear", {{"edit opt", 0, 0, "events clear", "edit opt"}}},
        {"right and up in one poll give right only", {{"up right", 0, 0, "events plain_dir=3", "up right"}}},
        {"right wins over left, left over down",
         {{"left right", 0, 0, "events plain_dir=3", "left right"},
          {"", 0, 0, "", ""},
          {"down left", 0, 0, "events plain_dir=2", "down left"}}},
        {"the stick counts strictly beyond 0.55",
         {{"", 0, 0.55f, "", ""},
          {"", 0, 0.56f, "events plain_dir=0", "up"},
          {"", 0, 0.9f, "", "up"},
          {"", 0, -0.56f, "events plain_dir=1", "down"},
          {"", 0.55f, -0.55f, "", ""},
          {"", -0.56f, 0, "events plain_dir=2", "left"},
          {"", 0.56f, 0, "events plain_dir=3", "right"}}},
        {"stick and button share one direction",
         {{"", 0, 0.8f, "events plain_dir=0", "up"},
          {"up", 0, 0.8f, "", "up"},
          {"up", 0, 0, "", "up"},
          {"", 0, 0, "", ""},
          {"up", 0, 0, "events plain_dir=0", "up"}}},
        {"shift wins over edit for a direction",
         {{"shift edit", 0, 0, "events edit", "shift edit"},
          {"shift edit left", 0, 0, "events shift_dir=2", "shift edit left"}}},
        {"edit, then opt, route directions",
         {{"edit", 0, 0, "events edit", "edit"},
          {"edit right", 0, 0, "events edit_dir=3", "edit right"},
          {"opt", 0, 0, "", "opt"},
          {"opt", 0, -0.9f, "events opt_dir=1", "opt down"}}},
        {"shift alone is no event",
         {{"shift", 0, 0, "", "shift"}, {"shift down", 0, 0, "events shift_dir=1", "shift down"}}},
        {"preview takes shift from the same poll",
         {{"preview_note shift", 0, 0, "events preview +shift", "shift"},
          {"preview_note", 0, 0, "", ""},
          {"", 0, 0, "", ""},
          {"preview_note", 0, 0, "events preview", ""},
          {"preview_note shift", 0, 0, "", "shift"}}},
        {"the other one-shots fire once per press",
         {{"step_slice new_project save_project export_audio", 0, 0, "events slice new save export", ""},
          {"step_slice new_project save_project export_audio", 0, 0, "", ""},
          {"save_project", 0, 0, "", ""},
          {"", 0, 0, "", ""},
          {"save_project", 0, 0, "events save", ""}}},
        {"several events in one poll",
         {{"play right preview_note", 0, 0, "events play preview plain_dir=3", "play right"}}},
    };
    fake.set_controllers({{PAD, STEAM_DECK}});
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        // A new manager begins with no action remembered as held, so the first frame of each
        // sequence can report presses, even for an action the previous sequence left down. Within
        // a sequence the manager is kept, so the order of frames matters.
        SteamInputManager manager = make_manager();
        // Whatever the keyboard held is overwritten while a controller is connected.
        HeldControls held = {true, true, true, true, true, true, true, true};
        for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
            const Frame& frame = sequence.frames[i];
            SCOPED_TRACE("frame " + std::to_string(i));
            fake.set_pressed(frame.pressed);
            fake.set_stick(frame.stick_x, frame.stick_y);
            EXPECT_EQ(describe(manager.poll_events(held)), frame.poll);
            EXPECT_EQ(describe(held), frame.held);
        }
    }
}

}  // namespace
}  // namespace quillmoth::steam
