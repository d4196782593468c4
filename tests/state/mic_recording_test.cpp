// Recording a take from the model through the fake input: the slot a take goes to, the one-shot sampler it
// becomes, the upload and the instrument sent to the engine, the status texts, and the instrument rows that
// start and stop a take, and a take's number beside the takes the project folder already holds.
#include "state/tracker_model.hpp"

#include "persistence/project_library_store.hpp"
#include "sampler/wav_io.hpp"
#include "support/fake_audio_input.hpp"
#include "support/song_record_fields.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <variant>

namespace quillmoth::state {
namespace {

namespace fs = std::filesystem;

const std::string RECORDING_TEXT = "RECORDING LIVE MIC... (SPEAK/PLAY NOW | PRESS [R] TO STOP & SAVE .WAV)";

// Half a second of a 440 Hz cosine at half scale: loud from its first sample to its last, so the trim keeps
// all 24000 samples.
std::vector<float> loud_half_second() {
    std::vector<float> out(24000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
    }
    return out;
}

// A model in a scratch working directory whose microphone is the fake input, at 48 kHz, and whose
// projects are in `projects` there when it is given a store.
struct MicModel {
    explicit MicModel(std::unique_ptr<ProjectStore> projects = nullptr) {
        device->default_config = sampler::InputConfig{1, 48000, sampler::InputSampleFormat::F32, {48000}};
        model = std::make_unique<TrackerModel>(ModelServices{
            .projects = std::move(projects), .audio_input = std::make_unique<test::FakeAudioInput>(device)});
    }
    // Starts a take, sends it the loud half second and finishes it.
    void record_loud_take() {
        model->toggle_mic_recording();
        device->feed(loud_half_second());
        model->mic.poll_input();
        model->toggle_mic_recording();
    }

    test::TempDir dir{true};
    std::shared_ptr<test::FakeAudioInputState> device = std::make_shared<test::FakeAudioInputState>();
    std::unique_ptr<TrackerModel> model;
};

TEST(MicRecording, ATakeBecomesAOneShotSamplerOfTheInstrumentsSlotFromSlot2OnElseOfSlot3) {
    struct Case {
        std::uint8_t param_b;
        std::uint8_t slot;
    };
    const Case cases[] = {{0x00, 3}, {0x10, 3}, {0x1F, 3}, {0x20, 2}, {0x50, 5}, {0xF7, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "param_b " << std::hex << int{c.param_b});
        MicModel m;
        TrackerModel& model = *m.model;
        model.active_instrument = 0x2A;
        InstrumentSlot& instrument = model.instruments[0x2A];
        instrument.engine = static_cast<std::uint8_t>(InstrumentEngineKind::Fm);
        instrument.param_a = 0x05;
        instrument.param_b = c.param_b;
        instrument.param_c = 0x33;
        instrument.param_d = 0x44;
        instrument.cutoff = 0x61;
        instrument.modulators[0] = {0x02, 0x10, 0x20, 0x30, 0x40};
        InstrumentSlot expected = instrument;
        expected.engine = 4;
        expected.param_a = 0x00;
        expected.param_b = static_cast<std::uint8_t>(c.slot * 16);
        expected.param_c = 0xFF;
        expected.param_d = 0x80;
        expected.modulators[0] = {0x01, 0xFF, 0x00, 0x80, 0xE4};

        model.toggle_mic_recording();
        EXPECT_TRUE(model.mic.recording());
        EXPECT_EQ(model.sample_status, RECORDING_TEXT);
        EXPECT_TRUE(model.pending_commands.empty());
        m.device->feed(loud_half_second());
        model.mic.poll_input();
        model.toggle_mic_recording();

        EXPECT_FALSE(model.mic.recording());
        char slot_text[3];
        std::snprintf(slot_text, sizeof slot_text, "%02X", static_cast<unsigned>(c.slot));
        EXPECT_EQ(model.sample_status,
                  std::string("SAVED samples/mic_take_02.wav (0.50s @ 48kHz) -> SLOT ") + slot_text);
        const auto written = sampler::load_wav_resampled_48k("samples/mic_take_02.wav");
        ASSERT_TRUE(written.ok()) << written.error;
        EXPECT_EQ(written.samples.size(), 24000u);
        const auto& slot = model.sample_slots[c.slot];
        EXPECT_EQ(slot.name, "mic_take_02.wav");
        EXPECT_EQ(slot.source_path, std::filesystem::path("samples/mic_take_02.wav"));
        EXPECT_EQ(slot.samples, written.samples);
        for (std::size_t other = 0; other < model.sample_slots.size(); ++other) {
            if (other != c.slot) {
                EXPECT_TRUE(model.sample_slots[other].samples.empty()) << "slot " << other;
            }
        }
        EXPECT_EQ(model.pending_uploads, std::vector<std::uint8_t>{c.slot});

        EXPECT_EQ(test::record_fields(instrument), test::record_fields(expected));
        ASSERT_EQ(model.pending_commands.size(), 1u);
        const auto* sent = std::get_if<SetInstrument>(&model.pending_commands[0]);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->slot, 0x2A);
        EXPECT_EQ(test::record_fields(sent->value), test::record_fields(expected));
    }
}

TEST(MicRecording, WithoutAMicrophoneATakeIsTheSyntheticToneAndEachTakeGetsTheNextNumber) {
    test::TempDir dir(true);
    auto model = std::make_unique<TrackerModel>();  // no input layer: "SYNTH MIC (NO MIC)"
    ASSERT_EQ(model->mic.status(), "SYNTH MIC (NO MIC)");
    // A default instrument's param_b is 0x80: slot 8.
    for (const char* name : {"mic_take_02.wav", "mic_take_03.wav"}) {
        SCOPED_TRACE(name);
        model->toggle_mic_recording();
        EXPECT_EQ(model->sample_status, RECORDING_TEXT);
        // 30 silent frames of 768 synthetic samples: 23040 samples, loud to the end once the attack passes
        // 0.01 within the first 240 samples, so the trim keeps them all.
        for (int frame = 0; frame < 30; ++frame) {
            model->mic.poll_input();
        }
        model->toggle_mic_recording();
        EXPECT_EQ(model->sample_status, "SAVED samples/" + std::string(name) + " (0.48s @ 48kHz) -> SLOT 08");
        EXPECT_EQ(model->sample_slots[8].samples.size(), 23040u);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path("samples") / name));
    }
}

