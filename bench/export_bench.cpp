// Real-time factor of the offline export: 8 rows of the demonstration song rendered and written to disk.
#include "persistence/export_song_midi.hpp"
#include "persistence/project_library_store.hpp"
#include "state/tracker_model.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace quillmoth;

constexpr double TARGET_REALTIME_FACTOR = 20.0;

// A scratch working directory with the factory bank and the demonstration project, as at first start.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmoth-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::current_path(previous_, ignored);
            std::filesystem::remove_all(path_, ignored);
        }
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The export action as the W key runs it (save, then engine, uploads, sync, render, 17 WAVs and the
// MIDI file); "x_realtime" is audio seconds per wall second.
void export_eight_rows(benchmark::State& state) {
    ScratchFolder folder;
    const auto model = std::make_unique<state::TrackerModel>(state::TrackerModel::load_or_default(
        state::ModelServices{.projects = std::make_unique<quillmoth::persistence::ProjectLibraryStore>()}));
    const double audio_seconds_per_export =
        static_cast<double>(persistence::export_frame_count(8, model->project_params, model->bpm)) / 48000.0;
    double audio_seconds = 0.0;
    double wall_seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool exported = model->run_offline_export(8);
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!exported) {
            state.SkipWithError(model->status_line.c_str());
            return;
        }
        audio_seconds += audio_seconds_per_export;
    }
    const double factor = audio_seconds / wall_seconds;
    state.counters["x_realtime"] = factor;
    state.counters["meets_20x"] = factor >= TARGET_REALTIME_FACTOR ? 1.0 : 0.0;
}
BENCHMARK(export_eight_rows)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
