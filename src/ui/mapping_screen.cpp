// The mapping screen: what each control does on the current glyph profile's controller, and the keyboard.
#include "state/screen_table.hpp"
#include "ui/controller_profiles.hpp"
#include "ui/param_list_screen.hpp"
#include "ui/setup_screens.hpp"
#include "ui/small_text.hpp"

#include <array>
#include <cassert>

namespace quillmoth::ui {

namespace {

using Control = std::string_view ControllerProfile::*;

// One row's text: a printf form that takes the profile's controls below as "%.*s", in order. A row that
// names no control is its form as it stands.
struct MappingRowText {
    // The number of "%.*s" in the form must equal the number of controls set below. Too few
    // controls would make the formatting read arguments that were never passed.
    const char* form;
    // A row with one control must put it here: row_text stops at a null first and does not look at
    // second.
    Control first = nullptr;
    Control second = nullptr;
};

// The entries follow the order of the screen table's rows, which also sets the array's size. An
// extra entry does not compile, but a missing one does and leaves a row with a null form.
constexpr std::array<MappingRowText, state::MAPPING_SCREEN.rows.count> MAPPING_ROW_TEXTS = {{
    {"%.*s [PLATFORM: %.*s]", &ControllerProfile::name, &ControllerProfile::platform},
    {"%.*s -> Move grid cursor / select track", &ControllerProfile::navigation},
    {"Hold %.*s + D-Pad -> +/-01 (L/R), +/-10 (U/D)", &ControllerProfile::edit},
    {"Hold %.*s -> Shows 2D Minimap + D-Pad hops", &ControllerProfile::map},
    {"%.*s -> Toggle Play / Stop master sequencer", &ControllerProfile::play},
    {"%.*s -> Trigger note audition on active instrument", &ControllerProfile::audition},
    {"%.*s or Backspace / Delete -> Clear value", &ControllerProfile::clear},
    {"%.*s -> Slice sample at active step offset", &ControllerProfile::slice},
    {"Computer Keyboard: 0-9, A-F -> Direct hexadecimal nibble input"},
    {"Press %.*s on chain/phrase/inst slot to navigate down", &ControllerProfile::edit},
    {"[N]: New Song | [S]: Save | [DEL]: Delete | [W]: Export WAV"},
    {"Shift + Right from Project Screen -> 24-bit RGB Palette Editor"},
}};

// A "%.*s" takes its precision as an int, while size() gives a std::size_t.
int size_of(std::string_view text) { return static_cast<int>(text.size()); }

// Passes just as many arguments as the row names controls, reading each through its member
// pointer. The same row thus gives different text for each profile.
LineText row_text(const MappingRowText& row, const ControllerProfile& profile) {
    if (row.first == nullptr) {
        return LineText(row.form);
    }
    const std::string_view first = profile.*row.first;
    if (row.second == nullptr) {
        return line_text(row.form, size_of(first), first.data());
    }
    const std::string_view second = profile.*row.second;
    return line_text(row.form, size_of(first), first.data(), size_of(second), second.data());
}

}  // namespace

void draw_mapping_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::MAPPING_SCREEN;
    const std::uint8_t index = model.steam_input.glyph_profile();
    // The profile number must name an entry of CONTROLLER_PROFILES, as the lookup below uses it
    // directly as the index.
    assert(index < CONTROLLER_PROFILES.size());
    const ControllerProfile& profile = CONTROLLER_PROFILES[index];

    // These own the texts and the array below only views them, so both stay here until the list
    // has been drawn. Each text is stored before its view is taken.
    std::array<LineText, MAPPING_ROW_TEXTS.size()> values;
    std::array<std::string_view, MAPPING_ROW_TEXTS.size()> views{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = row_text(MAPPING_ROW_TEXTS[i], profile);
        views[i] = values[i];
    }
    // The title's form must take a single "%.*s", filled with the profile's name.
    const LineText title = line_text(table.title, size_of(profile.name), profile.name.data());
    const LineText hardware =
        line_text("HARDWARE PROFILE: %.*s  |  VULKAN FORCED", size_of(profile.platform), profile.platform.data());
    draw_param_list_screen(painter, body, title, table, views, model, 1.0f,
                           ParamListFooter{hardware, "LEFT/RIGHT OR [G]: CYCLE PROFILES  |  SHIFT+RIGHT: PROJECT"},
                           clock);
}

}  // namespace quillmoth::ui
