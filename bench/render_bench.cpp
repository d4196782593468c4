// The whole-song render against the export, per rendered second, and the cost of the stems' own send
// effects: interleaved rounds of the three on the demonstration song, medians reported.
#include "persistence/offline_export.hpp"
#include "persistence/project_library_store.hpp"
#include "persistence/whole_song_render.hpp"
#include "state/tracker_model.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillmoth;

// Odd, so the median is a measured value: index 3 of 7, with three on either side.
constexpr int ROUNDS = 7;

// Makes a new temporary directory the working directory of the whole process, so relative paths
// such as "projects" and "render_out" land there. If mkdtemp fails, path_ stays empty and the
// destructor leaves everything alone.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmoth-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern then holds the real directory name.
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchFolder() {
        // The error_code overloads report failure without throwing, which a destructor must not
        // do.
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall seconds per rendered second of: the export (8 rows) and the render (8 rows: the demonstration
// song twice, to its end, no tail), and the render with the sends in the stems.
void render_against_export(benchmark::State& state) {
    // Declared before the model, so the directory is in place when the model loads and is removed
    // only after the model is gone.
    ScratchFolder folder;
    const auto model = std::make_unique<state::TrackerModel>(state::TrackerModel::load_or_default(
        state::ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>()}));
    // Copies rows 0-3 to 4-7, giving the render the same 8 rows that the export is asked for.
    for (std::size_t row = 0; row < 4; ++row) {
        model->song_chains[row + 4] = model->song_chains[row];
    }
    persistence::RenderOptions plain;
    plain.tail_seconds = 0.0;
    persistence::RenderOptions sends = plain;
    sends.sends_in_stems = true;
    std::vector<double> exported, rendered, with_sends;
    // Stores wall time divided by audio length: 0.5 s spent on 10 s of audio gives 0.05, and lower
    // is faster.
    const auto timed = [](const std::function<double()>& run, std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        const double audio_seconds = run();
        into.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / audio_seconds);
    };
    for (auto _ : state) {
        // Running all three in each round spreads slow drift in machine speed over them evenly.
        for (int round = 0; round < ROUNDS; ++round) {
            timed(
                [&] {
                    const auto result = persistence::export_offline_bundle(*model, "projects", 8);
                    return result.ok() ? static_cast<double>(result.report->seconds) : 1e9;
                },
                exported);
            for (auto* pair : {&plain, &sends}) {
                timed(
                    [&] {
                        // Building the source from the model happens inside the timed call, so it
                        // counts towards the render.
                        const auto result =
                            persistence::render_whole_song(persistence::render_source_of(*model), "render_out", *pair);
                        return result.ok() ? static_cast<double>(result.report->frames) / 48000.0 : 1e9;
                    },
                    pair == &plain ? rendered : with_sends);
            }
        }
    }
    state.counters["export_s_per_s"] = median(exported);
    state.counters["render_s_per_s"] = median(rendered);
    state.counters["sends_s_per_s"] = median(with_sends);
    // Above 1 means the render costs more per audio second than the export.
    state.counters["render_over_export"] = median(rendered) / median(exported);
    state.counters["sends_over_plain"] = median(with_sends) / median(rendered);
}
// One iteration holds all 21 runs, so the benchmark's own time is their sum; the counters carry
// the comparison.
BENCHMARK(render_against_export)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
