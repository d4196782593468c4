// The bridge on real audio servers, each started here: a JACK dummy server and a PulseAudio null sink,
// with the output captured and measured, each server killed under the playing bridge and started again,
// and RtAudio with no server at all. The bridge runs in a child process (the probe) so that a hung server
// cannot hang the test run.
#include "support/audio_servers.hpp"
#include "support/child_process.hpp"
#include "support/sanitized_build.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillmoth::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto LINE_TIMEOUT = 30s;
constexpr double TICKS_PER_SECOND = 48.0;  // the probe's 120 bpm x 24 ticks per beat

// Whether this process may run a thread with SCHED_FIFO; the probes inherit the same rights, and without
// them every status carries the refusal.
bool realtime_permitted() {
    bool permitted = false;
    std::thread([&] {
        sched_param parameters{};
        parameters.sched_priority = 1;
        permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    }).join();
    return permitted;
}

std::string with_realtime_verdict(const std::string& status) {
    static const bool permitted = realtime_permitted();
    return permitted ? status : status + " RT REFUSED";
}

double seconds_now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// A running probe and what it has said: its status lines, and its tick counts with their times.
class Probe {
public:
    // The probe with `extra` arguments, its command line behind `wrapper` (a program that runs it).
    explicit Probe(const EnvChanges& env, std::vector<std::string> extra = {}, std::vector<std::string> wrapper = {}) {
        std::vector<std::string> argv = std::move(wrapper);
        argv.push_back(QM_AUDIO_BRIDGE_PROBE);
        argv.insert(argv.end(), extra.begin(), extra.end());
        process = std::make_unique<ChildProcess>(argv, env);
    }

    // Reads lines until one satisfies `done` (true) or the time is up (false).
    bool read_until(const std::function<bool(const std::string&)>& done, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const auto line = process->read_line(std::max(left, 1ms));
            if (!line) {
                return false;
            }
            record(*line);
            if (done(*line)) {
                return true;
            }
        }
        return false;
    }
    // True once the status reads `status` (perhaps already); false at the timeout.
    bool wait_for_status(const std::string& status, Clock::duration timeout) {
        return this->status == status ||
               read_until([&](const std::string& line) { return line == "STATUS " + status; }, timeout);
    }
    bool wait_for_status_starting(const std::string& start, Clock::duration timeout) {
        return status.rfind(start, 0) == 0 ||
               read_until([&](const std::string& line) { return line.rfind("STATUS " + start, 0) == 0; }, timeout);
    }
    void read_for(Clock::duration time) {
        (void)read_until([](const std::string&) { return false; }, time);
    }

    // Stops the probe the way a user quits: it must close the bridge and end by itself.
    void expect_clean_end() {
        process->send_signal(SIGTERM);
        EXPECT_TRUE(read_until([](const std::string& line) { return line == "DONE"; }, LINE_TIMEOUT));
        EXPECT_EQ(process->wait_exit(LINE_TIMEOUT), 0);
    }

    std::unique_ptr<ChildProcess> process;
    std::string status;
    std::string start_line;
    std::vector<std::pair<double, double>> ticks;  // (monotonic seconds, tick count)

private:
    void record(const std::string& line) {
        if (line.rfind("STATUS ", 0) == 0) {
            status = line.substr(7);
        } else if (line.rfind("LINE ", 0) == 0) {
            start_line = line.substr(5);
        } else if (line.rfind("TICKS ", 0) == 0) {
            std::istringstream fields(line.substr(6));
            double at = 0, count = 0;
            fields >> at >> count;
            ticks.emplace_back(at, count);
        }
    }
};

// The slope of the least-squares line through the tick counts from `from` to `to`: the tick rate, free
// of the jitter of single records.
double tick_rate(const std::vector<std::pair<double, double>>& ticks, double from, double to) {
    double n = 0, mean_t = 0, mean_y = 0;
    for (const auto& [t, y] : ticks) {
        if (t >= from && t <= to) {
            n += 1;
            mean_t += t;
            mean_y += y;
        }
    }
    if (n < 10) {
        return -1.0;
    }
    mean_t /= n;
    mean_y /= n;
    double covariance = 0, variance = 0;
    for (const auto& [t, y] : ticks) {
        if (t >= from && t <= to) {
            covariance += (t - mean_t) * (y - mean_y);
            variance += (t - mean_t) * (t - mean_t);
        }
    }
    return covariance / variance;
}

