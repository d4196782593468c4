// SavedProcessVariable: a variable of the real process environment put back as it was when the test ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quillmoth::test {

// Starting Steam writes the application id into the real process environment for the client library
// (and for any child the test starts later); tests that start it keep the variables they may change.
class SavedProcessVariable {
public:
    explicit SavedProcessVariable(const char* name) : name(name) {
        if (const char* value = std::getenv(name)) {
            saved = value;
        }
    }
    ~SavedProcessVariable() {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    SavedProcessVariable(const SavedProcessVariable&) = delete;
    SavedProcessVariable& operator=(const SavedProcessVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

}  // namespace quillmoth::test
