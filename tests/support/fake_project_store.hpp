// FakeProjectStore: a project store in memory whose results a test sets and whose calls it reads.
#pragma once

#include "state/project_store.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::test {

// The test keeps a pointer to the fake after handing it to a model (which owns it). Nothing reaches the
// disk; every call is logged and answered with the result set for it.
class FakeProjectStore final : public state::ProjectStore {
public:
    bool has_boot_state() override {
        calls.emplace_back("has boot state");
        return boot_state;
    }
    state::ProjectStoreResult restore_boot_state(state::TrackerModel&) override {
        calls.emplace_back("restore");
        return restore_result;
    }
    state::ProjectStoreResult save_project(const state::TrackerModel&) override {
        calls.emplace_back("save");
        return save_result;
    }
    state::ProjectStoreResult load_project(state::TrackerModel&, std::string_view folder) override {
        calls.push_back("load " + std::string(folder));
        return load_result;
    }
    std::vector<std::string> list_projects() override {
        calls.emplace_back("list");
        return saved_projects;
    }
    state::ProjectStoreResult delete_project(std::string_view folder) override {
        calls.push_back("delete " + std::string(folder));
        return delete_result;
    }
    state::ProjectStoreResult export_song(const state::TrackerModel&, std::uint32_t song_rows) override {
        calls.push_back("export " + std::to_string(song_rows));
        return export_result;
    }
    std::filesystem::path samples_folder(const state::TrackerModel&) override {
        calls.emplace_back("samples folder");
        return project_samples;
    }

    // Set by the test.
    bool boot_state = false;
    std::vector<std::string> saved_projects;
    state::ProjectStoreResult restore_result{true, "RESTORED"};
    state::ProjectStoreResult save_result{true, "SAVED"};
    state::ProjectStoreResult load_result{true, "LOADED"};
    state::ProjectStoreResult delete_result{true, "DELETED"};
    state::ProjectStoreResult export_result{true, "EXPORTED"};
    std::filesystem::path project_samples;  // the answer to samples_folder: none by default

    // Every call in order: "has boot state", "restore", "save", "load {folder}", "list",
    // "delete {folder}", "export {rows}", "samples folder".
    std::vector<std::string> calls;
    // The calls other than "list" (which most actions make in passing), in order.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& call : calls) {
            if (call != "list") {
                out.push_back(call);
            }
        }
        return out;
    }
};

}  // namespace quillmoth::test