// The longest time between two tick records from `from` on: a frozen sequencer shows here.
double longest_tick_gap(const std::vector<std::pair<double, double>>& ticks, double from, double to) {
    double longest = 0, previous = from;
    for (const auto& [t, y] : ticks) {
        if (t >= from && t <= to) {
            longest = std::max(longest, t - previous);
            previous = t;
        }
    }
    return std::max(longest, to - previous);
}

// Every thread's CPU time (user and system) in clock ticks, by thread id, with its name.
std::map<std::string, std::pair<std::string, long>> thread_cpu_ticks(pid_t pid) {
    std::map<std::string, std::pair<std::string, long>> threads;
    std::error_code gone;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long user = 0, system = 0;
        for (int index = 3; fields >> field; ++index) {  // fields 14 and 15: utime, stime
            if (index == 14) {
                user = std::stol(field);
            } else if (index == 15) {
                system = std::stol(field);
                break;
            }
        }
        threads[entry.path().filename().string()] = {text.substr(open + 1, close - open - 1), user + system};
    }
    return threads;
}

struct BusiestThread {
    std::string name;
    double share_of_a_core = 0;
};

BusiestThread busiest_thread(const std::map<std::string, std::pair<std::string, long>>& before,
                             const std::map<std::string, std::pair<std::string, long>>& after, double seconds) {
    BusiestThread busiest;
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& [tid, named] : after) {
        const auto earlier = before.find(tid);
        const long start = earlier == before.end() ? 0 : earlier->second.second;
        const double share = static_cast<double>(named.second - start) / ticks_per_second / seconds;
        if (share > busiest.share_of_a_core) {
            busiest = {named.first, share};
        }
    }
    return busiest;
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

// One second of the probe's JACK output ports.
double jack_capture_rms(const JackDummyServer& jack) {
    TempDir dir;
    const auto capture = dir / "capture.wav";
    const auto recorded = run_command(
        {"jack_rec", "-f", capture.string(), "-d", "1", "-b", "16", "quillmoth:outport 0", "quillmoth:outport 1"},
        jack.env(), 20s);
    return recorded.exit_status == 0 ? sox_rms(capture) : -1.0;
}

// Raw float frames from the null sink's monitor until half a second has arrived (parec needs a short
// latency, or it hands over nothing before it stops, and a busy machine delays its start). Only the
// level counts: the first part of a capture is often missing.
double pulse_capture_rms(const PulseNullSinkServer& pulse) {
    TempDir dir;
    const auto capture = dir / "capture.f32";
    constexpr std::uintmax_t HALF_A_SECOND = 24000 * 2 * sizeof(float);
    {
        ChildProcess recorder({"/bin/sh", "-c",
                               "exec parec -d qm_null.monitor --latency-msec=20 --rate=48000 "
                               "--channels=2 --format=float32le --raw > '" +
                                   capture.string() + "'"},
                              pulse.env());
        const auto give_up = Clock::now() + 30s;
        const auto captured = [&] {
            std::error_code missing;  // the file may not exist yet, and then file_size gives all ones
            const auto size = std::filesystem::file_size(capture, missing);
            return missing ? 0 : size;
        };
        while (captured() < HALF_A_SECOND && Clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
        }
        stop_child(recorder);
    }
    const auto bytes = read_file_text(capture);
    return bytes.size() >= HALF_A_SECOND ? float_bytes_rms(bytes) : -1.0;
}

