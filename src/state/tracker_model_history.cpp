// Undo and redo on the model: steps recorded after each edit, taken back and brought back on request.
#include "state/tracker_model.hpp"

namespace quillmoth::state {

void TrackerModel::record_edit_step() { (void)history_.record(*this); }

void TrackerModel::reset_history() { history_.reset(*this); }

namespace {

bool overlay_open(const TrackerModel& m) { return m.delete_dialog_open || m.browser_open; }

std::string steps_text(std::size_t count) { return std::to_string(count) + (count == 1 ? " STEP" : " STEPS"); }

}  // namespace

bool TrackerModel::undo() {
    // A dialog asks its question first; undoing under it would change the screen it belongs to.
    if (overlay_open(*this)) {
        return false;
    }
    hex_entry_pending = false;
    if (!history_.undo(*this)) {
        sample_status = "NOTHING TO UNDO";
        return false;
    }
    sample_status =
        "UNDO (" + steps_text(history_.undo_depth()) + " LEFT, " + steps_text(history_.redo_depth()) + " TO REDO)";
    return true;
}

bool TrackerModel::redo() {
    if (overlay_open(*this)) {
        return false;
    }
    hex_entry_pending = false;
    if (!history_.redo(*this)) {
        sample_status = "NOTHING TO REDO";
        return false;
    }
    sample_status = "REDO (" + steps_text(history_.redo_depth()) + " LEFT TO REDO)";
    return true;
}

}  // namespace quillmoth::state
