// Saving and loading project folders: texts, files on disk, sample rules, load rules and failures.
#include "persistence/project_bundle.hpp"

#include "audio/audio_outbox.hpp"
#include "persistence/project_binary_bundle.hpp"
#include "persistence/project_library.hpp"
#include "persistence/whole_file.hpp"
#include "sampler/preallocated_sample_pool.hpp"
#include "sampler/wav_io.hpp"
#include "state/engine_rings.hpp"
#include "support/child_process.hpp"
#include "support/model_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_builder.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <variant>

namespace quillmoth::persistence {
namespace {

namespace fs = std::filesystem;
using state::TrackerModel;

// Every test works in its own empty working directory, as the program does.
class ProjectBundleTest : public ::testing::Test {
protected:
    test::TempDir dir{true};
    std::unique_ptr<TrackerModel> model = std::make_unique<TrackerModel>();

    // What failed to load, shared by the saves and loads of one test as one store shares it.
    DamagedFiles damaged;
    PersistResult save(const TrackerModel& m) { return save_project_bundle(m, "projects", "state.toml", damaged); }
    PersistResult load(TrackerModel& m, std::string_view folder) {
        return load_project_by_name(m, "projects", "state.toml", folder, damaged);
    }
    // The bundle file of `folder`, decoded, changed by `edit` and written back.
    void rewrite_bundle(const std::string& folder, const std::function<void(ProjectBinaryBundle&)>& edit) {
        const auto path = fs::path("projects") / folder / "song.qmb";
        auto bundle = *decode_project_bundle(*read_whole_file(path, SONG_FILE_MAX_BYTES).value).value;
        edit(bundle);
        ASSERT_EQ(write_whole_file_atomically(path, *encode_project_bundle(bundle).value), std::nullopt);
    }
};

TEST_F(ProjectBundleTest, SavingAnEmptyProjectWritesTheBundleItsFoldersAndTheStateFile) {
    model->project_name = "My Song.2";
    const auto saved = save(*model);
    ASSERT_TRUE(saved.ok) << saved.text;
    // 56536 bytes for an empty song plus the 9 bytes of the name.
    EXPECT_EQ(saved.text, "SAVED BUNDLE: projects/My_Song_2/ (song.qmb 56545B + project.json + samples/ + state.toml)");
    EXPECT_EQ(fs::file_size("projects/My_Song_2/song.qmb"), 56545u);
    EXPECT_TRUE(fs::is_directory("projects/My_Song_2/samples"));
    EXPECT_TRUE(fs::is_empty("projects/My_Song_2/samples"));
    EXPECT_EQ(test::read_file_text("projects/My_Song_2/project.json"),
              "{\n  \"title\": \"My Song.2\",\n  \"bpm\": 128.0,\n  \"groove_even\": 6,\n  \"groove_odd\": 6,\n"
              "  \"format_version\": 1,\n  \"active_tracks\": 0,\n  \"sample_files\": []\n}");
    EXPECT_TRUE(test::read_file_text("state.toml")
                    .starts_with("last_project_dir = \"projects/My_Song_2\"\n"
                                 "active_screen = \"Song\"\n"));
    // Nothing but the bundle, its folder and the state file.
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
        written.push_back(entry.path().string());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"./projects", "./projects/My_Song_2",
                                                 "./projects/My_Song_2/project.json", "./projects/My_Song_2/samples",
                                                 "./projects/My_Song_2/song.qmb", "./state.toml"}));
}

TEST_F(ProjectBundleTest, EmptyAndNonAsciiNamesStillGetAFolder) {
    model->project_name = "";
    ASSERT_TRUE(save(*model).ok);
    EXPECT_TRUE(fs::exists("projects/QUILLMOTH_PROJECT/song.qmb"));
    EXPECT_NE(test::read_file_text("projects/QUILLMOTH_PROJECT/project.json").find("\"title\": \"\","),
              std::string::npos);
    auto reloaded = std::make_unique<TrackerModel>();
    ASSERT_TRUE(load(*reloaded, "QUILLMOTH_PROJECT").ok);
    EXPECT_EQ(reloaded->project_name, "");

    model->project_name = "\xC3\xA9\xC3\xA0\xC3\xBC";
    EXPECT_EQ(save(*model).text,
              "SAVED BUNDLE: projects/___/ (song.qmb 56542B + project.json + samples/ + state.toml)");
}

