// The offline export and its WAV writer, checked with soxi, sox, Python's wave module and mido.
#include "persistence/offline_export.hpp"

#include "persistence/project_library_store.hpp"
#include "sampler/default_sample_bank.hpp"
#include "support/child_process.hpp"
#include "support/midi_file_reader.hpp"
#include "support/output_fingerprint.hpp"
#include "support/signal.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace quillmoth::persistence {
namespace {

// "channels rate bits-per-sample encoding" as soxi reports them.
std::string soxi_format(const std::filesystem::path& path) {
    const std::string p = "'" + path.string() + "'";
    return test::run_shell("soxi -c " + p + " && soxi -r " + p + " && soxi -b " + p + " && soxi -e " + p +
                           " && soxi -s " + p);
}

// The 16-bit sample values of a WAV file, one per line, read by Python's own wave module.
std::string wav_sample_values(const std::filesystem::path& path) {
    return test::run_shell(
        "/usr/bin/python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1]); "
        "d=w.readframes(w.getnframes()); "
        "print(*struct.unpack('<%dh' % (len(d)//2), d), sep='\\n')\" '" +
        path.string() + "'");
}

TEST(StereoWavWriter, WritesStereo16BitAt48kWithTheExactConversion) {
    test::TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.5f, 0.99999f, nan};
    const auto path = dir / "out.wav";
    ASSERT_EQ(write_stereo_wav_48k(path, samples), std::nullopt);
    EXPECT_EQ(soxi_format(path), "2\n48000\n16\nSigned Integer PCM\n5\n");
    EXPECT_EQ(wav_sample_values(path), "0\n32767\n-32767\n32767\n-32767\n16383\n-16383\n32766\n0\n0\n");
}

TEST(StereoWavWriter, ReportsAFileThatCannotBeCreated) {
    test::TempDir dir;
    const auto error = write_stereo_wav_48k(dir / "no_such_folder" / "out.wav", std::vector<float>{0.0f, 0.0f});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("WAV CREATE ERR: ", 0), 0u) << *error;
}

// The largest absolute sample of a file, from sox.
double sox_peak(const std::filesystem::path& path) {
    const auto stat = test::run_shell("sox '" + path.string() + "' -n stat 2>&1");
    const auto at = stat.find("Maximum amplitude:");
    const auto low = stat.find("Minimum amplitude:");
    if (at == std::string::npos || low == std::string::npos) {
        return -1.0;
    }
    return std::max(std::atof(stat.c_str() + at + 18), -std::atof(stat.c_str() + low + 18));
}

class OfflineExport : public ::testing::Test {
protected:
    test::TempDir dir{true};
    std::unique_ptr<state::TrackerModel> model = std::make_unique<state::TrackerModel>(
        state::ModelServices{.projects = std::make_unique<ProjectLibraryStore>()});
};

// An empty song is not silent while the transport runs (the engine then plays its built-in figure), so
// only the files, their format and length, and a MIDI file without notes are checked.
TEST_F(OfflineExport, AnEmptyProjectWritesAllSeventeenWavsAndTheMidiFile) {
    model->bpm = 120.0f;
    model->project_name = "My Song";
    const auto result = export_offline_bundle(*model, "projects", 2);
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& report = *result.report;
    EXPECT_EQ(report.export_dir, std::filesystem::path("projects/My_Song/exports"));
    EXPECT_EQ(report.master_path, report.export_dir / "master_mix.wav");
    EXPECT_EQ(report.stem_paths[0], report.export_dir / "01_Track01.wav");
    EXPECT_EQ(report.stem_paths[9], report.export_dir / "10_Track10.wav");
    EXPECT_EQ(report.stem_paths[15], report.export_dir / "16_Track16.wav");
    EXPECT_EQ(report.midi_path, report.export_dir / "song.mid");
    EXPECT_EQ(report.frames, 192000u);
    EXPECT_FLOAT_EQ(report.seconds, 4.0f);
    EXPECT_EQ(soxi_format(report.master_path), "2\n48000\n16\nSigned Integer PCM\n192000\n");
    for (const auto& stem : report.stem_paths) {
        EXPECT_EQ(soxi_format(stem), "2\n48000\n16\nSigned Integer PCM\n192000\n") << stem;
    }
    const auto midi = test::read_midi_file_with_mido(report.midi_path);
    ASSERT_FALSE(midi.empty());
    EXPECT_EQ(midi[0], "type=1 ticks=96 tracks=17");
    EXPECT_EQ(test::midi_track_events(midi, 0)[0], "0 set_tempo tempo=500000");
    EXPECT_EQ(test::midi_track_events(midi, 16),
              (std::vector<std::string>{"0 program_change channel=15 program=0",
                                        "0 control_change channel=15 control=10 value=64", "768 end_of_track"}));
}

