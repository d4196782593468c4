// ProcessEnvironment: the process environment as the Steam Input manager reads it, behind an interface so
// that tests can give it any set of variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::steam {

// Read-only; called on the event-loop thread while the manager is built.
class ProcessEnvironment {
public:
    virtual ~ProcessEnvironment() = default;
    // Every variable's name, in the order the system keeps them.
    virtual std::vector<std::string> variable_names() const = 0;
    // The value's bytes as stored; none when the variable is absent.
    virtual std::optional<std::string> raw_value(std::string_view name) const = 0;
};

// A variable counts as set when it is present with a valid UTF-8 value; an empty value counts.
std::optional<std::string> unicode_value(const ProcessEnvironment& environment, std::string_view name);
bool is_set(const ProcessEnvironment& environment, std::string_view name);

}  // namespace quillmoth::steam
