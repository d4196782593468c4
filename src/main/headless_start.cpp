#include "main/headless_start.hpp"

#include <memory>
#include <ostream>
#include <utility>

#include "persistence/project_library.hpp"
#include "persistence/project_library_store.hpp"

namespace quillmoth::app {
namespace {

// The saved projects, for someone who named one that is not there.
std::string saved_projects_text(persistence::ProjectLibraryStore& store) {
    const auto names = store.list_projects();
    if (names.empty()) {
        return "there are no saved projects in " + std::string(persistence::PROJECTS_ROOT) + "/";
    }
    std::string text = "saved projects: ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : ", ") + names[i];
    }
    return text;
}

}  // namespace

std::optional<state::TrackerModel> start_headless_model(const std::optional<std::string>& project, std::ostream& err,
                                                        ListSavedProjects list) {
    // No device service: these commands open no audio device, MIDI port or controller.
    auto owned_store = std::make_unique<persistence::ProjectLibraryStore>();
    persistence::ProjectLibraryStore& store = *owned_store;
    // A project named here is loaded as it is on disk: without a boot state, a first-start save of the
    // demonstration would come first and replace it when it lives in the demonstration's own folder.
    const auto first_start =
        project ? state::TrackerModel::FirstStart::LeaveFilesAlone : state::TrackerModel::FirstStart::SaveDemonstration;
    auto model =
        state::TrackerModel::load_or_default(state::ModelServices{.projects = std::move(owned_store)}, first_start);
    if (!model.status_line.empty()) {
        err << model.status_line << '\n';
    }
    if (project) {
        const auto loaded = store.load_project(model, *project);
        if (!loaded.notice.empty()) {
            err << loaded.notice << '\n';
        }
        if (!loaded.ok) {
            err << "LOAD ERR: " << loaded.text << '\n' << "quillmoth: cannot load the project '" << *project << "'";
            if (list == ListSavedProjects::Yes) {
                err << "; " << saved_projects_text(store);
            }
            err << '\n';
            return std::nullopt;
        }
        err << loaded.text << '\n';
    }
    return model;
}

}  // namespace quillmoth::app
