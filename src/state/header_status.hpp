// HeaderStatus: the newest project or sample status, shown in the header for a while on every screen.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillmoth::state {

// The frame loop reports the two status texts after every key and every turn; a text that changed is
// shown for SHOW_FOR. An error stays until the next key press. Time comes from the caller, so the
// object is pure and the loop decides when to wake for the expiry.
class HeaderStatus {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration SHOW_FOR = std::chrono::seconds(4);

    // Compares with the texts seen last; the first call only learns them (and shows a start-up
    // result that is not the plain "READY").
    // True when a new text is shown from now.
    bool observe(std::string_view status_line, std::string_view sample_status, Clock::time_point now);
    // A key was pressed: an error shown until now goes.
    void key_pressed();
    // The text to show now, if any.
    std::optional<std::string_view> text(Clock::time_point now) const;
    bool is_error() const { return error_; }
    // When the text shown now goes by itself: the next moment the header must be drawn again without
    // any input. Absent when nothing is shown or an error waits for a key.
    std::optional<Clock::time_point> next_deadline() const;
    // True once after the shown text has timed out (or a key took an error away), so the caller redraws.
    bool take_expiry(Clock::time_point now);

private:
    bool seen_ = false;
    std::string line_;
    std::string sample_;
    std::string shown_;
    bool showing_ = false;
    bool error_ = false;
    bool dirty_ = false;
    Clock::time_point since_{};
};

// Error texts lead with an upper-case prefix ending in "ERR:" ("SAVE ERR: ", "MIC REC ERR: ") or
// report a fallback.
bool is_error_status(std::string_view text);

}  // namespace quillmoth::state
