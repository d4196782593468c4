// state.toml writing by hand (toml++ tables would sort the keys) and reading with toml++.
#include "persistence/boot_state_toml.hpp"

#include "persistence/utf8_text.hpp"

#include <toml++/toml.h>
#include <algorithm>
#include <limits>
#include <sstream>
#include <variant>

namespace quillmoth::persistence {
namespace {

// The 24 keys after last_project_dir, in file order, each bound to its field. Bytes and words
// differ only in the range a file may hold.
using ByteField = std::uint8_t BootStateToml::*;
using WordField = std::size_t BootStateToml::*;
// One table of keys and member pointers drives both directions, so writer and reader cannot
// disagree about a key's name or type. Rendering walks it in order to fix the layout of the file,
// while parsing looks each key up by name, so lines may come in any order there. The folder path
// stays outside the table and is handled first in both. A new field of either number type needs
// only a row here and a larger array size.
struct KeyBinding {
    std::string_view key;
    std::variant<ByteField, WordField, std::monostate> field;  // monostate: active_screen
};

// The array size must match the rows: one too many does not compile, but one too few leaves an
// entry with an empty key and a null member pointer.
const std::array<KeyBinding, 24>& key_bindings() {
    static const std::array<KeyBinding, 24> bindings = {{
        {"active_screen", std::monostate{}},
        {"active_track", &BootStateToml::active_track},
        {"active_chain", &BootStateToml::active_chain},
        {"active_phrase", &BootStateToml::active_phrase},
        {"active_instrument", &BootStateToml::active_instrument},
        {"active_table", &BootStateToml::active_table},
        {"song_cursor_row", &BootStateToml::song_cursor_row},
        {"song_cursor_track", &BootStateToml::song_cursor_track},
        {"chain_cursor_row", &BootStateToml::chain_cursor_row},
        {"chain_cursor_col", &BootStateToml::chain_cursor_col},
        {"phrase_cursor_step", &BootStateToml::phrase_cursor_step},
        {"phrase_cursor_col", &BootStateToml::phrase_cursor_col},
        {"inst_cursor_row", &BootStateToml::inst_cursor_row},
        {"mod_cursor_row", &BootStateToml::mod_cursor_row},
        {"mod_cursor_col", &BootStateToml::mod_cursor_col},
        {"table_cursor_row", &BootStateToml::table_cursor_row},
        {"table_cursor_col", &BootStateToml::table_cursor_col},
        {"mixer_cursor_track", &BootStateToml::mixer_cursor_track},
        {"mixer_cursor_row", &BootStateToml::mixer_cursor_row},
        {"track_fx_cursor_row", &BootStateToml::track_fx_cursor_row},
        {"global_fx_cursor_row", &BootStateToml::global_fx_cursor_row},
        {"project_cursor_row", &BootStateToml::project_cursor_row},
        {"theme_cursor_row", &BootStateToml::theme_cursor_row},
        {"theme_cursor_col", &BootStateToml::theme_cursor_col},
    }};
    return bindings;
}

// Always a basic (double-quoted) string: toml++ would pick literal strings where it can, and a
// Windows path would then look unlike every other string in the file.
std::string toml_string(const std::string& value) {
    std::ostringstream out;
    // The formatter does the quoting and escaping, so a backslash in a path is doubled: C:\songs
    // is written as "C:\\songs". Passing just this one flag replaces the formatter's defaults, and
    // letters outside ASCII stay readable instead of becoming escapes.
    const toml::value<std::string> node(value);
    out << toml::toml_formatter{node, toml::format_flags::allow_unicode_strings};
    return out.str();
}

// Built by appending: GCC 12 at -O3 misreads `"`" + std::string(key)` as an overlapping copy (-Wrestrict).
std::string quoted(std::string_view key) {
    std::string text = "`";
    text += key;
    text += '`';
    return text;
}

std::string describe(const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return std::string(error.description()) + " at line " + std::to_string(where.line) + ", column " +
           std::to_string(where.column);
}

}  // namespace

Decoded<std::string> render_boot_state_toml(const BootStateToml& state) {
    // Checked before any text is built, so a failure never yields a partial document.
    if (!is_valid_utf8(state.last_project_dir)) {
        return Decoded<std::string>::fail("last_project_dir is not valid UTF-8");
    }
    std::string text = "last_project_dir = " + toml_string(state.last_project_dir) + "\n";
    for (const auto& binding : key_bindings()) {
        std::string value;
        if (const auto* byte = std::get_if<ByteField>(&binding.field)) {
            // The inner star yields the member pointer and .* applies it to `state`. The byte is
            // promoted to int, so 7 is written as the digit 7 and not as a control character.
            value = std::to_string(state.**byte);
        } else if (const auto* word = std::get_if<WordField>(&binding.field)) {
            value = std::to_string(state.**word);
        } else {
            // The reader accepts only names found in SCREEN_NAMES, so the name written here has to
            // be one of them.
            value = toml_string(std::string(state::screen_name(state.active_screen)));
        }
        text += std::string(binding.key) + " = " + value + "\n";
    }
    return Decoded<std::string>::of(std::move(text));
}

Decoded<BootStateToml> parse_boot_state_toml(std::string_view text) {
    toml::table table;
    try {
        // Syntax errors arrive as exceptions and leave here as an ordinary failure with line and
        // column. A key given twice is such an error too.
        table = toml::parse(text);
    } catch (const toml::parse_error& error) {
        return Decoded<BootStateToml>::fail(describe(error));
    }

    BootStateToml state;
    const auto missing = [](std::string_view key) {
        return Decoded<BootStateToml>::fail("missing key " + quoted(key));
    };
    // An empty document is valid TOML and parses to an empty table, so it fails here as a missing
    // key.
    const auto* dir = table.get("last_project_dir");
    if (dir == nullptr) {
        return missing("last_project_dir");
    }
    if (!dir->is_string()) {
        return Decoded<BootStateToml>::fail("invalid type for key `last_project_dir`: expected a string");
    }
    state.last_project_dir = dir->as_string()->get();

    // Problems are reported in table order, not file order: with two bad keys, the text names the
    // one listed first in the table.
    for (const auto& binding : key_bindings()) {
        const auto* node = table.get(binding.key);
        if (node == nullptr) {
            return missing(binding.key);
        }
        // The only row whose value is a string has to leave the loop body before the integer check
        // below.
        if (std::holds_alternative<std::monostate>(binding.field)) {
            if (!node->is_string()) {
                return Decoded<BootStateToml>::fail("invalid type for key `active_screen`: expected a string");
            }
            const std::string& name = node->as_string()->get();
            const auto found = std::find(state::SCREEN_NAMES.begin(), state::SCREEN_NAMES.end(), name);
            if (found == state::SCREEN_NAMES.end()) {
                return Decoded<BootStateToml>::fail("unknown screen \"" + name + "\" for key `active_screen`");
            }
            // The position in SCREEN_NAMES becomes the enum value, so that array must keep the
            // order of the ScreenId enumerators: a name at index 2 gives the screen with value 2.
            state.active_screen = static_cast<state::ScreenId>(found - state::SCREEN_NAMES.begin());
            continue;
        }
        // No conversion is attempted: 3.0 and "3" are both refused.
        if (!node->is_integer()) {
            return Decoded<BootStateToml>::fail("invalid type for key " + quoted(binding.key) +
                                                ": expected an integer");
        }
        const std::int64_t value = node->as_integer()->get();
        if (const auto* byte = std::get_if<ByteField>(&binding.field)) {
            // Tested on the signed 64-bit value before narrowing, since the cast would turn 256
            // into 0 and -1 into 255.
            if (value < 0 || value > 255) {
                return Decoded<BootStateToml>::fail("value " + std::to_string(value) + " for key " +
                                                    quoted(binding.key) + " is outside 0..255");
            }
            state.** byte = static_cast<std::uint8_t>(value);
        } else {
            // Only the sign is checked, because a negative number would become a huge index. A
            // large one such as 5000 passes and is limited once it reaches the model.
            if (value < 0) {
                return Decoded<BootStateToml>::fail("value " + std::to_string(value) + " for key " +
                                                    quoted(binding.key) + " is negative");
            }
            // std::get cannot throw here: the screen row has already continued and byte rows took
            // the branch above.
            state.*std::get<WordField>(binding.field) = static_cast<std::size_t>(value);
        }
    }
    return Decoded<BootStateToml>::of(std::move(state));
}

}  // namespace quillmoth::persistence
