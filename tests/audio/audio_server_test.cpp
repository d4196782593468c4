// The bridge on real audio servers, each started here: a JACK dummy server and a PulseAudio null sink,
// with the output captured and measured, and RtAudio with no server at all. The bridge runs in a child
// process (the probe) so that a hung server cannot hang the test run.
#include "support/audio_servers.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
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

// Stops a playing probe the way a user quits: it must close the bridge and end by itself.
void expect_clean_end(ChildProcess& probe) {
    probe.send_signal(SIGTERM);
    EXPECT_EQ(probe.read_line(LINE_TIMEOUT), "DONE");
    EXPECT_EQ(probe.wait_exit(LINE_TIMEOUT), 0);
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
    auto probe = start_probe(jack.env());
    const auto status = probe_status(*probe);
    ASSERT_TRUE(status) << probe->stderr_text();
    EXPECT_EQ(*status, "JACK 48kHz/256f");

    TempDir dir;
    const auto capture = dir / "capture.wav";
    const auto recorded = run_command(
        {"jack_rec", "-f", capture.string(), "-d", "1", "-b", "16", "quillmoth:outport 0", "quillmoth:outport 1"},
        jack.env(), 20s);
    EXPECT_EQ(recorded.exit_status, 0);
    EXPECT_GT(sox_rms(capture), 0.01);
    expect_clean_end(*probe);
}

TEST(AudioServers, OnPulseAudioTheNoteReachesTheNullSink) {
    PulseNullSinkServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    TempDir dir;
    auto probe = start_probe(pulse.env());
    const auto status = probe_status(*probe);
    ASSERT_TRUE(status) << probe->stderr_text();
    EXPECT_EQ(*status, "PULSE 48kHz/256f");

    // Raw float frames from the sink's monitor until half a second has arrived (parec needs a short
    // latency, or it hands over nothing before it stops, and a busy machine delays its start). Only the
    // level counts: the first part of a capture is often missing.
    const auto capture = dir / "capture.f32";
    constexpr std::uintmax_t HALF_A_SECOND = 24000 * 2 * sizeof(float);
    {
        ChildProcess recorder({"/bin/sh", "-c",
                               "exec parec -d qm_null.monitor --latency-msec=20 --rate=48000 "
                               "--channels=2 --format=float32le --raw > '" +
                                   capture.string() + "'"},
                              pulse.env());
        const auto give_up = std::chrono::steady_clock::now() + 30s;
        const auto captured = [&] {
            std::error_code missing;  // the file may not exist yet, and then file_size gives all ones
            const auto size = std::filesystem::file_size(capture, missing);
            return missing ? 0 : size;
        };
        while (captured() < HALF_A_SECOND && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
        }
        stop_child(recorder);
    }
    const auto bytes = read_file_text(capture);
    EXPECT_GE(bytes.size(), HALF_A_SECOND);
    EXPECT_GT(float_bytes_rms(bytes), 0.01);
    expect_clean_end(*probe);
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