TEST_F(ProjectBundleTest, EverySavedFieldSurvivesSaveAndLoad) {
    test::fill_every_saved_field(*model, 99);
    const auto saved = save(*model);
    ASSERT_TRUE(saved.ok) << saved.text;
    const std::string folder = project_folder_name(model->project_name);
    EXPECT_EQ(folder, "Seed_99__");

    auto loaded = std::make_unique<TrackerModel>();
    const auto result = load(*loaded, folder);
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, "LOADED PROJECT [" + model->project_name + "] FROM projects/Seed_99__/song.qmb");
    test::expect_same_song(*model, *loaded);

    // Samples come back under their file names, from the project's own folder.
    EXPECT_EQ(loaded->sample_slots[0].name, "lead.wav");
    EXPECT_EQ(loaded->sample_slots[0].source_path, fs::path("projects/Seed_99__/samples/lead.wav"));
    EXPECT_EQ(loaded->sample_slots[0].samples, model->sample_slots[0].samples);
    EXPECT_EQ(loaded->sample_slots[5].name, "pad.wav");
    EXPECT_EQ(loaded->sample_slots[5].samples, model->sample_slots[5].samples);
    EXPECT_EQ(loaded->sample_slots[15].name, "last one.wav");
    EXPECT_EQ(loaded->sample_slots[3].name, "EMPTY");
    EXPECT_EQ(loaded->pending_uploads, (std::vector<std::uint8_t>{0, 5, 15}));
    EXPECT_EQ(loaded->sample_slots[5].peaks, sampler::compute_waveform_peaks(model->sample_slots[5].samples));

    // The engine is resynchronised from scratch, and the load saved again.
    ASSERT_FALSE(loaded->pending_commands.empty());
    EXPECT_TRUE(std::holds_alternative<state::ClearSongMirror>(loaded->pending_commands.front()));
    auto expected_sync = std::make_unique<TrackerModel>();
    test::fill_every_saved_field(*expected_sync, 99);
    expected_sync->pending_commands.clear();
    expected_sync->queue_full_audio_sync();
    EXPECT_EQ(loaded->pending_commands.size(), expected_sync->pending_commands.size());

    // project.json as Python reads it.
    int code = 0;
    const auto json = test::run_shell(
        "/usr/bin/python3 -c \"import json; d=json.load(open('projects/Seed_99__/"
        "project.json')); print(d['title'] == 'Seed 99 \\u266a', d['sample_files'], "
        "d['format_version'])\"",
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(json, "True ['lead.wav', 'pad.wav', 'last one.wav'] 1\n");
}

