// FakeProcessEnvironment: a process environment made of the variables a test lists, in its order.
#pragma once

#include "steam/process_environment.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quillmoth::test {

class FakeProcessEnvironment final : public steam::ProcessEnvironment {
public:
    using Variables = std::vector<std::pair<std::string, std::string>>;  // name, value bytes (any bytes)

    FakeProcessEnvironment() = default;
    explicit FakeProcessEnvironment(Variables variables) : variables(std::move(variables)) {}

    std::vector<std::string> variable_names() const override {
        std::vector<std::string> names;
        for (const auto& [name, value] : variables) {
            names.push_back(name);
        }
        return names;
    }
    std::optional<std::string> raw_value(std::string_view name) const override {
        for (const auto& [key, value] : variables) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }

    Variables variables;
};

}  // namespace quillmoth::test