TEST_F(OfflineExport, TheDemonstrationSongSoundsOnItsFourTracksOnly) {
    model->populate_default_arrangement();
    for (std::size_t slot = 0; slot < 4; ++slot) {
        // Short stand-ins for the factory samples the sampler instruments play.
        model->sample_slots[slot].samples = test::sine(220.0f * static_cast<float>(slot + 1), 48000.0f, 24000, 0.5f);
    }
    std::filesystem::create_directories("projects/CHIP_SYNTH_16/exports");
    test::write_file_text("projects/CHIP_SYNTH_16/exports/notes.txt", "kept");
    const auto result = export_offline_bundle(*model, "projects", 1);
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& report = *result.report;
    EXPECT_EQ(report.frames, 90000u);  // one row at 128 bpm, 6/6
    EXPECT_GT(sox_peak(report.master_path), 0.05);
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        if (t < 4) {
            EXPECT_GT(sox_peak(report.stem_paths[t]), 0.01) << t;
        } else {
            EXPECT_EQ(sox_peak(report.stem_paths[t]), 0.0) << t;
        }
    }
    EXPECT_EQ(test::read_file_text("projects/CHIP_SYNTH_16/exports/notes.txt"), "kept");
    EXPECT_EQ(test::midi_track_events(test::read_midi_file_with_mido(report.midi_path), 0)[0],
              "0 set_tempo tempo=468750");
}

// The bytes of the seventeen WAVs of two rows of the demonstration song, pinned: rendering and writing
// may get faster, never different. A deliberate change of the sound takes the new value from the message.
TEST_F(OfflineExport, TheDemonstrationSongsFilesStayByteIdentical) {
    model->populate_default_arrangement();
    for (std::size_t slot = 0; slot < 4; ++slot) {
        model->sample_slots[slot].samples = test::sine(220.0f * static_cast<float>(slot + 1), 48000.0f, 24000, 0.5f);
    }
    const auto result = export_offline_bundle(*model, "projects", 2);
    ASSERT_TRUE(result.ok()) << result.error;
    const auto& report = *result.report;
    test::OutputFingerprint files;
    for (std::size_t i = 0; i <= state::NUM_TRACKS; ++i) {
        const std::string bytes = test::read_file_text(i == 0 ? report.master_path : report.stem_paths[i - 1]);
        ASSERT_EQ(bytes.size(), 44u + 4u * report.frames) << i;
        files.add_bytes(std::as_bytes(std::span(bytes.data(), bytes.size())));
    }
    EXPECT_EQ(files.text(), "0xE301FDD4B220145F");
}

// The first frame of a stereo 16-bit WAV with a non-zero sample, and the largest absolute sample in its
// first `frames` frames, as Python's wave module reads them: "first peak".
std::string first_sound_and_peak(const std::filesystem::path& path, std::size_t frames) {
    return test::run_shell(
        "/usr/bin/python3 -c \"import wave,struct,sys; w=wave.open(sys.argv[1]); "
        "d=w.readframes(w.getnframes()); v=struct.unpack('<%dh' % (len(d)//2), d); "
        "n=int(sys.argv[2]); first=next((i//2 for i,x in enumerate(v) if x), -1); "
        "print(first, max(abs(x) for x in v[:2*n]))\" '" +
        path.string() + "' " + std::to_string(frames));
}

// The factory bank fills the chunk ring far beyond one frame's 64 chunks (slot 1 starts at chunk 1407),
// so the song may start only once every slot has arrived: a note on step 0 of a slot-1 sampler sounds
// from the first frame, not from its next note.
TEST_F(OfflineExport, ASamplerOnALaterSlotSoundsFromStepZero) {
    const auto bank = sampler::ensure_default_wav_bank("samples");
    for (std::size_t slot = 0; slot < bank.size(); ++slot) {
        model->sample_slots[slot] = bank[slot];
    }
    ASSERT_EQ(model->sample_slots[1].samples.size(), 90000u);
    model->bpm = 120.0f;
    model->project_params[2] = 6;
    model->project_params[3] = 6;
    state::InstrumentSlot& sampler = model->instruments[1];
    sampler.engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::Sampler);
    sampler.param_a = 0x00;  // FWD ONE-SHOT
    sampler.param_b = 0x10;  // slot 1 from its start
    sampler.param_c = 0xFF;
    sampler.amp = 0xFF;
    model->song_chains[0][1] = 1;
    model->chains[1][0].phrase = 1;
    model->phrases[1][0] = {.note = 0x3C, .velocity = 0x7F, .instrument = 1, .fx = {}};
    const auto result = export_offline_bundle(*model, "projects", 1);
    ASSERT_TRUE(result.ok()) << result.error;
    // Step 0 is the first 6000 frames; the 1.3 ms attack lets the first sample through at once.
    const std::string stem = first_sound_and_peak(result.report->stem_paths[1], 6000);
    const auto blank = stem.find(' ');
    ASSERT_NE(blank, std::string::npos) << stem;
    EXPECT_LE(std::stoi(stem.substr(0, blank)), 2) << stem;
    EXPECT_GT(std::stoi(stem.substr(blank + 1)), 3000) << stem;
}

