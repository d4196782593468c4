// The process environment read from the C runtime's own table.
#include "steam/system_process_environment.hpp"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define QM_ENVIRONMENT_TABLE _environ
#else
#include <unistd.h>
#define QM_ENVIRONMENT_TABLE environ
#endif

namespace quillmoth::steam {

std::vector<std::string> SystemProcessEnvironment::variable_names() const {
    std::vector<std::string> names;
    for (char** entry = QM_ENVIRONMENT_TABLE; entry != nullptr && *entry != nullptr; ++entry) {
        // A name ends at the first '='. Windows keeps hidden per-drive entries ("=C:=C:\\dir") whose name
        // starts with '=': the search starts past the first character so they keep theirs.
        const char* text = *entry;
        const char* equals = text[0] == '\0' ? nullptr : std::strchr(text + 1, '=');
        names.emplace_back(text, equals != nullptr ? static_cast<std::size_t>(equals - text) : std::strlen(text));
    }
    return names;
}

std::optional<std::string> SystemProcessEnvironment::raw_value(std::string_view name) const {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace quillmoth::steam
