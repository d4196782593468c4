// The microphone on real inputs, each started here: a PulseAudio pipe source at 48 and 44.1 kHz, a JACK dummy
// server at 44.1 kHz with a tone client, and RtAudio with no server at all. The microphone runs in a child
// process (the probe) so that a hung server cannot hang the test run; the takes are checked with our reader,
// with soxi and by their pitch.
#include "sampler/mic_capture_manager.hpp"

#include "sampler/default_sample_bank.hpp"
#include "sampler/wav_io.hpp"
#include "support/audio_servers.hpp"
#include "support/child_process.hpp"
#include "support/mic_take_reference.hpp"
#include "support/pipe_tone_writer.hpp"
#include "support/soxi.hpp"
#include "support/spectrum.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmoth::test {
namespace {

using namespace std::chrono_literals;

constexpr auto LINE_TIMEOUT = 30s;
constexpr double TONE_HZ = 440.0;

std::unique_ptr<ChildProcess> start_probe(const EnvChanges& env, const std::filesystem::path& folder) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{QM_MIC_CAPTURE_PROBE, "--folder", folder.string()},
                                          env);
}

// The rest of the probe's next line when it starts with `word` and a space (or is `word`).
std::optional<std::string> expect_line(ChildProcess& probe, const std::string& word) {
    const auto line = probe.read_line(LINE_TIMEOUT);
    if (!line || line->rfind(word, 0) != 0) {
        ADD_FAILURE() << "expected " << word << ", got " << line.value_or("nothing") << "\n" << probe.stderr_text();
        return std::nullopt;
    }
    return line->size() > word.size() ? line->substr(word.size() + 1) : std::string();
}

struct OpenedInput {
    std::string status;
    std::string device;
    std::string rate;
};

OpenedInput expect_opened(ChildProcess& probe) {
    OpenedInput opened;
    opened.status = expect_line(probe, "STATUS").value_or("");
    opened.device = expect_line(probe, "DEVICE").value_or("");
    opened.rate = expect_line(probe, "RATE").value_or("");
    return opened;
}

struct Take {
    std::string name;
    std::vector<float> samples;
};

// Starts a take, waits while `during` runs, finishes it and reads the file back.
template <typename During>
Take record_take(ChildProcess& probe, const std::filesystem::path& folder, During during) {
    probe.send_signal(SIGUSR1);
    expect_line(probe, "RECORDING");
    during();
    probe.send_signal(SIGUSR2);
    const auto line = expect_line(probe, "TAKE").value_or("");
    Take take;
    take.name = line.substr(0, line.find(' '));
    const auto loaded = sampler::load_wav_resampled_48k(folder / take.name);
    EXPECT_TRUE(loaded.ok()) << loaded.error;
    take.samples = loaded.samples;
    EXPECT_EQ(std::to_string(take.samples.size()), line.substr(line.find(' ') + 1));
    EXPECT_EQ(soxi_format(folder / take.name),
              "1\n48000\n16\nSigned Integer PCM\n" + std::to_string(take.samples.size()) + "\n");
    return take;
}

void expect_clean_end(ChildProcess& probe) {
    probe.send_signal(SIGTERM);
    EXPECT_EQ(probe.read_line(LINE_TIMEOUT), "DONE");
    EXPECT_EQ(probe.wait_exit(LINE_TIMEOUT), 0);
}

// A PulseAudio server whose default input is a pipe source at one rate, fed by the tone writer, and the
// probe on it.
struct PulseMic {
    explicit PulseMic(std::uint32_t rate_hz)
        : pulse(rate_hz), writer(pulse.mic_fifo(), rate_hz, TONE_HZ), rate(rate_hz) {}

    // Starts the probe and waits until the input is heard.
    void start() {
        ASSERT_TRUE(pulse.running()) << pulse.failure();
        ASSERT_TRUE(writer.open());
        probe = start_probe(pulse.env(), dir.path());
        opened = expect_opened(*probe);
        ASSERT_TRUE(expect_line(*probe, "LIVE"));
    }

