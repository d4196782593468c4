// The platform label from environments and host files, and the glyph profile each label starts with.
#include "steam/platform_detection.hpp"

#include "steam/glyph_profile.hpp"
#include "support/fake_host_file_system.hpp"
#include "support/fake_process_environment.hpp"

#include <gtest/gtest.h>

namespace quillmoth::steam {
namespace {

// Runs a table of made-up hosts through detect_platform_label and hands each resulting label to
// default_glyph_profile, so every row pins both steps. Rows that mix signals fix the precedence: a
// FEX_ variable or the binfmt file comes first, then the Steam Deck signs, then the Wine and
// Proton variables, with the Windows label left when none of them counts. A compatibility variable
// also picks the Proton variant of the first two labels. The label texts are spelled out here, so
// a change of wording in the detection fails these tests.
constexpr const char* VELLUMOS_PROTON = "VELLUMOS (ARM64 FEX-EMU + PROTON VULKAN)";
constexpr const char* VELLUMOS_NATIVE = "VELLUMOS (ARM64 FEX-EMU NATIVE VULKAN)";
constexpr const char* DECK_PROTON = "STEAM DECK (STEAMOS + PROTON VULKAN)";
constexpr const char* DECK_NATIVE = "STEAM DECK (STEAMOS NATIVE VULKAN)";
constexpr const char* PROTON_WINE = "PROTON / WINE (VULKAN + WASAPI SHARED)";
constexpr const char* WINDOWS = "WINDOWS x86_64 NATIVE (VULKAN + WASAPI)";

constexpr const char* NOT_UTF8 = "\xC3\x28";  // a lead byte followed by no continuation byte

// The label is compared by content, because the detected side is a std::string. A row with empty
// files adds neither the binfmt file nor os-release to its host.
struct HostCase {
    const char* what;
    test::FakeProcessEnvironment::Variables variables;
    std::vector<std::pair<std::string, std::string>> files;  // path, contents
    const char* label;
    std::uint8_t profile;
};

TEST(PlatformDetection, LabelsTheHostFromItsEnvironmentAndFiles) {
    const std::string binfmt = FEX_BINFMT_PATH;
    const std::string os_release = OS_RELEASE_PATH;
    // SteamDeck must be exactly 1, whereas WINEPREFIX counts by presence as long as its value is
    // UTF-8, so an empty one gives the Proton label. In the mixed row SteamDeck=1 with FEX_ROOTFS
    // gives the native VELLUMOS label and profile 1, not the Deck's 0.
    const HostCase cases[] = {
        {"nothing found", {{"PATH", "/usr/bin"}, {"HOME", "/home/u"}}, {}, WINDOWS, 5},
        {"a FEX_ variable, whatever its value", {{"PATH", "/bin"}, {"FEX_ROOTFS", ""}}, {}, VELLUMOS_NATIVE, 1},
        {"the name FEX_ alone is four bytes", {{"FEX_", "x"}}, {}, VELLUMOS_NATIVE, 1},
        {"the binfmt file alone", {}, {{binfmt, "enabled"}}, VELLUMOS_NATIVE, 1},
        {"FEX_ further in, small letters, too short",
         {{"MY_FEX_ROOT", "1"}, {"fex_rootfs", "1"}, {"FEX", "1"}, {"FEXROOT", "1"}},
         {},
         WINDOWS,
         5},
        {"FEX-EMU under a compatibility layer",
         {{"FEX_APP_CONFIG", "1"}, {"PROTON_VERSION", "9.0"}},
         {},
         VELLUMOS_PROTON,
         1},
        {"FEX-EMU wins over a Steam Deck",
         {{"SteamDeck", "1"}, {"FEX_ROOTFS", "/r"}},
         {{os_release, "ID=steamos"}},
         VELLUMOS_NATIVE,
         1},
        {"an empty WINEPREFIX counts", {{"WINEPREFIX", ""}}, {}, PROTON_WINE, 5},
        {"STEAM_COMPAT_DATA_PATH", {{"STEAM_COMPAT_DATA_PATH", "/c"}}, {}, PROTON_WINE, 5},
        {"a compatibility value that is not UTF-8 does not count", {{"WINEPREFIX", NOT_UTF8}}, {}, WINDOWS, 5},
        {"SteamDeck=1 under Proton", {{"SteamDeck", "1"}, {"STEAM_COMPAT_DATA_PATH", "/c"}}, {}, DECK_PROTON, 0},
        {"SteamDeck=1 natively", {{"SteamDeck", "1"}}, {}, DECK_NATIVE, 0},
        {"SteamDeck other than 1", {{"SteamDeck", "true"}}, {}, WINDOWS, 5},
        {"SteamDeck 1 with white space", {{"SteamDeck", " 1"}}, {}, WINDOWS, 5},
        {"os-release names SteamOS in mixed capitals",
         {},
         {{os_release, "NAME=\"StEaMoS Holo\"\nVERSION_ID=3.5\n"}},
         DECK_NATIVE,
         0},
        {"os-release of another system", {}, {{os_release, "ID=debian\nNAME=\"Debian GNU/Linux\"\n"}}, WINDOWS, 5},
        {"os-release that is not UTF-8", {}, {{os_release, std::string("ID=steamos\n") + NOT_UTF8}}, WINDOWS, 5},
        {"os-release of SteamOS under Wine", {{"WINEPREFIX", "/w"}}, {{os_release, "ID=SteamOS"}}, DECK_PROTON, 0},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.what);
        const test::FakeProcessEnvironment environment(c.variables);
        test::FakeHostFileSystem files;
        for (const auto& [path, contents] : c.files) {
            files.add_file(path, contents);
        }
        const std::string label = detect_platform_label(environment, files);
        EXPECT_EQ(label, c.label);
        // The detected label goes in, not the expected one, so a wrong label can show up as two
        // failures of the same row.
        EXPECT_EQ(default_glyph_profile(label), c.profile);
    }
}

TEST(PlatformDetection, AnUnreadableOsReleaseCountsAsNoSteamDeck) {
    const test::FakeProcessEnvironment environment;
    test::FakeHostFileSystem files;
    // No variable is set, so os-release is the sole possible Steam Deck sign on this host; failing
    // to read it must fall through to the Windows label.
    files.add_unreadable(OS_RELEASE_PATH);
    EXPECT_EQ(detect_platform_label(environment, files), WINDOWS);
}

}  // namespace
}  // namespace quillmoth::steam
