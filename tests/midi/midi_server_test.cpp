// The router on a real MIDI server: a private JACK server started here (in synchronous mode, so that a
// busy machine delays events instead of dropping them), the router in one child process (the probe) and
// a keyboard-and-synth peer on RtMidi in another, so that a hung server or a crashing client cannot take
// the test run with it.
#include "support/audio_servers.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quillmoth::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto LINE_TIMEOUT = 20s;
// The router looks for ports every 1.2 s; the rest is the probe's 16 ms turn and a busy machine.
constexpr auto SCAN_INTERVAL = 1200ms;
constexpr auto SCAN_SLACK = 600ms;
constexpr double FOUND_WITHIN_MS = std::chrono::duration<double, std::milli>(SCAN_INTERVAL + SCAN_SLACK).count();

constexpr const char* KEYBOARD_PORT = "test-keyboard:keys";
constexpr const char* SYNTH_PORT = "test-synth:synth";
constexpr const char* STANDBY = "USB STANDBY ([M] SIMULATE)";
constexpr const char* NO_OUTPUT_PORT = "INTERNAL MONITOR (NO EXT PORT)";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// "STATUS <hotplug>\t<in>\t<out>\t<in names>\t<out names>" from the probe.
struct ProbeStatus {
    bool hotplug = false;
    std::string in_status;
    std::string out_status;
    std::vector<std::string> in_names;
    std::vector<std::string> out_names;
    Clock::time_point seen_at;
};

std::optional<ProbeStatus> parse_status(const std::string& line) {
    if (line.rfind("STATUS ", 0) != 0) {
        return std::nullopt;
    }
    const auto fields = split(line.substr(7), '\t');
    if (fields.size() != 5) {
        return std::nullopt;
    }
    return ProbeStatus{fields[0] == "1",      fields[1],   fields[2], split(fields[3], '|'),
                       split(fields[4], '|'), Clock::now()};
}

// "IN #i: name" / "OUT #i: name" where i is the name's place in the listing.
std::string connected_text(const char* direction, const std::vector<std::string>& names, const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) {
        return std::string(direction) + " (" + name + " not listed)";
    }
    return std::string(direction) + " #" + std::to_string(at - names.begin()) + ": " + name;
}

// A helper program with a writable stdin, read line by line.
class Helper {
public:
    Helper(const std::string& program, const EnvChanges& env, std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        child = std::make_unique<ChildProcess>(argv, env, true);
    }
    // Asked to quit first even when a test stopped half-way: a JACK client whose process is killed leaves
    // jackd unable to unregister at its own exit, and the machine's few JACK server slots leak.
    ~Helper() {
        if (!child->wait_exit(0ms) && (!child->write_line("QUIT") || !child->wait_exit(5s))) {
            stop_child(*child, 5s);
        }
    }

