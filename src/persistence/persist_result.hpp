// Outcomes of persistence operations: a one-line text that is either a success or an error message.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillmoth::persistence {

// The caller puts `text` in a status line either way; `ok` tells which kind of text it is.
struct PersistResult {
    bool ok = false;
    std::string text;
    // What happened on the way that the user must hear of whatever the outcome, even where another text
    // replaces `text` (a damaged file kept under another name); "" mostly.
    std::string notice{};

    static PersistResult success(std::string text) { return {true, std::move(text)}; }
    static PersistResult failure(std::string text) { return {false, std::move(text)}; }
};

// A value read from a file, or the reason it could not be read (then `value` is empty).
template <typename T>
struct Decoded {
    std::optional<T> value;
    std::string error;

    static Decoded of(T value) { return {std::move(value), {}}; }
    static Decoded fail(std::string error) { return {std::nullopt, std::move(error)}; }
};

}  // namespace quillmoth::persistence
