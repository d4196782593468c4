// The model's whole-project actions: start-up, save, new, reset, browse, delete, export, mic recording.
#include "state/tracker_model.hpp"

namespace quillmoth::state {

TrackerModel TrackerModel::load_or_default() {
    TrackerModel model = make_default();
    model.populate_default_arrangement();
    model.queue_full_audio_sync();
    model.refresh_project_list();
    return model;
}

void TrackerModel::save_project() {}

void TrackerModel::create_new_project() {}

void TrackerModel::reset_default_project() {}

void TrackerModel::reset_to_blank_project() {}

void TrackerModel::refresh_project_list() {}

void TrackerModel::cycle_project_slot(int /*step*/) {}

void TrackerModel::load_selected_project() {}

void TrackerModel::prompt_delete_project() {}

void TrackerModel::confirm_delete_project() {}

void TrackerModel::run_offline_export() {}

void TrackerModel::toggle_mic_recording() {}

}  // namespace quillmoth::state