TEST_F(ProjectBundleTest, SampleFilesAreWrittenOnceAndNamedByTheRules) {
    const auto audio = [](float value, std::size_t n) { return std::vector<float>(n, value); };
    model->sample_slots[0] = sampler::SampleSlotData::from_samples("kick", {}, audio(0.5f, 100));
    model->sample_slots[1] = sampler::SampleSlotData::from_samples("KICK.WAV", {}, audio(0.25f, 10));
    model->sample_slots[2] = sampler::SampleSlotData::from_samples("kick", {}, audio(-0.5f, 30));  // shares kick.wav
    model->sample_slots[3] = sampler::SampleSlotData::from_samples("", {}, audio(0.1f, 10));       // no name: skipped
    model->sample_slots[4] = sampler::SampleSlotData::from_samples("silent", {}, {});              // no audio: skipped
    model->sample_slots[6] = sampler::SampleSlotData::from_samples("../escape", {}, audio(0.1f, 10));
    model->sample_slots[7] = sampler::SampleSlotData::from_samples("a\\b", {}, audio(0.1f, 10));
    // A slot whose source file still exists is copied byte for byte, whatever its format.
    const std::string source = test::build_int_wav({test::WAVE_FORMAT_PCM, false, 2, 44100, 16}, {1, 2, 3, 4});
    test::write_file_text("user_take.wav", source);
    model->sample_slots[8] = sampler::SampleSlotData::from_samples("user_take.wav", "user_take.wav", audio(0.3f, 2));
    model->project_name = "S";
    ASSERT_TRUE(save(*model).ok);

    const fs::path samples = "projects/S/samples";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(samples)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"KICK.WAV.wav", "kick.wav", "user_take.wav"}));
    EXPECT_FALSE(fs::exists("projects/escape.wav"));
    EXPECT_FALSE(fs::exists("projects/S/escape.wav"));
    EXPECT_EQ(test::read_file_text(samples / "user_take.wav"), source);
    EXPECT_EQ(test::run_shell("soxi -s projects/S/samples/kick.wav"), "100\n");
    EXPECT_EQ(sampler::load_wav_resampled_48k(samples / "kick.wav").samples, audio(16383.0f / 32767.0f, 100));

    const auto bundle =
        *decode_project_bundle(*read_whole_file("projects/S/song.qmb", SONG_FILE_MAX_BYTES).value).value;
    EXPECT_EQ(bundle.sample_filenames, (std::vector<std::string>{"kick.wav", "KICK.WAV.wav", "kick.wav", "", "", "", "",
                                                                 "", "user_take.wav", "", "", "", "", "", "", ""}));

    // Saving again does not rewrite an existing file, even with new audio.
    const std::string first_kick = test::read_file_text(samples / "kick.wav");
    model->sample_slots[0] = sampler::SampleSlotData::from_samples("kick", {}, audio(-1.0f, 5000));
    ASSERT_TRUE(save(*model).ok);
    EXPECT_EQ(test::read_file_text(samples / "kick.wav"), first_kick);
}

TEST_F(ProjectBundleTest, EachFailingStepReportsItsOwnText) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        const char* prefix;
    };
    const std::vector<Case> cases = {
        {"projects root is a file", [] { test::write_file_text("projects", "x"); }, "MKDIR ERR: "},
        {"song.qmb is a folder", [] { fs::create_directories("projects/CHIP_SYNTH_16/song.qmb/x"); },
         "WRITE QMB ERR: "},
        {"project.json is a folder", [] { fs::create_directories("projects/CHIP_SYNTH_16/project.json/x"); },
         "WRITE JSON ERR: "},
        {"state.toml is a folder", [] { fs::create_directories("state.toml/x"); }, "WRITE STATE.TOML ERR: "},
    };
    for (const auto& c : cases) {
        fs::remove_all("projects");
        fs::remove_all("state.toml");
        c.arrange();
        const auto saved = save(*model);
        EXPECT_FALSE(saved.ok) << c.label;
        EXPECT_TRUE(saved.text.starts_with(c.prefix)) << c.label << ": " << saved.text;
        EXPECT_GT(saved.text.size(), std::string_view(c.prefix).size()) << c.label;
    }
    fs::remove_all("projects");
    fs::remove_all("state.toml");
    model->project_name = "bad \xFF";
    const auto unencodable = save(*model);
    EXPECT_EQ(unencodable.text, "QMB SER ERR: a string is not valid UTF-8");
    EXPECT_FALSE(fs::exists("projects/bad__/song.qmb"));
}

TEST_F(ProjectBundleTest, AFullDiskNeverDestroysTheLastGoodProject) {
    test::fill_every_saved_field(*model, 5);
    ASSERT_TRUE(save(*model).ok);
    const std::string folder = "projects/" + project_folder_name(model->project_name);
    const std::string good_song = test::read_file_text(folder + "/song.qmb");
    const std::string good_json = test::read_file_text(folder + "/project.json");
    const std::string good_state = test::read_file_text("state.toml");

    model->phrases[0][0].note = std::uint8_t{0x01};
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = previous;
    tiny.rlim_cur = 4096;  // smaller than song.qmb: as if the disk filled up during the write
    setrlimit(RLIMIT_FSIZE, &tiny);
    const auto saved = save(*model);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(saved.text, "WRITE QMB ERR: File too large");
    EXPECT_EQ(test::read_file_text(folder + "/song.qmb"), good_song);
    EXPECT_EQ(test::read_file_text(folder + "/project.json"), good_json);
    EXPECT_EQ(test::read_file_text("state.toml"), good_state);
    EXPECT_FALSE(fs::exists(folder + "/song.qmb.tmp"));
    auto reloaded = std::make_unique<TrackerModel>();
    ASSERT_TRUE(load(*reloaded, project_folder_name(model->project_name)).ok);
    EXPECT_NE(reloaded->phrases[0][0].note, std::optional<std::uint8_t>{0x01});
}