    // A take of a second of loud tone between quiet stretches; `first` is the index of its first loud
    // sample in the writer's stream.
    Take loud_second(std::size_t& first) {
        auto take = record_take(*probe, dir.path(), [&] {
            std::this_thread::sleep_for(300ms);  // quiet: nothing is kept
            first = writer.burst(rate, rate / 2);
            std::this_thread::sleep_for(300ms);  // what the server still holds
        });
        expect_clean_end(*probe);
        return take;
    }

    PulseNullSinkServer pulse;
    PipeToneWriter writer;
    std::uint32_t rate;
    TempDir dir;
    std::unique_ptr<ChildProcess> probe;
    OpenedInput opened;
};

TEST(MicServers, OnPulseAudioATakeIsTheSoundFromTheFirstLoudSampleTo5msAfterTheLast) {
    PulseMic mic(48000);
    ASSERT_NO_FATAL_FAILURE(mic.start());
    EXPECT_EQ(mic.opened.status, "MIC 48kHz");
    EXPECT_NE(mic.opened.device.find("FIFO"), std::string::npos) << mic.opened.device;
    std::size_t first = 0;
    const auto take = mic.loud_second(first);
    EXPECT_EQ(take.name, "mic_take_02.wav");

    // The sound as written: the take starts at the first loud sample at the threshold and ends 240
    // quiet samples after the last one at the trim level (both 0.015 here).
    std::size_t start = first;
    while (std::fabs(mic.writer.sample(start)) < sampler::MIC_THRESHOLD) {
        ++start;
    }
    std::size_t last = first + 48000 - 1;
    while (std::fabs(mic.writer.sample(last)) < sampler::MIC_THRESHOLD) {
        --last;
    }
    std::vector<float> expected;
    for (std::size_t i = start; i <= last + 240; ++i) {
        expected.push_back(mic.writer.sample(i));
    }
    expect_pcm16_take(take.samples, expected);
    EXPECT_NEAR(take_pitch(take.samples), TONE_HZ, 0.5);
}

TEST(MicServers, APulseAudioSourceAt44kHzIsOpenedAt48kHzAndKeepsItsPitch) {
    PulseMic mic(44100);
    ASSERT_NO_FATAL_FAILURE(mic.start());
    EXPECT_EQ(mic.opened.status, "MIC 48kHz");
    EXPECT_EQ(mic.opened.rate, "48000");
    std::size_t first = 0;
    const auto take = mic.loud_second(first);
    // One second of sound and 5 ms after it, give or take the server's resampling at the edges.
    EXPECT_NEAR(static_cast<double>(take.samples.size()), 48240.0, 100.0);
    EXPECT_GE(std::fabs(take.samples.front()), sampler::MIC_THRESHOLD - 1.0f / 32767.0f);
    EXPECT_NEAR(take_pitch(take.samples), TONE_HZ, 0.5);
}

