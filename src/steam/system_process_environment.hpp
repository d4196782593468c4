// SystemProcessEnvironment: the real process environment.
#pragma once

#include "steam/process_environment.hpp"

namespace quillmoth::steam {

// Answers from the C runtime's live environment on each call, holding no state, and hands back
// copied strings.
class SystemProcessEnvironment final : public ProcessEnvironment {
public:
    std::vector<std::string> variable_names() const override;
    std::optional<std::string> raw_value(std::string_view name) const override;
};

}  // namespace quillmoth::steam
