// When a status text reaches the header and how long it stays.
#include "state/header_status.hpp"

namespace quillmoth::state {

// The ERR marks count anywhere, because a notice may lead the text, as in "notice | SAVE ERR:
// ..."; the fallback counts only at the start.
bool is_error_status(std::string_view text) {
    return text.find("ERR:") != std::string_view::npos || text.find("ERR (") != std::string_view::npos ||
           text.rfind("RESTORE FALLBACK", 0) == 0;
}

bool HeaderStatus::observe(std::string_view status_line, std::string_view sample_status, Clock::time_point now) {
    const bool line_changed = status_line != line_;
    const bool sample_changed = sample_status != sample_;
    const bool first = !seen_;
    seen_ = true;
    // Called every turn: the texts are copied only when they change.
    if (line_changed) {
        line_ = status_line;
    }
    if (sample_changed) {
        sample_ = sample_status;
    }
    std::string_view fresh;
    // Both texts are already stored, so a sample status present at the first call is not shown
    // later unless it changes.
    if (first) {
        if (status_line != "READY") {
            fresh = status_line;
        }
    } else if (line_changed) {
        // When both texts change in one call the status line wins, and the sample text is not
        // shown afterwards.
        fresh = status_line;
    } else if (sample_changed) {
        fresh = sample_status;
    }
    // A text that changed to empty leaves the earlier one showing with its old start time.
    if (fresh.empty()) {
        return false;
    }
    shown_ = fresh;
    showing_ = true;
    error_ = is_error_status(fresh);
    since_ = now;
    dirty_ = false;
    return true;
}

void HeaderStatus::key_pressed() {
    if (showing_ && error_) {
        showing_ = false;
        // is_error() reads this flag alone, so it must fall together with showing_.
        error_ = false;
        dirty_ = true;
    }
}

std::optional<std::string_view> HeaderStatus::text(Clock::time_point now) const {
    if (!showing_ || (!error_ && now - since_ >= SHOW_FOR)) {
        return std::nullopt;
    }
    // The view points into shown_, so it holds only until observe() shows another text.
    return std::string_view(shown_);
}

std::optional<HeaderStatus::Clock::time_point> HeaderStatus::next_deadline() const {
    if (!showing_ || error_) {
        return std::nullopt;
    }
    return since_ + SHOW_FOR;
}

bool HeaderStatus::take_expiry(Clock::time_point now) {
    // Uses the same limit as text() and next_deadline(): shown at 10 s, gone at exactly 14 s.
    if (showing_ && !error_ && now - since_ >= SHOW_FOR) {
        showing_ = false;
        dirty_ = true;
    }
    const bool expired = dirty_;
    dirty_ = false;
    return expired;
}

}  // namespace quillmoth::state