TEST(MicServers, OnAJackServerAt44kHzTheTakeIsConvertedTo48kHzAtItsPitch) {
    JackDummyServer jack(44100);
    ASSERT_TRUE(jack.running()) << jack.failure();
    // A sine of 44100 / 200 = 220.5 Hz at amplitude 0.2 on its first port.
    ChildProcess tone({"jack_simple_client"}, jack.env());
    TempDir dir;
    auto probe = start_probe(jack.env(), dir.path());
    const auto opened = expect_opened(*probe);
    ASSERT_EQ(opened.status, "MIC 44kHz") << jack.failure() << probe->stderr_text();
    EXPECT_EQ(opened.rate, "44100");
    bool connected = false;
    for (int attempt = 0; attempt < 100 && !connected; ++attempt) {
        connected =
            run_command({"jack_connect", "jack_simple_client:output1", "quillmoth_mic:inport 0"}, jack.env(), 10s)
                .exit_status == 0;
        if (!connected) {
            std::this_thread::sleep_for(100ms);  // the tone client may still be starting
        }
    }
    ASSERT_TRUE(connected) << run_command({"jack_lsp"}, jack.env()).output;
    ASSERT_TRUE(expect_line(*probe, "LIVE"));

    const auto started = std::chrono::steady_clock::now();
    const auto take = record_take(*probe, dir.path(), [] { std::this_thread::sleep_for(1s); });
    const std::chrono::duration<double> recorded = std::chrono::steady_clock::now() - started;
    expect_clean_end(*probe);
    stop_child(tone);
    // Between the second asked for and the time the test saw pass (a loaded machine delivers start and
    // stop late).
    const double take_seconds = static_cast<double>(take.samples.size()) / 48000.0;
    EXPECT_GE(take_seconds, 1.0 - 0.2);
    EXPECT_LE(take_seconds, recorded.count() + 0.2);
    EXPECT_GE(std::fabs(take.samples.front()), sampler::MIC_THRESHOLD - 1.0f / 32767.0f);
    // Stored as if at 48 kHz it would sound at 240 Hz.
    EXPECT_NEAR(take_pitch(take.samples), 220.5, 0.5);
}

TEST(MicServers, WithNoServerTakesAreTheSyntheticToneNumberedAfterTheTakesInTheFolder) {
    const EnvChanges nowhere = {{"JACK_DEFAULT_SERVER", "qm-absent-" + std::to_string(getpid())},
                                {"JACK_NO_START_SERVER", "1"},
                                {"PULSE_SERVER", "unix:/nonexistent/qm-absent"}};
    TempDir dir;
    const auto samples = dir / "samples";
    (void)sampler::ensure_default_wav_bank(samples);
    ASSERT_FALSE(sampler::save_wav_48k(samples / "mic_take_02.wav", std::vector<float>(4800, 0.25f)));
    const auto earlier = read_file_text(samples / "mic_take_02.wav");

    auto probe = start_probe(nowhere, samples);
    const auto opened = expect_opened(*probe);
    EXPECT_EQ(opened.status, "SYNTH MIC (NO MIC)");
    EXPECT_EQ(opened.device, "SYNTH MIC");
    EXPECT_EQ(opened.rate, "48000");
    for (const auto& [name, seconds] : {std::pair{"mic_take_03.wav", 1.0}, std::pair{"mic_take_04.wav", 0.5}}) {
        SCOPED_TRACE(name);
        const auto started = std::chrono::steady_clock::now();
        const auto take = record_take(
            *probe, samples, [wait = seconds] { std::this_thread::sleep_for(std::chrono::duration<double>(wait)); });
        const std::chrono::duration<double> recorded = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(take.name, name);
        // The probe hears start and stop later than they were sent, by as much as a loaded machine
        // delays it, so the take lies between the time asked for and the time the test saw pass.
        const double take_seconds = static_cast<double>(take.samples.size()) / 48000.0;
        EXPECT_GE(take_seconds, seconds - 0.15);
        EXPECT_LE(take_seconds, recorded.count() + 0.15);
        ASSERT_GT(take.samples.size(), 4096u);
        // The first eighth of a second is C4, whatever phase the tone was left at by an earlier take.
        EXPECT_NEAR(peak_frequency(std::span<const float>(take.samples).first(4096), 48000.0), 261.63, 2.0);
        if (take.name == "mic_take_03.wav") {
            // The tone from its start: the trim removes only the attack's first quiet samples.
            const auto reference = reference_synthetic_tone(take.samples.size() + 240);
            const auto bounds = sampler::trim_take_bounds(reference, sampler::MIC_THRESHOLD);
            ASSERT_LT(bounds.start, 240u);
            expect_pcm16_take(take.samples,
                              std::span<const float>(reference).subspan(bounds.start, take.samples.size()));
        }
    }
    expect_clean_end(*probe);
    EXPECT_EQ(read_file_text(samples / "mic_take_02.wav"), earlier);
}

}  // namespace
}  // namespace quillmoth::test
