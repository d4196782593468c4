// Recording takes with the program's keys on a real input: the program's model and application object (in a
// child, the probe) on a PulseAudio server started here, whose default source is a pipe the test writes a
// tone into. Two runs in one working folder, the second a restart: the takes are new numbered files in
// samples/, one-shot samplers in the slots the rules choose, and the project saved at the end holds and
// plays the new takes, not the earlier one.
#include "persistence/project_library_store.hpp"
#include "sampler/wav_io.hpp"
#include "state/tracker_model.hpp"

#include "support/audio_servers.hpp"
#include "support/child_process.hpp"
#include "support/engine_harness.hpp"
#include "support/mic_take_reference.hpp"
#include "support/pipe_tone_writer.hpp"
#include "support/song_record_fields.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quillmoth::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto LINE_TIMEOUT = 30s;
const std::string RECORDING_TEXT = "RECORDING LIVE MIC... (SPEAK/PLAY NOW | PRESS [R] TO STOP & SAVE .WAV)";

// The program in the current folder on a PulseAudio server of its own, whose microphone sings `tone_hz`.
class ProgramOnPulseMic {
public:
    ProgramOnPulseMic(double tone_hz, std::vector<std::string> chords)
        : pulse(48000), writer(pulse.mic_fifo(), 48000, tone_hz), chords_(std::move(chords)) {}

    // Starts the probe and waits until the input is heard.
    void start() {
        ASSERT_TRUE(pulse.running()) << pulse.failure();
        ASSERT_TRUE(writer.open());
        std::vector<std::string> argv = {QM_APP_MICROPHONE_PROBE};
        argv.insert(argv.end(), chords_.begin(), chords_.end());
        probe = std::make_unique<ChildProcess>(argv, pulse.env());
        ASSERT_EQ(line(), "MIC MIC 48kHz");
        ASSERT_EQ(line(), "LIVE");
    }

    // Plays the next chord; the sample status after it.
    std::string step() {
        probe->send_signal(SIGUSR1);
        const auto reply = line();
        EXPECT_EQ(reply.rfind("STEP ", 0), 0u) << reply;
        return reply.substr(std::min<std::size_t>(reply.size(), 5));
    }

    // The next chord starts a take, a second of loud tone plays between quiet stretches, the chord after
    // it finishes the take: the status then.
    std::string take() {
        EXPECT_EQ(step(), RECORDING_TEXT);
        std::this_thread::sleep_for(200ms);
        (void)writer.burst(48000, 12000);
        std::this_thread::sleep_for(300ms);  // what the server still holds
        return step();
    }

    // A quit request saves the project; the status line after it.
    std::string close() {
        probe->send_signal(SIGTERM);
        const auto closed = line();
        EXPECT_EQ(closed.rfind("CLOSED ", 0), 0u) << closed;
        EXPECT_EQ(line(), "DONE");
        EXPECT_EQ(probe->wait_exit(LINE_TIMEOUT), 0);
        return closed.substr(std::min<std::size_t>(closed.size(), 7));
    }

private:
    std::string line() {
        const auto read = probe->read_line(LINE_TIMEOUT);
        if (!read) {
            ADD_FAILURE() << "the probe said nothing\n" << probe->stderr_text();
        }
        return read.value_or("");
    }

    PulseNullSinkServer pulse;
    PipeToneWriter writer;
    std::vector<std::string> chords_;
    std::unique_ptr<ChildProcess> probe;
};

// "SAVED samples/<name> (<seconds>s @ 48kHz) -> SLOT <slot>" for a take of about a second (a second of
// loud tone and 5 ms after it; the server's timing may move an edge by a block).
void expect_saved(const std::string& status, const std::string& name, const std::string& slot) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        status, match, std::regex("SAVED samples/" + name + " \\((\\d\\.\\d\\d)s @ 48kHz\\) -> SLOT " + slot)))
        << status;
    EXPECT_NEAR(std::stod(match[1]), 1.0, 0.05) << status;
}

std::vector<float> audio_of(const fs::path& file) {
    const auto loaded = sampler::load_wav_resampled_48k(file);
    EXPECT_TRUE(loaded.ok()) << file << ": " << loaded.error;
    return loaded.samples;
}

// What the model's instrument preview of the active instrument plays on its track: the model's uploads and
// commands go to the engine, which renders half a second of the preview.
std::vector<float> preview(state::TrackerModel& model, EngineHarness& harness) {
    model.trigger_instrument_preview(false);
    for (const std::uint8_t slot : model.pending_uploads) {
        harness.upload(slot, model.sample_slots[slot].samples);
    }
    harness.send(model.pending_commands);
    model.pending_uploads.clear();
    model.pending_commands.clear();
    std::vector<float> track;
    for (int frame = 0; frame < 24000; ++frame) {
        track.push_back(harness.render().stems[model.active_track][0]);
    }
    return track;
}