TEST(AudioServers, OnJackTheNoteComesOutOfTheServerAndTheStatusNamesTheServersPeriod) {
    JackDummyServer jack(48000, 1024);
    ASSERT_TRUE(jack.running()) << jack.failure();
    Probe probe(jack.env());
    ASSERT_TRUE(probe.wait_for_status(with_realtime_verdict("JACK 48kHz/1024f"), LINE_TIMEOUT))
        << probe.status << "\n"
        << probe.process->stderr_text();
    EXPECT_GT(jack_capture_rms(jack), 0.01);
    probe.expect_clean_end();
}

TEST(AudioServers, OnPulseAudioTheNoteReachesTheNullSink) {
    PulseNullSinkServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.failure();
    Probe probe(pulse.env());
    ASSERT_TRUE(probe.wait_for_status(with_realtime_verdict("PULSE 48kHz/256f"), LINE_TIMEOUT))
        << probe.status << "\n"
        << probe.process->stderr_text();
    EXPECT_GT(pulse_capture_rms(pulse), 0.01);
    probe.expect_clean_end();
}

// Without a server nothing of the audio libraries reaches the terminal (RtAudio's probe of a PulseAudio
// that does not run, the ALSA library's complaints about a machine without a sound card): only the
// program's own line says what happened.
TEST(AudioServers, WithNoServerTheClockRunsAndTheLibrariesSayNothing) {
    TempDir runtime;
    const EnvChanges nowhere = {{"JACK_DEFAULT_SERVER", "qm-absent-" + std::to_string(getpid())},
                                {"JACK_NO_START_SERVER", "1"},
                                {"PULSE_SERVER", "unix:" + (runtime / "no-pulse").string()},
                                {"XDG_RUNTIME_DIR", runtime.path().string()}};
    Probe probe(nowhere, {"--seconds", "2.5"});
    ASSERT_TRUE(probe.read_until([](const std::string& line) { return line == "DONE"; }, LINE_TIMEOUT))
        << probe.process->stderr_text();
    EXPECT_EQ(probe.process->wait_exit(LINE_TIMEOUT), 0);
    EXPECT_EQ(probe.status, with_realtime_verdict("CLOCK (NO AUDIO DEVICE)"));
    EXPECT_EQ(probe.start_line.rfind("Audio output: CLOCK (NO AUDIO DEVICE)", 0), 0u) << probe.start_line;
    EXPECT_NE(probe.start_line.find("no device on JACK, PULSE, ALSA"), std::string::npos) << probe.start_line;
    EXPECT_GT(tick_rate(probe.ticks, 0, 1e12), 0.0) << "the sequencer runs on the clock";
    // One attempt on the default device every two seconds, as quiet as the first.
    EXPECT_EQ(probe.process->stderr_text(), "");
}

// Without the right to real-time scheduling (CAP_SYS_NICE dropped, no RLIMIT_RTPRIO or RLIMIT_NICE) both
// the device's thread and the clock's are refused, and the status says so.
TEST(AudioServers, ARefusedRealTimeIsShownInTheStatus) {
    const std::vector<std::string> unprivileged = {"setpriv", "--bounding-set=-sys_nice", "prlimit", "--rtprio=0",
                                                   "--nice=0"};
    if (run_command({"setpriv", "--bounding-set=-sys_nice", "prlimit", "--rtprio=0", "--nice=0", "true"}).exit_status !=
        0) {
        GTEST_SKIP() << "setpriv or prlimit cannot take the rights away here";
    }
    JackDummyServer jack;
    ASSERT_TRUE(jack.running()) << jack.failure();
    const EnvChanges absent = {{"JACK_DEFAULT_SERVER", "qm-absent-" + std::to_string(getpid())},
                               {"JACK_NO_START_SERVER", "1"}};
    const struct {
        EnvChanges env;
        const char* status;
    } cases[] = {{jack.env(), "JACK 48kHz/256f RT REFUSED"}, {absent, "CLOCK (NO AUDIO DEVICE) RT REFUSED"}};
    for (const auto& c : cases) {
        Probe probe(c.env, {"--api", "jack"}, unprivileged);
        EXPECT_TRUE(probe.wait_for_status(c.status, LINE_TIMEOUT)) << probe.status << "\n"
                                                                   << probe.process->stderr_text();
        probe.expect_clean_end();
    }
}