    // Reads lines until one satisfies `wanted`; the others are kept in `skipped`.
    std::optional<std::string> read_until(const std::function<bool(const std::string&)>& wanted,
                                          std::chrono::milliseconds timeout = LINE_TIMEOUT) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const auto line = child->read_line(std::max(left, 1ms));
            if (!line) {
                return std::nullopt;
            }
            if (wanted(*line)) {
                return line;
            }
            skipped.push_back(*line);
        }
        return std::nullopt;
    }
    std::optional<std::string> read_line_starting(const std::string& prefix) {
        return read_until([&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    // Sends a command and waits for its one-line answer.
    bool command(const std::string& line, const std::string& answer) {
        return child->write_line(line) && read_line_starting(answer).has_value();
    }
    std::optional<ProbeStatus> next_status(const std::function<bool(const ProbeStatus&)>& wanted,
                                           std::chrono::milliseconds timeout = LINE_TIMEOUT) {
        const auto line = read_until(
            [&](const std::string& l) {
                const auto status = parse_status(l);
                return status && wanted(*status);
            },
            timeout);
        return line ? parse_status(*line) : std::nullopt;
    }
    std::string failure() const { return child->stderr_text(); }

    std::unique_ptr<ChildProcess> child;
    std::vector<std::string> skipped;
};

struct PeerMessage {
    std::int64_t steady_us = 0;
    std::vector<std::uint8_t> bytes;
};

// Everything the peer's synth received since the last dump.
std::vector<PeerMessage> dump(Helper& peer) {
    std::vector<PeerMessage> out;
    if (!peer.child->write_line("DUMP")) {
        return out;
    }
    while (const auto line = peer.child->read_line(LINE_TIMEOUT)) {
        if (*line == "END") {
            break;
        }
        if (line->rfind("RECV ", 0) != 0) {
            continue;
        }
        std::istringstream words(line->substr(5));
        PeerMessage m;
        words >> m.steady_us;
        unsigned int byte = 0;
        while (words >> std::hex >> byte) {
            m.bytes.push_back(static_cast<std::uint8_t>(byte));
        }
        out.push_back(std::move(m));
    }
    return out;
}

// Dumps until `done` holds for what has arrived, or the timeout passes.
std::vector<PeerMessage> collect(Helper& peer, const std::function<bool(const std::vector<PeerMessage>&)>& done,
                                 std::chrono::milliseconds timeout = 5s) {
    std::vector<PeerMessage> all;
    const auto deadline = Clock::now() + timeout;
    while (!done(all) && Clock::now() < deadline) {
        for (auto& m : dump(peer)) {
            all.push_back(std::move(m));
        }
        std::this_thread::sleep_for(20ms);
    }
    return all;
}

std::vector<PeerMessage> collect(Helper& peer, std::size_t count) {
    return collect(peer, [count](const std::vector<PeerMessage>& all) { return all.size() >= count; });
}

std::vector<std::vector<std::uint8_t>> bytes_of(const std::vector<PeerMessage>& messages) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& m : messages) {
        out.push_back(m.bytes);
    }
    return out;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Opens the peer's ports and waits for the probe to connect to both on one scan.
void expect_found(Helper& probe, Helper& peer, const char* when) {
    ASSERT_TRUE(peer.command("OPEN", "OPENED")) << peer.failure();
    const auto opened = Clock::now();
    const auto status =
        probe.next_status([](const ProbeStatus& s) { return s.in_status.rfind("IN #", 0) == 0; }, SCAN_INTERVAL + 5s);
    ASSERT_TRUE(status) << when << "\n" << probe.failure();
    EXPECT_TRUE(status->hotplug) << when;
    EXPECT_EQ(status->in_status, connected_text("IN", status->in_names, KEYBOARD_PORT)) << when;
    EXPECT_EQ(status->out_status, connected_text("OUT", status->out_names, SYNTH_PORT)) << when;
    // Our own input port is a destination like any other, and passed over.
    EXPECT_NE(std::find(status->out_names.begin(), status->out_names.end(), "quillmoth-usb-midi-in:midi_in"),
              status->out_names.end())
        << when;
    const double found_ms = ms_between(opened, status->seen_at);
    std::printf("[ figures  ] %s: ports found %.0f ms after they appeared\n", when, found_ms);
    EXPECT_LE(found_ms, FOUND_WITHIN_MS) << when;
}

TEST(MidiServer, PeerPortsAreFoundCarryMessagesBothWaysAndAreFoundAgain) {
    JackDummyServer jack(JackDummyServer::Mode::Synchronous);
    ASSERT_TRUE(jack.running()) << jack.failure();
    Helper probe(QM_MIDI_ROUTER_PROBE, jack.env());
    ASSERT_EQ(probe.child->read_line(LINE_TIMEOUT), "LAYER jack") << probe.failure();
    const auto first = probe.next_status([](const ProbeStatus&) { return true; });
    ASSERT_TRUE(first) << probe.failure();
    EXPECT_EQ(first->in_status, STANDBY);
    EXPECT_EQ(first->out_status, NO_OUTPUT_PORT);

    Helper peer(QM_MIDI_PEER, jack.env());
    expect_found(probe, peer, "first plug-in");

    // Notes and controllers arrive in order; the program change, Active Sensing and the clock do not.
    for (const char* message : {"90 3C 64", "B0 4A 40", "C0 05", "FE", "F8", "80 3C 00", "91 48 7F"}) {
        ASSERT_TRUE(peer.command(std::string("SEND ") + message, "SENT"));
    }
    probe.skipped.clear();
    ASSERT_TRUE(probe.read_line_starting("INPUT ON 1 72 127")) << probe.failure();
    EXPECT_EQ(probe.skipped, (std::vector<std::string>{"INPUT ON 0 60 100", "INPUT CC 0 74 64", "INPUT OFF 0 60"}));

    // Packets handed to the router reach the synth, byte for byte.
    for (const char* message : {"90 40 50", "B1 07 64", "F8"}) {
        ASSERT_TRUE(probe.command(std::string("SEND ") + message, "QUEUED"));
    }
    EXPECT_EQ(bytes_of(collect(peer, 3)),
              (std::vector<std::vector<std::uint8_t>>{{0x90, 0x40, 0x50}, {0xB1, 0x07, 0x64}, {0xF8}}));

    // The peer goes away: both directions fall back on the same scan, and poll_hotplug says so.
    ASSERT_TRUE(peer.command("CLOSE", "CLOSED"));
    const auto closed = Clock::now();
    const auto standby =
        probe.next_status([](const ProbeStatus& s) { return s.in_status == STANDBY; }, SCAN_INTERVAL + 5s);
    ASSERT_TRUE(standby) << probe.failure();
    EXPECT_TRUE(standby->hotplug);
    EXPECT_EQ(standby->out_status, NO_OUTPUT_PORT);
    const double lost_ms = ms_between(closed, standby->seen_at);
    std::printf("[ figures  ] unplug: standby %.0f ms after the ports closed\n", lost_ms);
    EXPECT_LE(lost_ms, FOUND_WITHIN_MS);

    // It comes back: input and output are connected again, and the output works.
    expect_found(probe, peer, "plugged in again");
    ASSERT_TRUE(probe.command("SEND 92 41 51", "QUEUED"));
    EXPECT_EQ(bytes_of(collect(peer, 1)), (std::vector<std::vector<std::uint8_t>>{{0x92, 0x41, 0x51}}));
    ASSERT_TRUE(peer.command("SEND 90 30 10", "SENT"));
    EXPECT_TRUE(probe.read_line_starting("INPUT ON 0 48 16")) << probe.failure();

    ASSERT_TRUE(probe.command("QUIT", "DONE"));
    EXPECT_EQ(probe.child->wait_exit(LINE_TIMEOUT), 0);
    ASSERT_TRUE(peer.command("QUIT", "BYE"));
    EXPECT_EQ(peer.child->wait_exit(LINE_TIMEOUT), 0);
}

TEST(MidiServer, TheRealLayerDropsActiveSensingButPassesSysExAndTiming) {
    JackDummyServer jack(JackDummyServer::Mode::Synchronous);
    ASSERT_TRUE(jack.running()) << jack.failure();
    Helper peer(QM_MIDI_PEER, jack.env());
    ASSERT_TRUE(peer.command("OPEN", "OPENED")) << peer.failure();
    Helper probe(QM_MIDI_ROUTER_PROBE, jack.env(), {"--raw"});
    ASSERT_EQ(probe.child->read_line(LINE_TIMEOUT), "LAYER jack") << probe.failure();
    ASSERT_EQ(probe.read_line_starting("RAW OPEN"), std::string("RAW OPEN ") + KEYBOARD_PORT) << probe.failure();
    for (const char* message : {"FE", "F8", "F0 7D 01 02 03 F7", "FE", "90 3C 64"}) {
        ASSERT_TRUE(peer.command(std::string("SEND ") + message, "SENT"));
    }
    probe.skipped.clear();
    ASSERT_TRUE(probe.read_line_starting("RAW 90 3C 64")) << probe.failure();
    EXPECT_EQ(probe.skipped, (std::vector<std::string>{"RAW F8", "RAW F0 7D 01 02 03 F7"}));
    ASSERT_TRUE(probe.command("QUIT", "DONE"));
    EXPECT_EQ(probe.child->wait_exit(LINE_TIMEOUT), 0);
    ASSERT_TRUE(peer.command("QUIT", "BYE"));
}

TEST(MidiServer, WithNeitherAlsaNorJackThereIsNoPortLayer) {
    const EnvChanges nowhere = {{"JACK_DEFAULT_SERVER", "qm-absent-" + std::to_string(getpid())},
                                {"JACK_NO_START_SERVER", "1"}};
    Helper probe(QM_MIDI_ROUTER_PROBE, nowhere);
    const bool alsa_sequencer = std::filesystem::exists("/dev/snd/seq");
    EXPECT_EQ(probe.child->read_line(LINE_TIMEOUT), alsa_sequencer ? "LAYER alsa" : "LAYER NONE");
    if (!alsa_sequencer) {
        EXPECT_EQ(probe.child->wait_exit(LINE_TIMEOUT), 3);
    }
}

// Percentile by nearest rank.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Ten seconds of a real engine at 120 bpm (24 clocks a beat: one every 20.833 ms), forwarded by the router
// at the frame loop's cadence (16 ms a turn; QM_MIDI_PROBE_TURN_MS sets another, to see where the spread
// comes from). Only the number of clocks is a pass/fail: the spread of their spacing is printed.
TEST(MidiServer, TheEnginesClockTransportAndNotesReachThePeer) {
    JackDummyServer jack(JackDummyServer::Mode::Synchronous);
    ASSERT_TRUE(jack.running()) << jack.failure();
    const char* turn_ms = std::getenv("QM_MIDI_PROBE_TURN_MS");
    const std::string turn = turn_ms != nullptr ? turn_ms : "16";
    Helper probe(QM_MIDI_ROUTER_PROBE, jack.env(), {"--turn-ms", turn});
    ASSERT_EQ(probe.child->read_line(LINE_TIMEOUT), "LAYER jack") << probe.failure();
    Helper peer(QM_MIDI_PEER, jack.env());
    expect_found(probe, peer, "before playing");
    if (HasFatalFailure()) {
        return;
    }

    constexpr double SECONDS = 10.0;
    ASSERT_TRUE(probe.child->write_line("PLAY " + std::to_string(SECONDS)));
    const auto played_line = probe.read_line_starting("PLAYED ");
    ASSERT_TRUE(played_line) << probe.failure();
    std::istringstream played(played_line->substr(7));
    std::uint64_t clocks_sent = 0;
    std::uint64_t notes_sent = 0;
    double played_seconds = 0.0;
    played >> clocks_sent >> notes_sent >> played_seconds;

    // Everything was on its way before the probe answered: the stop, then at most the last note-off.
    auto received = collect(peer, [](const std::vector<PeerMessage>& all) {
        return std::any_of(all.begin(), all.end(),
                           [](const PeerMessage& m) { return m.bytes == std::vector<std::uint8_t>{0xFC}; });
    });
    std::this_thread::sleep_for(50ms);
    for (auto& m : dump(peer)) {
        received.push_back(std::move(m));
    }
    std::vector<std::int64_t> clock_us;
    std::vector<std::uint8_t> note_ons;
    std::vector<std::uint8_t> order;  // start, clock and stop, in arrival order, clocks collapsed
    for (const PeerMessage& m : received) {
        if (m.bytes.empty()) {
            continue;
        }
        const std::uint8_t status = m.bytes[0];
        if (status == 0xF8) {
            clock_us.push_back(m.steady_us);
        } else if (status == 0x90 && m.bytes.size() == 3 && m.bytes[2] > 0) {
            note_ons.push_back(m.bytes[1]);
        }
        if ((status == 0xFA || status == 0xFC || status == 0xF8) && (order.empty() || order.back() != status)) {
            order.push_back(status);
        }
    }
    EXPECT_EQ(order, (std::vector<std::uint8_t>{0xFA, 0xF8, 0xFC}));
    EXPECT_EQ(clock_us.size(), clocks_sent) << "every clock the router sent arrived";
    // The whole clocks in the time the probe let it play; start and stop take effect on the engine's next
    // 5.3 ms block, which moves the true count by less than half a clock either way.
    const auto expected_clocks = std::llround(played_seconds * 120.0 / 60.0 * 24.0);
    EXPECT_LE(std::llabs(static_cast<long long>(clock_us.size()) - expected_clocks), 1)
        << clock_us.size() << " clocks in " << played_seconds << " s";
    ASSERT_GE(note_ons.size(), 4u);
    EXPECT_EQ(note_ons.size(), notes_sent);
    EXPECT_EQ(std::vector<std::uint8_t>(note_ons.begin(), note_ons.begin() + 4),
              (std::vector<std::uint8_t>{60, 62, 64, 65}));
    ASSERT_GE(clock_us.size(), 3u);

    constexpr double NOMINAL_MS = 60000.0 / (120.0 * 24.0);
    std::vector<double> jitter_ms;
    std::vector<double> interval_ms;
    for (std::size_t i = 1; i < clock_us.size(); ++i) {
        const double interval = static_cast<double>(clock_us[i] - clock_us[i - 1]) / 1000.0;
        interval_ms.push_back(interval);
        jitter_ms.push_back(std::abs(interval - NOMINAL_MS));
    }
    // The clock's own period: the least-squares slope of arrival time over clock number, which the
    // delivery in bursts disturbs far less than the first and last arrivals alone would.
    const double n = static_cast<double>(clock_us.size());
    double sum_k = 0.0, sum_t = 0.0, sum_kk = 0.0, sum_kt = 0.0;
    for (std::size_t k = 0; k < clock_us.size(); ++k) {
        const double t = static_cast<double>(clock_us[k] - clock_us.front()) / 1000.0;
        sum_k += static_cast<double>(k);
        sum_t += t;
        sum_kk += static_cast<double>(k) * static_cast<double>(k);
        sum_kt += static_cast<double>(k) * t;
    }
    const double mean_ms = (n * sum_kt - sum_k * sum_t) / (n * sum_kk - sum_k * sum_k);
    std::printf(
        "[ figures  ] %s ms turns, %.3f s at 120 bpm: %zu clocks received (%lld expected, %llu sent), period %.4f ms "
        "(nominal %.4f, %+.0f ppm); interval p1/p50/p99 %.2f/%.2f/%.2f ms; jitter |interval - nominal| "
        "p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        turn.c_str(), played_seconds, clock_us.size(), expected_clocks, static_cast<unsigned long long>(clocks_sent),
        mean_ms, NOMINAL_MS, (mean_ms / NOMINAL_MS - 1.0) * 1e6, percentile(interval_ms, 1),
        percentile(interval_ms, 50), percentile(interval_ms, 99), percentile(jitter_ms, 50), percentile(jitter_ms, 99),
        percentile(jitter_ms, 100));

    ASSERT_TRUE(probe.command("QUIT", "DONE"));
    EXPECT_EQ(probe.child->wait_exit(LINE_TIMEOUT), 0);
    ASSERT_TRUE(peer.command("QUIT", "BYE"));
}

}  // namespace
}  // namespace quillmoth::test