TEST_F(ProjectBundleTest, LoadClampsTheTempoAndFitsOrIgnoresListsOfTheWrongLength) {
    test::fill_every_saved_field(*model, 7);
    model->project_name = "Rules";
    ASSERT_TRUE(save(*model).ok);

    struct Case {
        const char* label;
        std::function<void(ProjectBinaryBundle&)> edit;
        std::function<void(const TrackerModel& before, const TrackerModel& after)> check;
    };
    const std::vector<Case> cases = {
        {"slow tempo", [](auto& b) { b.bpm = 10.0f; }, [](auto&, auto& m) { EXPECT_EQ(m.bpm, 30.0f); }},
        {"fast tempo", [](auto& b) { b.bpm = 300.0f; }, [](auto&, auto& m) { EXPECT_EQ(m.bpm, 255.9f); }},
        {"tempo not a number", [](auto& b) { b.bpm = std::nanf(""); },
         [](auto&, auto& m) { EXPECT_EQ(m.bpm, 128.0f); }},
        {"255 chains keep the chains in memory",
         [](auto& b) {
             b.chains.resize(255);
             b.phrases[3][4].note = 0x11;
         },
         [](auto& before, auto& m) {
             EXPECT_EQ(m.chains[9][9].phrase, before.chains[9][9].phrase);
             EXPECT_EQ(m.chains[9][9].transpose, before.chains[9][9].transpose);
             EXPECT_EQ(m.phrases[3][4].note, std::uint8_t{0x11});
         }},
        {"65 instruments, 63 tables, no phrases",
         [](auto& b) {
             b.instruments.resize(65);
             b.tables.resize(63);
             b.phrases.clear();
         },
         [](auto& before, auto& m) {
             EXPECT_EQ(m.instruments[5].cutoff, before.instruments[5].cutoff);
             EXPECT_EQ(m.tables[2][2].transpose, before.tables[2][2].transpose);
             EXPECT_EQ(m.phrases[8][8].note, before.phrases[8][8].note);
         }},
        {"40 song rows",
         [](auto& b) {
             b.song_chains.resize(40);
             b.song_chains[31][2] = 0x42;
             b.song_chains[39][0] = 0x01;
         },
         [](auto&, auto& m) { EXPECT_EQ(m.song_chains[31][2], std::uint8_t{0x42}); }},
        {"5 song rows",
         [](auto& b) {
             b.song_chains.resize(5);
             b.song_chains[4][15] = 0x07;
         },
         [](auto&, auto& m) {
             EXPECT_EQ(m.song_chains[4][15], std::uint8_t{0x07});
             for (std::size_t row = 5; row < 32; ++row) {
                 for (const auto& cell : m.song_chains[row]) {
                     EXPECT_FALSE(cell.has_value());
                 }
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(save(*model).ok);
        rewrite_bundle("Rules", c.edit);
        auto before = std::make_unique<TrackerModel>();
        test::fill_every_saved_field(*before, 3);
        auto after = std::make_unique<TrackerModel>();
        test::fill_every_saved_field(*after, 3);
        const auto loaded = load(*after, "Rules");
        ASSERT_TRUE(loaded.ok) << loaded.text;
        c.check(*before, *after);
    }
}

TEST_F(ProjectBundleTest, SampleEntriesOnlyReachTheProjectsOwnSamplesFolder) {
    test::fill_every_saved_field(*model, 11);
    model->project_name = "Samples";
    ASSERT_TRUE(save(*model).ok);
    // A WAV beside the projects root, which a hostile entry tries to reach.
    ASSERT_EQ(sampler::save_wav_48k("projects/outside.wav", std::vector<float>(10, 0.5f)), std::nullopt);
    rewrite_bundle("Samples", [](ProjectBinaryBundle& b) {
        b.sample_filenames.resize(20);
        b.sample_filenames[1] = "../../outside.wav";
        b.sample_filenames[2] = "..";
        b.sample_filenames[3] = "missing.wav";
        b.sample_filenames[4] = "/etc/passwd";
        b.sample_filenames[19] = "lead.wav";  // beyond the 16 slots: ignored
        b.sample_filenames[15] = "";
    });

    auto target = std::make_unique<TrackerModel>();
    target->sample_slots[1] = sampler::SampleSlotData::from_samples("mine", {}, std::vector<float>(3, 0.25f));
    target->sample_slots[4] = sampler::SampleSlotData::from_samples("keep", {}, std::vector<float>(4, 0.25f));
    target->pending_uploads = {9, 9, 9};
    ASSERT_TRUE(load(*target, "Samples").ok);
    EXPECT_EQ(target->sample_slots[0].name, "lead.wav");
    // Refused or missing: the slot is empty, never the audio it held before the load.
    for (const std::size_t slot : {1, 2, 3, 4, 15}) {
        EXPECT_EQ(target->sample_slots[slot].name, "EMPTY") << slot;
        EXPECT_TRUE(target->sample_slots[slot].samples.empty()) << slot;
    }
    EXPECT_EQ(target->sample_slots[5].name, "pad.wav");
    // The loaded slots, and the two the load emptied, for the engine.
    EXPECT_EQ(target->pending_uploads, (std::vector<std::uint8_t>{0, 1, 4, 5}));

    // A shorter list than 16 names no sample for the later slots either.
    rewrite_bundle("Samples", [](ProjectBinaryBundle& b) { b.sample_filenames.resize(1); });
    auto shorter = std::make_unique<TrackerModel>();
    shorter->sample_slots[9] = sampler::SampleSlotData::from_samples("nine", {}, std::vector<float>(3, 0.25f));
    ASSERT_TRUE(load(*shorter, "Samples").ok);
    EXPECT_EQ(shorter->sample_slots[9].name, "EMPTY");
    EXPECT_EQ(shorter->pending_uploads, (std::vector<std::uint8_t>{0, 9}));
}

// The project loaded before (factory samples, a microphone take in slot 3, a sample in slot 9) leaves
// nothing behind in the slots the loaded project has no sample in: the model, its next save and the
// engine all hold the loaded project's slots exactly.
TEST_F(ProjectBundleTest, ALoadLeavesNoSampleOfTheProjectBeforeInTheModelTheFilesOrTheEngine) {
    const auto audio = [](std::size_t n, float value) { return std::vector<float>(n, value); };
    model->project_name = "Sparse";
    model->sample_slots[0] = sampler::SampleSlotData::from_samples("kick", {}, audio(300, 0.5f));
    ASSERT_TRUE(save(*model).ok);

    auto before = std::make_unique<TrackerModel>();
    before->project_name = "Takes";
    for (std::size_t slot = 0; slot < 3; ++slot) {
        before->sample_slots[slot] = sampler::SampleSlotData::from_samples("factory_" + std::to_string(slot) + ".wav",
                                                                           {}, audio(1000 + slot, 0.25f));
    }
    fs::create_directories("samples");
    ASSERT_EQ(sampler::save_wav_48k("samples/mic_take_02.wav", audio(2000, 0.125f)), std::nullopt);
    before->sample_slots[3] =
        sampler::SampleSlotData::from_samples("mic_take_02.wav", "samples/mic_take_02.wav", audio(2000, 0.125f));
    before->sample_slots[9] = sampler::SampleSlotData::from_samples("ninth.wav", {}, audio(700, 0.75f));

    // The engine as it plays the project before.
    auto rings = state::make_engine_rings(state::LIVE_RING_CAPACITIES);
    auto pool = std::make_unique<sampler::PreallocatedSamplePool>();
    audio::AudioOutbox outbox;
    const auto hand_over = [&](TrackerModel& m) {
        for (const std::uint8_t slot : m.pending_uploads) {
            outbox.queue_upload(slot, m.sample_slots[slot].samples);
        }
        m.pending_uploads.clear();
        (void)outbox.push_into(rings.host.sample_chunks, rings.host.commands);
        while (sampler::drain_upload_chunks(rings.engine.sample_chunks, *pool) > 0) {
        }
    };
    for (const std::uint8_t slot : {0, 1, 2, 3, 9}) {
        before->pending_uploads.push_back(slot);
    }
    hand_over(*before);
    ASSERT_EQ(pool->length(3), 2000u);

    ASSERT_TRUE(load(*before, "Sparse").ok);
    EXPECT_EQ(before->sample_slots[0].name, "kick.wav");
    for (std::size_t slot = 1; slot < sampler::NUM_SAMPLE_SLOTS; ++slot) {
        EXPECT_EQ(before->sample_slots[slot].name, "EMPTY") << slot;
        EXPECT_TRUE(before->sample_slots[slot].samples.empty()) << slot;
    }
    EXPECT_EQ(before->pending_uploads, (std::vector<std::uint8_t>{0, 1, 2, 3, 9}));
    hand_over(*before);
    EXPECT_EQ(pool->length(0), 300u);
    EXPECT_EQ(pool->sample(0, 299), before->sample_slots[0].samples[299]);
    for (std::size_t slot = 1; slot < sampler::NUM_SAMPLE_SLOTS; ++slot) {
        EXPECT_EQ(pool->length(slot), 0u) << slot;
    }

    // The save the load made, and every later one, name only the loaded project's sample.
    for (int save_count = 0; save_count < 2; ++save_count) {
        if (save_count == 1) {
            ASSERT_TRUE(save(*before).ok);
        }
        const auto saved =
            *decode_project_bundle(*read_whole_file("projects/Sparse/song.qmb", SONG_FILE_MAX_BYTES).value).value;
        std::vector<std::string> expected_names(sampler::NUM_SAMPLE_SLOTS);
        expected_names[0] = "kick.wav";
        EXPECT_EQ(saved.sample_filenames, expected_names) << save_count;
        EXPECT_FALSE(fs::exists("projects/Sparse/samples/mic_take_02.wav"));
        EXPECT_FALSE(fs::exists("projects/Sparse/samples/ninth.wav"));
    }
}

TEST_F(ProjectBundleTest, AFailedReadOrDecodeLeavesTheModelUntouched) {
    test::fill_every_saved_field(*model, 21);
    model->project_name = "Broken";
    ASSERT_TRUE(save(*model).ok);
    const std::string good = test::read_file_text("projects/Broken/song.qmb");

    struct Case {
        const char* label;
        std::string bytes;
        const char* text_part;
    };
    std::string bad_tag = good;
    bad_tag[8 + 6 + 4 + 8 + 8] = '\x05';  // tag of the first song cell
    std::string bad_bool = good;
    // The file ends with the mixer (112 bytes), 228 more fixed bytes and the names: a count, 16 lengths
    // and "lead.wav", "pad.wav", "last one.wav" (27 bytes). Byte 2 of strip 0 is its mute flag.
    const std::size_t names_bytes = 8 + 16 * 8 + 27;
    bad_bool[good.size() - names_bytes - 340 + 2] = '\x02';
    std::string bad_name = good;
    bad_name[8] = '\xFF';
    std::string huge = good;
    huge[8 + 6 + 4 + 8 + 7] = '\x7F';  // song row count near 2^63
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() / 2), "QMB DESER ERR: "},
        {"bad option tag", bad_tag, "QMB DESER ERR: invalid option tag 5"},
        {"bad boolean", bad_bool, "QMB DESER ERR: invalid boolean value 2"},
        {"bad UTF-8", bad_name, "QMB DESER ERR: invalid UTF-8"},
        {"huge count", huge, "QMB DESER ERR: list length"},
        {"empty file", "", "QMB DESER ERR: unexpected end of data at byte 0"},
        {"longer than any song file", good + std::string(SONG_FILE_MAX_BYTES + 1 - good.size(), '\0'),
         "READ SONG.QMB ERR: larger than 107224 bytes, more than any valid file holds"},
    };
    for (const auto& c : cases) {
        test::write_file_text("projects/Broken/song.qmb", c.bytes);
        auto target = std::make_unique<TrackerModel>();
        test::fill_every_saved_field(*target, 8);
        target->pending_commands.clear();
        target->pending_uploads = {1, 2};
        const auto loaded = load(*target, "Broken");
        EXPECT_FALSE(loaded.ok) << c.label;
        EXPECT_TRUE(loaded.text.starts_with(c.text_part)) << c.label << ": " << loaded.text;
        auto untouched = std::make_unique<TrackerModel>();
        test::fill_every_saved_field(*untouched, 8);
        test::expect_same_song(*untouched, *target);
        test::expect_same_samples(*untouched, *target);
        EXPECT_TRUE(target->pending_commands.empty()) << c.label;
        EXPECT_EQ(target->pending_uploads, (std::vector<std::uint8_t>{1, 2})) << c.label;
    }

    auto target = std::make_unique<TrackerModel>();
    EXPECT_EQ(load(*target, "Nowhere").text, "READ SONG.QMB ERR: No such file or directory");
    EXPECT_EQ(load(*target, "../projects/Broken").text,
              "READ SONG.QMB ERR: not a project folder name: ../projects/Broken");
}