TEST(MicRecording, ATakeThatCannotBeWrittenIsReportedAndChangesNothing) {
    MicModel m;
    TrackerModel& model = *m.model;
    test::write_file_text("samples", "a file where the folder should be");
    const auto before = test::record_fields(model.instruments[0]);
    m.record_loud_take();
    EXPECT_EQ(model.sample_status.rfind("MIC REC ERR: DIR ERR: ", 0), 0u) << model.sample_status;
    EXPECT_FALSE(model.mic.recording());
    EXPECT_EQ(test::record_fields(model.instruments[0]), before);
    EXPECT_TRUE(model.sample_slots[8].samples.empty());
    EXPECT_TRUE(model.pending_uploads.empty());
    EXPECT_TRUE(model.pending_commands.empty());

    // The next press starts a new take.
    model.toggle_mic_recording();
    EXPECT_TRUE(model.mic.recording());
    EXPECT_EQ(model.sample_status, RECORDING_TEXT);
}

TEST(MicRecording, TheInstrumentRowsOfSlotAndPitchStartAndStopATakeTheOtherRowsDoNot) {
    for (std::size_t row = 0; row < INSTRUMENT_SCALAR_FIELDS; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        MicModel m;
        TrackerModel& model = *m.model;
        model.active_screen = ScreenId::Instrument;
        model.inst_cursor_row = row;
        model.tap_edit();
        const bool records = row == 4 || row == 6;
        EXPECT_EQ(model.mic.recording(), records);
        if (!records) {
            continue;
        }
        EXPECT_TRUE(model.pending_commands.empty()) << "starting a take sends nothing";
        m.device->feed(loud_half_second());
        model.mic.poll_input();
        model.tap_edit();
        EXPECT_FALSE(model.mic.recording());
        EXPECT_EQ(model.sample_status, "SAVED samples/mic_take_02.wav (0.50s @ 48kHz) -> SLOT 08");
        EXPECT_EQ(model.pending_commands.size(), 1u) << "the instrument once, no re-send of the row";
    }
}

// A save keeps a sample file the project folder already holds, so a take numbered like one of the
// project's own (tidied out of ./samples, or brought in with a copied project) would lose its audio to
// the old file: the number steps past the project's takes too.
TEST(MicRecording, ATakeIsNumberedPastTheProjectsOwnTakesAndTheSavedProjectPlaysIt) {
    MicModel m(std::make_unique<persistence::ProjectLibraryStore>());
    TrackerModel& model = *m.model;
    model.project_name = "Vocals";
    model.save_project();
    ASSERT_TRUE(model.status_line.starts_with("SAVED BUNDLE: ")) << model.status_line;
    const fs::path project_samples = "projects/Vocals/samples";
    for (const char* name : {"mic_take_03.wav", "mic_take_05.wav"}) {
        ASSERT_EQ(sampler::save_wav_48k(project_samples / name, std::vector<float>(4800, 0.25f)), std::nullopt);
    }
    ASSERT_EQ(sampler::save_wav_48k("samples/mic_take_02.wav", std::vector<float>(4800, -0.25f)), std::nullopt);
    const std::string earlier_take = test::read_file_text(project_samples / "mic_take_03.wav");

    m.record_loud_take();
    EXPECT_EQ(model.sample_status, "SAVED samples/mic_take_06.wav (0.50s @ 48kHz) -> SLOT 08");
    const std::vector<float> recorded = model.sample_slots[8].samples;
    ASSERT_EQ(recorded.size(), 24000u);
    model.save_project();
    ASSERT_TRUE(model.status_line.starts_with("SAVED BUNDLE: ")) << model.status_line;
    for (const char* name : {"mic_take_03.wav", "mic_take_05.wav"}) {
        EXPECT_EQ(test::read_file_text(project_samples / name), earlier_take) << name;
    }

    // The next start reopens the project with the new take in its slot.
    const auto reopened = std::make_unique<TrackerModel>(
        TrackerModel::load_or_default({.projects = std::make_unique<persistence::ProjectLibraryStore>()}));
    ASSERT_TRUE(reopened->status_line.starts_with("RESTORED Vocals FROM ")) << reopened->status_line;
    EXPECT_EQ(reopened->sample_slots[8].name, "mic_take_06.wav");
    EXPECT_TRUE(reopened->sample_slots[8].samples == recorded) << "24000 samples, not printed";
    EXPECT_EQ(reopened->instruments[0].engine, static_cast<std::uint8_t>(InstrumentEngineKind::Sampler));
    EXPECT_EQ(reopened->instruments[0].param_b, 0x80);  // slot 8
}

}  // namespace
}  // namespace quillmoth::state
