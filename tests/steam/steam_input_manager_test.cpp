// The Steam Input manager without a Steam client: the manifest it writes, when it decides to start Steam,
// and the glyph profile it keeps (user cycling, gamepad fallback).
#include "steam/steam_input_manager.hpp"

#include "steam/steam_input_manifest.hpp"
#include "support/fake_host_file_system.hpp"
#include "support/fake_process_environment.hpp"

#include <gtest/gtest.h>

namespace quillmoth::steam {
namespace {

using test::FakeHostFileSystem;
using test::FakeProcessEnvironment;

// Builds SteamInputManager on a fake environment and a fake file system and checks what it does
// with no Steam link. The constructor does much of the work: it writes the manifest if none is
// there, decides whether to ask the opener for the client library, and sets the starting glyph
// profile from the platform label. The tests therefore prepare the fakes first and inspect files,
// opener calls or profile afterwards. The last ones drive polling, profile cycling and the gamepad
// fallback on a manager without a link.
constexpr const char* MANIFEST_PATH = "/work/game/steam_input_manifest.vdf";

// Worked out by hand: one tab per level, key and value separated by the tabs the manifest layout gives.
constexpr const char* EXPECTED_MANIFEST =
    "\"In Game Actions\"\n"
    "{\n"
    "\t\"actions\"\n"
    "\t{\n"
    "\t\t\"TrackerCore\"\n"
    "\t\t{\n"
    "\t\t\t\"title\"\t\t\t\t\t\"#Set_TrackerCore\"\n"
    "\t\t\t\"StickPadGyro\"\n"
    "\t\t\t{\n"
    "\t\t\t\t\"navigate_stick\"\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\t\"title\"\t\t\t\"#Action_NavigateStick\"\n"
    "\t\t\t\t\t\"input_mode\"\t\"joystick_move\"\n"
    "\t\t\t\t}\n"
    "\t\t\t}\n"
    "\t\t\t\"Button\"\n"
    "\t\t\t{\n"
    "\t\t\t\t\"up\"\t\t\t\t\"#Action_Up\"\n"
    "\t\t\t\t\"down\"\t\t\t\t\"#Action_Down\"\n"
    "\t\t\t\t\"left\"\t\t\t\t\"#Action_Left\"\n"
    "\t\t\t\t\"right\"\t\t\t\t\"#Action_Right\"\n"
    "\t\t\t\t\"edit\"\t\t\t\t\"#Action_Edit\"\n"
    "\t\t\t\t\"opt\"\t\t\t\t\"#Action_Opt\"\n"
    "\t\t\t\t\"shift\"\t\t\t\t\"#Action_Shift\"\n"
    "\t\t\t\t\"play\"\t\t\t\t\"#Action_Play\"\n"
    "\t\t\t\t\"preview_note\"\t\t\"#Action_PreviewNote\"\n"
    "\t\t\t\t\"step_slice\"\t\t\"#Action_StepSlice\"\n"
    "\t\t\t\t\"new_project\"\t\t\"#Action_NewProject\"\n"
    "\t\t\t\t\"save_project\"\t\t\"#Action_SaveProject\"\n"
    "\t\t\t\t\"export_audio\"\t\t\"#Action_ExportAudio\"\n"
    "\t\t\t}\n"
    "\t\t}\n"
    "\t}\n"
    "\t\"localization\"\n"
    "\t{\n"
    "\t\t\"english\"\n"
    "\t\t{\n"
    "\t\t\t\"Set_TrackerCore\"\t\t\"Quillmoth Hexadecimal Tracker Controls\"\n"
    "\t\t\t\"Action_NavigateStick\"\t\"2D Cursor / Screen Navigation Stick\"\n"
    "\t\t\t\"Action_Up\"\t\t\t\t\"Cursor Up / Coarse +10\"\n"
    "\t\t\t\"Action_Down\"\t\t\t\"Cursor Down / Coarse -10\"\n"
    "\t\t\t\"Action_Left\"\t\t\t\"Cursor Left / Fine -01\"\n"
    "\t\t\t\"Action_Right\"\t\t\t\"Cursor Right / Fine +01\"\n"
    "\t\t\t\"Action_Edit\"\t\t\t\"Edit / Insert / Increment Chord\"\n"
    "\t\t\t\"Action_Opt\"\t\t\t\"Option / Copy / Clear Chord\"\n"
    "\t\t\t\"Action_Shift\"\t\t\t\"Shift / 2D Screen Navigation Modifier\"\n"
    "\t\t\t\"Action_Play\"\t\t\t\"Play / Stop Master Transport\"\n"
    "\t\t\t\"Action_PreviewNote\"\t\"Solo Audition Active Instrument / Sample\"\n"
    "\t\t\t\"Action_StepSlice\"\t\t\"Step-Preview Next Sampler Slice\"\n"
    "\t\t\t\"Action_NewProject\"\t\t\"Create New Blank Project Bundle\"\n"
    "\t\t\t\"Action_SaveProject\"\t\"Save Active Project Bundle\"\n"
    "\t\t\t\"Action_ExportAudio\"\t\"Offline Export Master WAV + 16 Stems + MIDI\"\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

// An opener that counts how often the manager asked for the library and offers none.
struct CountingOpener {
    int calls = 0;
    // The returned function captures this, so the CountingOpener must outlive any manager that
    // might still call it.
    SteamApiOpener opener() {
        return [this]() -> std::unique_ptr<SteamApi> {
            ++calls;
            // A null library must leave the manager usable without a link, so the start decision
            // can be observed with no client.
            return nullptr;
        };
    }
};

// Both fakes are destroyed when this returns, so the manager has to take what it needs during
// construction and may not reach back to them later. The opener is empty, which rules out a link.
SteamInputManager passive_manager(FakeProcessEnvironment::Variables variables = {}) {
    const FakeProcessEnvironment environment(std::move(variables));
    FakeHostFileSystem files;
    return SteamInputManager(environment, files, SteamApiOpener{});
}

TEST(SteamInputManifest, IsWrittenByteForByteWhenAbsent) {
    EXPECT_EQ(steam_input_manifest_text(), EXPECTED_MANIFEST);

    const FakeProcessEnvironment environment;
    FakeHostFileSystem files;
    // Constructing the manager is the whole action under test: the manifest has to exist as soon
    // as the constructor returns.
    const SteamInputManager manager(environment, files, SteamApiOpener{});
    ASSERT_TRUE(files.entries.contains(MANIFEST_PATH));
    EXPECT_EQ(files.entries.at(MANIFEST_PATH).contents, EXPECTED_MANIFEST);
}

// The edited text is not a full manifest, which shows that the file is left alone whatever it
// holds. The creation count of 0 also rules out a new file with the same bytes.
TEST(SteamInputManifest, AnExistingFileIsUsedAsItIs) {
    const FakeProcessEnvironment environment;
    FakeHostFileSystem files;
    files.add_file(MANIFEST_PATH, "\"In Game Actions\" { my own edit }");
    const SteamInputManager manager(environment, files, SteamApiOpener{});
    EXPECT_EQ(files.files_created, 0);
    EXPECT_EQ(files.entries.at(MANIFEST_PATH).contents, "\"In Game Actions\" { my own edit }");
}

TEST(SteamInputManifest, AFailedWriteIsIgnored) {
    const FakeProcessEnvironment environment(FakeProcessEnvironment::Variables{{"SteamDeck", "1"}});
    FakeHostFileSystem files;
    // Has to be set before the manager exists, because the write is attempted in the constructor.
    files.refuse_writes = true;
    const SteamInputManager manager(environment, files, SteamApiOpener{});
    EXPECT_FALSE(files.entries.contains(MANIFEST_PATH));
    // Label and profile come from the SteamDeck variable, so they must be right even though no
    // manifest was written.
    EXPECT_EQ(manager.report().platform_label, "STEAM DECK (STEAMOS NATIVE VULKAN)");
    EXPECT_EQ(manager.glyph_profile(), 0);
}

struct StartCase {
    const char* what;
    FakeProcessEnvironment::Variables variables;
    std::vector<std::pair<std::string, std::string>> files;  // path, contents ("" for a /proc entry)
    bool starts;
};

TEST(SteamStartDecision, StartsOnlyWhenAClientIsExpected) {
    const std::string steam_pid = "/home/u/.steam/steam.pid";
    const std::string share_pid = "/home/u/.local/share/Steam/steam.pid";
    // A pid file counts when its number parses and /proc has an entry for it. With HOME=/home/u
    // the text " 4321\n" loses its white space, /proc/4321 is found and the start goes ahead. The
    // rows for -5 and 4294967296, which is 2 to the power 32, supply a matching /proc entry too,
    // so their refusal has to come from reading the number. SteamAppId counts by presence, even
    // when empty, but not when its bytes are not UTF-8.
    const StartCase cases[] = {
        {"nothing", {{"PATH", "/usr/bin"}}, {}, false},
        {"forced", {{"QUILLMOTH_FORCE_STEAM_INIT", "1"}}, {}, true},
        {"force variable other than 1", {{"QUILLMOTH_FORCE_STEAM_INIT", "yes"}}, {}, false},
        {"force variable 1 with a space", {{"QUILLMOTH_FORCE_STEAM_INIT", "1 "}}, {}, false},
        {"SteamAppId empty", {{"SteamAppId", ""}}, {}, true},
        {"SteamAppId not a number", {{"SteamAppId", "12a"}}, {}, true},
        {"SteamAppId not UTF-8", {{"SteamAppId", "\xFF"}}, {}, false},
        {"SteamGameId", {{"SteamGameId", "x"}}, {}, true},
        {"a running client's pid file", {{"HOME", "/home/u"}}, {{steam_pid, " 4321\n"}, {"/proc/4321", ""}}, true},
        {"HOME with a trailing slash", {{"HOME", "/home/u/"}}, {{steam_pid, "+4321"}, {"/proc/4321", ""}}, true},
        {"a stale pid file", {{"HOME", "/home/u"}}, {{steam_pid, "4321"}}, false},
        {"no HOME", {}, {{steam_pid, "4321"}, {"/proc/4321", ""}}, false},
        {"the second pid file after a malformed first",
         {{"HOME", "/home/u"}},
         {{steam_pid, "12a"}, {share_pid, "77\n"}, {"/proc/77", ""}},
         true},
        {"the second pid file after a stale first",
         {{"HOME", "/home/u"}},
         {{steam_pid, "10"}, {share_pid, "77"}, {"/proc/77", ""}},
         true},
        {"negative pid", {{"HOME", "/home/u"}}, {{steam_pid, "-5"}, {"/proc/-5", ""}}, false},
        {"pid past 32 bits", {{"HOME", "/home/u"}}, {{steam_pid, "4294967296"}, {"/proc/4294967296", ""}}, false},
        {"empty pid file", {{"HOME", "/home/u"}}, {{steam_pid, "\n"}, {"/proc/", ""}}, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeProcessEnvironment environment(c.variables);
        FakeHostFileSystem files;
        for (const auto& [path, contents] : c.files) {
            files.add_file(path, contents);
        }
        CountingOpener counter;
        const SteamInputManager manager(environment, files, counter.opener());
        // Exactly one request is expected on a positive decision, so a manager that asked again
        // after the null library would fail here too.
        EXPECT_EQ(counter.calls, c.starts ? 1 : 0);
        EXPECT_FALSE(manager.has_steam_link());  // no library: no link, whatever the decision
    }
}

TEST(SteamInputManager, WithoutALinkAPollIsEmptyAndLeavesTheHeldFlags) {
    SteamInputManager manager = passive_manager();
    // Set and clear flags are mixed, so a poll that cleared the array and one that filled it would
    // both show up.
    HeldControls held = {true, false, true, false, false, true, false, true};
    const HeldControls before = held;
    const SteamInputPoll poll = manager.poll_events(held);
    EXPECT_FALSE(poll.has_events);
    EXPECT_FALSE(poll.play_pressed || poll.edit_pressed || poll.clear_chord || poll.preview_pressed);
    EXPECT_EQ(poll.plain_direction, NO_DIRECTION);
    EXPECT_EQ(held, before);
}

TEST(SteamInputManager, CyclingWrapsBothWaysAndMarksTheChoice) {
    struct CycleCase {
        std::vector<bool> steps;  // true forward
        std::uint8_t profile;     // starting from 5, the desktop keyboard profile
    };
    // Six profiles, 0 to 5, form a ring. Forward from 5 gives 0; forward, back, back goes 5, 0, 5,
    // 4; six steps back go 4, 3, 2, 1, 0, 5 and end at the start.
    const CycleCase cases[] = {
        {{true}, 0},
        {{false}, 4},
        {{true, true, true}, 2},
        {{false, false, false, false, false, false}, 5},
        {{true, false, false}, 4},
    };
    for (const CycleCase& c : cases) {
        SteamInputManager manager = passive_manager();
        ASSERT_EQ(manager.glyph_profile(), 5);
        for (bool forward : c.steps) {
            manager.cycle_glyph_profile(forward);
        }
        EXPECT_EQ(manager.glyph_profile(), c.profile);
        // The mark must be set even in the row that ends on the starting profile 5, since it
        // records that a choice was made, not that the value differs.
        EXPECT_TRUE(manager.profile_chosen_by_user());
    }
    // The Deck label starts at 0, which lets a single backward step cross the lower end of the
    // ring.
    SteamInputManager from_zero = passive_manager({{"SteamDeck", "1"}});
    ASSERT_EQ(from_zero.glyph_profile(), 0);
    from_zero.cycle_glyph_profile(false);
    EXPECT_EQ(from_zero.glyph_profile(), 5);
}

TEST(SteamInputManager, AGamepadReplacesOnlyTheUnchosenKeyboardProfile) {
    struct FallbackCase {
        const char* what;
        FakeProcessEnvironment::Variables variables;
        int cycles_forward;  // user choices before the gamepad appears
        bool gamepad_connected;
        std::uint8_t profile;
    };
    // The fallback turns 5 into 0 if a pad is connected and the user has not cycled. Five steps
    // from the Deck's 0 reach 5 by choice, and six from the desktop's 5 go round to 5 again, so
    // both must stay at 5. FEX_ROOTFS gives 1, which is not the keyboard profile and is left
    // alone.
    const FallbackCase cases[] = {
        {"desktop, pad connected", {}, 0, true, 0},
        {"desktop, no pad", {}, 0, false, 5},
        {"Proton desktop, pad connected", {{"WINEPREFIX", "/w"}}, 0, true, 0},
        {"FEX-EMU label whose default is not 5", {{"FEX_ROOTFS", "/r"}}, 0, true, 1},
        {"Steam Deck label, pad connected", {{"SteamDeck", "1"}}, 0, true, 0},
        {"user chose 5 on a Steam Deck", {{"SteamDeck", "1"}}, 5, true, 5},
        {"user chose 5 on desktop", {}, 6, true, 5},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        SteamInputManager manager = passive_manager(c.variables);
        for (int i = 0; i < c.cycles_forward; ++i) {
            manager.cycle_glyph_profile(true);
        }
        manager.sync_gamepad_fallback_state(c.gamepad_connected);
        EXPECT_EQ(manager.glyph_profile(), c.profile);
    }
}

}  // namespace
}  // namespace quillmoth::steam
