// Creation of the editor object with its in-memory defaults.
#include "state/tracker_model.hpp"

namespace quillmoth::state {

TrackerModel::TrackerModel() {
    pending_commands.reserve(PENDING_COMMANDS_RESERVE);
}

TrackerModel TrackerModel::make_default() {
    TrackerModel model;
    return model;
}

}  // namespace quillmoth::state