// The server killed under the playing bridge: the song goes on at its tempo on the clock (no runaway, no
// freeze), no thread keeps a core busy, and once the server is back the engine plays through it again.
struct KillCase {
    const char* name;
    const char* api;
    const char* lost_status;
};

class ServerKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(ServerKill, TheSongKeepsTimeOnTheClockAndReturnsToTheServer) {
    const KillCase& c = GetParam();
    const bool jack_case = std::string(c.api) == "jack";
    std::unique_ptr<JackDummyServer> jack;
    std::unique_ptr<PulseNullSinkServer> pulse;
    EnvChanges env;
    std::string device_status;
    if (jack_case) {
        jack = std::make_unique<JackDummyServer>();
        ASSERT_TRUE(jack->running()) << jack->failure();
        env = jack->env();
        device_status = with_realtime_verdict("JACK 48kHz/256f");
    } else {
        pulse = std::make_unique<PulseNullSinkServer>();
        ASSERT_TRUE(pulse->running()) << pulse->failure();
        env = pulse->env();
        device_status = with_realtime_verdict("PULSE 48kHz/256f");
    }
    Probe probe(env, {"--api", c.api});
    ASSERT_TRUE(probe.wait_for_status(device_status, LINE_TIMEOUT)) << probe.status << "\n"
                                                                    << probe.process->stderr_text();
    probe.read_for(2s);
    ASSERT_FALSE(probe.ticks.empty()) << "the song plays on the device";

    const double killed_at = seconds_now();
    jack ? jack->kill() : pulse->kill();
    ASSERT_TRUE(probe.wait_for_status(with_realtime_verdict(std::string("CLOCK (") + c.lost_status + ")"), 5s))
        << probe.status;
    const double noticed_at = seconds_now();
    const auto cpu_before = thread_cpu_ticks(probe.process->process_id());
    probe.read_for(3s);
    const double window_end = seconds_now();
    const auto busiest =
        busiest_thread(cpu_before, thread_cpu_ticks(probe.process->process_id()), window_end - noticed_at);
    const double rate = tick_rate(probe.ticks, noticed_at, window_end);
    const double rate_from_kill = tick_rate(probe.ticks, killed_at, killed_at + 3.0);
    EXPECT_NEAR(rate, TICKS_PER_SECOND, TICKS_PER_SECOND * 0.01);
    EXPECT_NEAR(rate_from_kill, TICKS_PER_SECOND, TICKS_PER_SECOND * 0.01);
    EXPECT_LT(longest_tick_gap(probe.ticks, killed_at, window_end), 0.5);
    // A spinning thread takes a whole core; a sanitizer's build does the same work several times slower.
    EXPECT_LT(busiest.share_of_a_core, test::SANITIZED_BUILD ? 0.5 : 0.1) << busiest.name;

    ASSERT_TRUE(jack ? jack->start_again() : pulse->start_again());
    const double back_at = seconds_now();
    ASSERT_TRUE(probe.wait_for_status(device_status, 10s)) << probe.status;
    const double returned_after = seconds_now() - back_at;
    EXPECT_LT(returned_after, 3.0);
    EXPECT_GT(jack ? jack_capture_rms(*jack) : pulse_capture_rms(*pulse), 0.01) << "the note comes out again";

    std::printf(
        "[ figures  ] %s: noticed %.0f ms after the kill; tick rate %.3f/s over 3 s from then, "
        "%.3f/s over 3 s from the kill (tempo %.0f/s); busiest thread %s at %.1f %% of a core; "
        "back on the server %.2f s after it was ready again\n",
        c.name, (noticed_at - killed_at) * 1000, rate, rate_from_kill, TICKS_PER_SECOND, busiest.name.c_str(),
        busiest.share_of_a_core * 100, returned_after);
    probe.expect_clean_end();
}

INSTANTIATE_TEST_SUITE_P(AudioServers, ServerKill,
                         ::testing::Values(KillCase{"Jack", "jack", "STREAM STOPPED"},
                                           KillCase{"PulseAudio", "pulse", "STREAM LOST"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmoth::test