TEST(AppMicServers, TakesFromRAndTheInstrumentRowsAreNewNumberedSamplesThatTheSavedProjectPlaysAfterARestart) {
    TempDir work(true);
    const std::string saved_project = "SAVED BUNDLE: projects/CHIP_SYNTH_16/ (song.qmb ";

    // A first start. Shift + Right three times drills from the song to instrument 00 (the demonstration's
    // sampler of slot 0); the cursor goes down to row 4 (WAV SLOT), where EDIT starts and stops a take.
    {
        ProgramOnPulseMic program(330.0, {"Left Shift+Right", "Left Shift+Right", "Left Shift+Right", "Down", "Down",
                                          "Down", "Down", "Z", "Z"});
        ASSERT_NO_FATAL_FAILURE(program.start());
        for (int i = 0; i < 7; ++i) {
            (void)program.step();
        }
        expect_saved(program.take(), "mic_take_02.wav", "03");
        const std::string closed = program.close();
        EXPECT_EQ(closed.rfind(saved_project, 0), 0u) << closed;
    }
    const std::string first_take = read_file_text("samples/mic_take_02.wav");
    EXPECT_NEAR(take_pitch(audio_of("samples/mic_take_02.wav")), 330.0, 0.5);

    // A restart on the instrument screen, row 4, instrument 00 now a one-shot of slot 3. R records into
    // slot 3 again; typing 5 0 points the instrument at slot 5; on row 6 (PITCH / MIC REC) EDIT records there.
    {
        ProgramOnPulseMic program(440.0, {"R", "R", "5", "0", "Down", "Down", "Z", "Z"});
        ASSERT_NO_FATAL_FAILURE(program.start());
        expect_saved(program.take(), "mic_take_03.wav", "03");
        for (int i = 0; i < 4; ++i) {
            (void)program.step();
        }
        expect_saved(program.take(), "mic_take_04.wav", "05");
        const std::string closed = program.close();
        EXPECT_EQ(closed.rfind(saved_project, 0), 0u) << closed;
    }

    // No take file was replaced; the project folder holds each one as it was written. (Compared as truth
    // values: the files are too long to print.)
    EXPECT_TRUE(read_file_text("samples/mic_take_02.wav") == first_take);
    for (const char* name : {"mic_take_02.wav", "mic_take_03.wav", "mic_take_04.wav"}) {
        const std::string written = read_file_text(fs::path("samples") / name);
        EXPECT_FALSE(written.empty()) << name;
        EXPECT_TRUE(read_file_text(fs::path("projects/CHIP_SYNTH_16/samples") / name) == written) << name;
    }
    EXPECT_EQ(run_shell("/usr/bin/python3 -c \"import json; "
                        "print(json.load(open('projects/CHIP_SYNTH_16/project.json'))['sample_files'])\""),
              "['drum_break_128.wav', 'amen_chop_16.wav', 'chord_stab.wav', 'mic_take_03.wav', 'mic_take_04.wav']\n");

    // The saved project as the next start finds it: the new takes in their slots, instrument 00 a one-shot
    // of slot 5, and the preview plays each take at its pitch.
    auto model = std::make_unique<state::TrackerModel>(state::TrackerModel::load_or_default(
        state::ModelServices{.projects = std::make_unique<persistence::ProjectLibraryStore>()}));
    ASSERT_EQ(model->active_screen, state::ScreenId::Instrument) << model->status_line;
    EXPECT_EQ(model->sample_slots[3].name, "mic_take_03.wav");
    EXPECT_EQ(model->sample_slots[3].samples, audio_of("samples/mic_take_03.wav"));
    EXPECT_EQ(model->sample_slots[5].name, "mic_take_04.wav");
    EXPECT_EQ(model->sample_slots[5].samples, audio_of("samples/mic_take_04.wav"));
    state::InstrumentSlot one_shot = model->instruments[0];
    one_shot.engine = 4;
    one_shot.param_a = 0x00;
    one_shot.param_b = 0x50;
    one_shot.param_c = 0xFF;
    one_shot.param_d = 0x80;
    one_shot.modulators[0] = {0x01, 0xFF, 0x00, 0x80, 0xE4};
    EXPECT_EQ(record_fields(model->instruments[0]), record_fields(one_shot));

    EngineHarness engine;
    engine.set_collecting(false);
    EXPECT_NEAR(take_pitch(preview(*model, engine)), 440.0, 1.0) << "slot 5";
    model->inst_cursor_row = 4;
    model->set_current_cell_u8(0x30);
    EXPECT_NEAR(take_pitch(preview(*model, engine)), 440.0, 1.0) << "slot 3: the new take, not the first";
}

}  // namespace
}  // namespace quillmoth::test
