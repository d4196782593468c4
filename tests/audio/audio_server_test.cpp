// The bridge on real audio servers, each started here: a JACK dummy server and a PulseAudio null sink,
// with the output captured and measured, and RtAudio with no server at all. The bridge runs in a child
// process (the probe) so that a hung server cannot hang the test run.
#include "support/audio_servers.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quillmoth::test {
namespace {

using namespace std::chrono_literals;

constexpr auto LINE_TIMEOUT = 30s;

std::unique_ptr<ChildProcess> start_probe(const EnvChanges& env, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {QM_AUDIO_BRIDGE_PROBE};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(argv, env);
}

// The probe's STATUS line, after which it is playing.
std::optional<std::string> probe_status(ChildProcess& probe) {
    const auto status = probe.read_line(LINE_TIMEOUT);
    if (!status || status->rfind("STATUS ", 0) != 0) {
        return std::nullopt;
    }
    const auto playing = probe.read_line(LINE_TIMEOUT);
    if (!playing || *playing != "PLAYING") {
        return std::nullopt;
    }
    return status->substr(7);
}

// RMS of the first channel of a WAV file, from sox's own statistics.
double sox_rms(const std::filesystem::path& path) {
    const auto stat = run_shell("sox '" + path.string() + "' -n remix 1 stat 2>&1");
    const auto at = stat.find("RMS     amplitude:");
    return at == std::string::npos ? -1.0 : std::atof(stat.c_str() + at + 18);
}

// RMS of raw native floats.
double float_bytes_rms(const std::string& bytes) {
    const std::size_t count = bytes.size() / sizeof(float);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        float v = 0.0f;
        std::memcpy(&v, bytes.data() + i * sizeof v, sizeof v);
        sum += static_cast<double>(v) * v;
    }
    return count == 0 ? -1.0 : std::sqrt(sum / static_cast<double>(count));
}

TEST(AudioServers, OnJackTheNoteComesOutOfTheServer) {
    JackDummyServer jack;
    ASSERT_TRUE(jack.running()) << jack.failure();
    TempDir dir;
    auto probe = start_probe(jack.env(), {"--seconds", "6"});
    const auto status = probe_status(*probe);
    ASSERT_TRUE(status) << probe->stderr_text();
    EXPECT_EQ(*status, "JACK 48kHz/256f");

    const auto capture = dir / "capture.wav";
    const auto recorded = run_command({"jack_rec", "-f", capture.string(), "-d", "1", "-b", "16",
                                       "quillmoth:outport 0", "quillmoth:outport 1"},
                                      jack.env(), 20s);
    EXPECT_EQ(recorded.exit_status, 0);
    EXPECT_GT(sox_rms(capture), 0.01);
    EXPECT_EQ(probe->read_line(LINE_TIMEOUT), "DONE");
    EXPECT_EQ(probe->wait_exit(LINE_TIMEOUT), 0);
}

TEST(AudioServers, OnPulseAudioTheNoteReachesTheNullSink) {
    PulseNullSinkServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    auto probe = start_probe(pulse.env(), {"--seconds", "6"});
    const auto status = probe_status(*probe);
    ASSERT_TRUE(status) << probe->stderr_text();
    EXPECT_EQ(*status, "PULSE 48kHz/256f");

    // Raw float frames from the sink's monitor for two seconds (with a short latency, or parec hands
    // over nothing before it is stopped); the first part of a capture is often missing, so only the
    // level counts, over at least a fifth of a second.
    const auto recorded = run_command({"timeout", "-s", "INT", "2", "parec", "-d", "qm_null.monitor", "--latency-msec=20",
                                       "--rate=48000", "--channels=2", "--format=float32le", "--raw"},
                                      pulse.env(), 20s);
    EXPECT_GT(recorded.output.size(), 9600u * 2 * sizeof(float));
    EXPECT_GT(float_bytes_rms(recorded.output), 0.01);
    EXPECT_EQ(probe->read_line(LINE_TIMEOUT), "DONE");
    EXPECT_EQ(probe->wait_exit(LINE_TIMEOUT), 0);
}

TEST(AudioServers, WithNoServerRtAudioFindsNoDeviceAndTheClockRuns) {
    const EnvChanges nowhere = {{"JACK_DEFAULT_SERVER", "qm-absent-" + std::to_string(getpid())},
                                {"JACK_NO_START_SERVER", "1"}};
    auto probe = start_probe(nowhere, {"--api", "jack", "--seconds", "0.5"});
    const auto status = probe_status(*probe);
    ASSERT_TRUE(status) << probe->stderr_text();
    EXPECT_EQ(*status, "CLOCK (NO AUDIO DEVICE)");
    EXPECT_EQ(probe->read_line(LINE_TIMEOUT), "DONE");
    EXPECT_EQ(probe->wait_exit(LINE_TIMEOUT), 0);
}

}  // namespace
}  // namespace quillmoth::test
