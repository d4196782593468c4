// The start rules, tried in order; the first that holds decides.
#include "steam/steam_start_decision.hpp"

#include <charconv>
#include <string>

namespace quillmoth::steam {
namespace {

// The client writes its pid here while it runs; a stale file outlives a crash, so the process must exist.
constexpr const char* STEAM_PID_FILES[] = {".steam/steam.pid", ".local/share/Steam/steam.pid"};

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

bool pid_file_names_running_process(const HostFileSystem& files, const std::filesystem::path& pid_file) {
    const std::optional<std::string> text = files.read_file(pid_file);
    if (!text) {
        return false;
    }
    const std::optional<std::uint32_t> pid = parse_decimal_u32(trim_white_space(*text));
    return pid && files.exists("/proc/" + std::to_string(*pid));
}

bool steam_client_running(const ProcessEnvironment& environment, const HostFileSystem& files) {
    const std::optional<std::string> home = unicode_value(environment, "HOME");
    if (!home) {
        return false;
    }
    for (const char* pid_file : STEAM_PID_FILES) {
        if (pid_file_names_running_process(files, std::filesystem::path(*home) / pid_file)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // from_chars takes no '+' and, for an unsigned type, no '-': only digits are left to accept.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool should_start_steam(const ProcessEnvironment& environment, const HostFileSystem& files) {
    return unicode_value(environment, "QUILLMOTH_FORCE_STEAM_INIT") == "1" || is_set(environment, "SteamAppId") ||
           is_set(environment, "SteamGameId") || steam_client_running(environment, files);
}

std::uint32_t steam_app_id(const ProcessEnvironment& environment, std::uint32_t configured_app_id) {
    const std::optional<std::string> text = unicode_value(environment, "SteamAppId");
    const std::optional<std::uint32_t> id = text ? parse_decimal_u32(*text) : std::nullopt;
    return id.value_or(configured_app_id);
}

}  // namespace quillmoth::steam