TEST_F(OfflineExport, RowCountsOutsideOneToEightAreLimited) {
    model->project_params[2] = 0;
    model->project_params[3] = 0;
    model->bpm = 120.0f;
    const auto none = export_offline_bundle(*model, "projects", 0);
    ASSERT_TRUE(none.ok()) << none.error;
    EXPECT_EQ(none.report->frames, 16000u);  // 1 row, groove counted as 1 and 1
    EXPECT_EQ(test::run_shell("soxi -s projects/CHIP_SYNTH_16/exports/07_Track07.wav"), "16000\n");
    const auto many = export_offline_bundle(*model, "projects", 9);
    ASSERT_TRUE(many.ok()) << many.error;
    EXPECT_EQ(many.report->frames, 128000u);
    EXPECT_EQ(test::run_shell("soxi -s projects/CHIP_SYNTH_16/exports/master_mix.wav"), "128000\n");
}

TEST_F(OfflineExport, EachFailureIsReportedWithItsPrefix) {
    test::write_file_text("blocked", "a file where the projects folder should be");
    const auto folder = export_offline_bundle(*model, "blocked", 1);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error.rfind("MKDIR EXPORT ERR: ", 0), 0u) << folder.error;

    std::filesystem::create_directories("projects/CHIP_SYNTH_16/exports/03_Track03.wav");
    const auto wav = export_offline_bundle(*model, "projects", 1);
    ASSERT_FALSE(wav.ok());
    EXPECT_EQ(wav.error.rfind("WAV CREATE ERR: ", 0), 0u) << wav.error;
    std::filesystem::remove("projects/CHIP_SYNTH_16/exports/03_Track03.wav");

    std::filesystem::create_directories("projects/CHIP_SYNTH_16/exports/song.mid");
    const auto midi = export_offline_bundle(*model, "projects", 1);
    ASSERT_FALSE(midi.ok());
    EXPECT_EQ(midi.error.rfind("MIDI SAVE ERR: ", 0), 0u) << midi.error;
}

// Every file is written beside its name and the MIDI file takes its name only after every WAV: an export
// that fails on a WAV leaves the old files as they were and no temporary file beside them.
TEST_F(OfflineExport, AFailedWavLeavesTheOldExportAsItWas) {
    const std::filesystem::path exports = "projects/CHIP_SYNTH_16/exports";
    std::filesystem::create_directories(exports / "16_Track16.wav");
    test::write_file_text(exports / "song.mid", "old midi");
    test::write_file_text(exports / "15_Track15.wav", "old stem");
    const auto result = export_offline_bundle(*model, "projects", 1);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error, "WAV CREATE ERR: Is a directory");
    EXPECT_EQ(test::read_file_text(exports / "song.mid"), "old midi");
    EXPECT_EQ(test::read_file_text(exports / "15_Track15.wav"), "old stem");
    for (const auto& entry : std::filesystem::directory_iterator(exports)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

TEST_F(OfflineExport, TheExportActionSavesExportsAndReports) {
    model->populate_default_arrangement();
    model->run_offline_export();
    const std::string expected =
        "EXPORTED 3.75s (180000f): master_mix.wav + 16 STEMS + song.mid -> projects/CHIP_SYNTH_16/exports";
    EXPECT_EQ(model->status_line, expected);
    EXPECT_EQ(model->sample_status, expected);
    EXPECT_TRUE(std::filesystem::is_regular_file("projects/CHIP_SYNTH_16/song.qmb"));
    EXPECT_TRUE(std::filesystem::is_regular_file("projects/CHIP_SYNTH_16/exports/16_Track16.wav"));

    std::filesystem::remove_all("projects");
    test::write_file_text("projects", "in the way");
    model->run_offline_export();
    EXPECT_EQ(model->status_line.rfind("SAVE ERR: MKDIR ERR: ", 0), 0u) << model->status_line;
    EXPECT_NE(model->status_line.find(" | EXPORT ERR: MKDIR EXPORT ERR: "), std::string::npos) << model->status_line;
}

}  // namespace
}  // namespace quillmoth::persistence
