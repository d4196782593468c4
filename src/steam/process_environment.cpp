// What "set" means for the variables the manager reads.
#include "steam/process_environment.hpp"

#include "steam/utf8_check.hpp"

namespace quillmoth::steam {

std::optional<std::string> unicode_value(const ProcessEnvironment& environment, std::string_view name) {
    std::optional<std::string> value = environment.raw_value(name);
    if (value && !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

bool is_set(const ProcessEnvironment& environment, std::string_view name) {
    return unicode_value(environment, name).has_value();
}

}  // namespace quillmoth::steam