TEST_F(ProjectBundleTest, LoadingSavesAgainUnderTheStoredName) {
    model->project_name = "Original";
    ASSERT_TRUE(save(*model).ok);
    fs::rename("projects/Original", "projects/Copied");
    auto target = std::make_unique<TrackerModel>();
    const auto loaded = load(*target, "Copied");
    EXPECT_EQ(loaded.text, "LOADED PROJECT [Original] FROM projects/Copied/song.qmb");
    EXPECT_TRUE(fs::exists("projects/Original/song.qmb"));
    EXPECT_TRUE(test::read_file_text("state.toml").starts_with("last_project_dir = \"projects/Original\"\n"));

    // Trailing bytes after the record are ignored, up to the size of the largest song file.
    const std::string song = test::read_file_text("projects/Copied/song.qmb");
    test::write_file_text("projects/Copied/song.qmb", song + "tail");
    EXPECT_TRUE(load(*target, "Copied").ok);
    test::write_file_text("projects/Copied/song.qmb", song + std::string(SONG_FILE_MAX_BYTES - song.size(), 't'));
    EXPECT_TRUE(load(*target, "Copied").ok);
}

// A song that fails to load may be the user's work with a byte missing: the save that would write over
// it moves it aside first, under a number no earlier copy has, and says where.
TEST_F(ProjectBundleTest, ASongThatFailedToLoadIsKeptAsideBeforeASaveReplacesIt) {
    model->project_name = "Keep";
    ASSERT_TRUE(save(*model).ok);
    const std::string good = test::read_file_text("projects/Keep/song.qmb");
    const std::string cut = good.substr(0, good.size() - 1);
    test::write_file_text("projects/Keep/song.qmb", cut);
    test::write_file_text("projects/Keep/song.qmb.damaged-1", "an earlier copy");
    auto target = std::make_unique<TrackerModel>();
    ASSERT_FALSE(load(*target, "Keep").ok);

    // A save into another folder leaves it alone.
    auto other = std::make_unique<TrackerModel>();
    other->project_name = "Other";
    const auto elsewhere = save(*other);
    ASSERT_TRUE(elsewhere.ok) << elsewhere.text;
    EXPECT_EQ(elsewhere.notice, "");
    EXPECT_EQ(test::read_file_text("projects/Keep/song.qmb"), cut);

    const auto saved = save(*model);
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.notice, "DAMAGED SONG.QMB KEPT AS projects/Keep/song.qmb.damaged-2");
    EXPECT_EQ(test::read_file_text("projects/Keep/song.qmb.damaged-2"), cut);
    EXPECT_EQ(test::read_file_text("projects/Keep/song.qmb.damaged-1"), "an earlier copy");
    EXPECT_EQ(test::read_file_text("projects/Keep/song.qmb"), good);

    // Kept once: the next save replaces the song it wrote itself.
    const auto again = save(*model);
    EXPECT_EQ(again.notice, "");
    EXPECT_FALSE(fs::exists("projects/Keep/song.qmb.damaged-3"));

    // A load whose own save lands in the damaged folder (a copy of the song under another folder name)
    // says so too.
    test::write_file_text("projects/Keep/song.qmb", cut);
    ASSERT_FALSE(load(*target, "Keep").ok);
    fs::create_directories("projects/Copy");
    test::write_file_text("projects/Copy/song.qmb", good);
    const auto loaded = load(*target, "Copy");
    ASSERT_TRUE(loaded.ok) << loaded.text;
    EXPECT_EQ(loaded.notice, "DAMAGED SONG.QMB KEPT AS projects/Keep/song.qmb.damaged-3");
    EXPECT_EQ(test::read_file_text("projects/Keep/song.qmb.damaged-3"), cut);
}

