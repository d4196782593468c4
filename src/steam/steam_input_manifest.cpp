// The manifest text, written out from the action table.
#include "steam/steam_input_manifest.hpp"

#include "steam/steam_input_actions.hpp"

#include <string_view>
#include <utility>

namespace quillmoth::steam {
namespace {

// The display title of the action set in Steam's controller configuration.
constexpr const char* ACTION_SET_TITLE = "Quillmoth Hexadecimal Tracker Controls";

// Nesting lives only in the levels the caller passes: blocks are not tracked, so each open_block
// needs a close_block at the same level. Words are quoted without escaping, so they must hold no
// double quote.
class KeyValuesWriter {
public:
    void open_block(int level, std::string_view key) {
        line(level).append(quoted(key)).push_back('\n');
        line(level).append("{\n");
    }
    void close_block(int level) { line(level).append("}\n"); }
    // For example, entry(4, "up", 4, "#Action_Up") writes four tabs, the quoted key, four more
    // tabs, the quoted value and a line feed.
    void entry(int level, std::string_view key, int tabs, std::string_view value) {
        line(level).append(quoted(key)).append(static_cast<std::size_t>(tabs), '\t').append(quoted(value));
        text.push_back('\n');
    }
    // Moves the text out, so this is the last call on a writer.
    std::string take() { return std::move(text); }

private:
    // Returns the text itself, not a copy, so the chained appends land in it.
    std::string& line(int level) { return text.append(static_cast<std::size_t>(level), '\t'); }
    static std::string quoted(std::string_view word) { return '"' + std::string(word) + '"'; }
    std::string text;
};

}  // namespace

std::string steam_input_manifest_text() {
    KeyValuesWriter out;
    out.open_block(0, "In Game Actions");
    out.open_block(1, "actions");
    out.open_block(2, ACTION_SET_NAME);
    // The '#' marks a reference to the token of the same name in the "english" block, which is
    // written there without it.
    out.entry(3, "title", 5, std::string("#Set_") + ACTION_SET_NAME);
    out.open_block(3, "StickPadGyro");
    out.open_block(4, NAVIGATE_STICK_ACTION);
    out.entry(5, "title", 3, "#Action_NavigateStick");
    out.entry(5, "input_mode", 1, "joystick_move");
    out.close_block(4);
    out.close_block(3);
    out.open_block(3, "Button");
    for (const DigitalActionInfo& action : DIGITAL_ACTIONS) {
        out.entry(4, action.name, action.button_tabs, std::string("#") + action.token);
    }
    out.close_block(3);
    out.close_block(2);
    out.close_block(1);
    out.open_block(1, "localization");
    out.open_block(2, "english");
    out.entry(3, std::string("Set_") + ACTION_SET_NAME, 2, ACTION_SET_TITLE);
    out.entry(3, "Action_NavigateStick", 1, "2D Cursor / Screen Navigation Stick");
    // The same table as the "Button" block, so every token referenced there gets its caption.
    for (const DigitalActionInfo& action : DIGITAL_ACTIONS) {
        out.entry(3, action.token, action.localization_tabs, action.caption);
    }
    out.close_block(2);
    out.close_block(1);
    out.close_block(0);
    return out.take();
}

}  // namespace quillmoth::steam