// A song.qmb this run has neither loaded nor written (one in the folder a first start saves the
// demonstration into, one a loaded copy's stored name leads the load's own save to) may be the only copy
// of someone's work: the save that would replace it moves it aside first. The run's own songs, loaded or
// written, are replaced as usual.
TEST_F(ProjectBundleTest, ASongThisRunNeverLoadedIsKeptAsideBeforeASaveReplacesIt) {
    model->project_name = "Mine";
    ASSERT_TRUE(save(*model).ok);
    const std::string mine = test::read_file_text("projects/Mine/song.qmb");
    test::write_file_text("projects/Mine/song.qmb.kept-1", "an earlier copy");
    damaged = DamagedFiles{};  // a later run, which has seen no song yet

    auto other = std::make_unique<TrackerModel>();
    other->project_name = "Mine";
    other->bpm = 90.0f;
    const auto saved = save(*other);
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.notice, "EARLIER SONG.QMB KEPT AS projects/Mine/song.qmb.kept-2");
    // Song files compared as truth values: one printed in full would bury the failure.
    EXPECT_TRUE(test::read_file_text("projects/Mine/song.qmb.kept-2") == mine);
    EXPECT_EQ(test::read_file_text("projects/Mine/song.qmb.kept-1"), "an earlier copy");
    const std::string others = test::read_file_text("projects/Mine/song.qmb");
    EXPECT_FALSE(others == mine);
    EXPECT_EQ(save(*other).notice, "") << "the song it wrote itself";

    // A run that loads the song replaces it without a copy, through the load's own save and later ones.
    damaged = DamagedFiles{};
    auto loaded = std::make_unique<TrackerModel>();
    const auto load_result = load(*loaded, "Mine");
    ASSERT_TRUE(load_result.ok) << load_result.text;
    EXPECT_EQ(load_result.notice, "");
    EXPECT_EQ(save(*loaded).notice, "");

    // A copy of a song loaded from another folder is saved under its stored name, over a song this run
    // has not loaded.
    damaged = DamagedFiles{};
    fs::create_directories("projects/Copy");
    test::write_file_text("projects/Copy/song.qmb", mine);
    const auto copied = load(*loaded, "Copy");
    ASSERT_TRUE(copied.ok) << copied.text;
    EXPECT_EQ(copied.notice, "EARLIER SONG.QMB KEPT AS projects/Mine/song.qmb.kept-3");
    EXPECT_TRUE(test::read_file_text("projects/Mine/song.qmb.kept-3") == others);

    // Only a regular file holds a song to keep.
    damaged = DamagedFiles{};
    fs::remove("projects/Mine/song.qmb");
    ASSERT_EQ(mkfifo("projects/Mine/song.qmb", 0600), 0);
    EXPECT_EQ(save(*other).notice, "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("projects/Mine/song.qmb")));
    EXPECT_FALSE(fs::exists("projects/Mine/song.qmb.kept-4"));
}

}  // namespace
}  // namespace quillmoth::persistence
