// The real program with a MIDI keyboard and a synth: a private JACK server (audio and MIDI), a private X
// server for the window and its keys, and the test's peer as keyboard and synth on that JACK server.
//
// The peer appears after the program has started, is played on the phrase screen with a MIDI OUT
// instrument active (so its own notes come back to its synth through the engine), plays the song (clock,
// start and stop), goes away and comes back; closing the window saves what it recorded.
#include "persistence/project_bundle.hpp"

#include "support/audio_servers.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillmoth::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto START_TIMEOUT = 60s;
constexpr auto LINE_TIMEOUT = 20s;
// The program looks at the ports every 1.2 s; the slack is its 16 ms turn, the listing and a busy machine.
constexpr auto SCAN_INTERVAL = 1200ms;
constexpr auto SCAN_SLACK = 600ms;
constexpr double FOUND_WITHIN_MS = std::chrono::duration<double, std::milli>(SCAN_INTERVAL + SCAN_SLACK).count();

// The program's own JACK MIDI ports: they exist exactly while its input and output are connected.
constexpr const char* PROGRAM_INPUT = "DESTINATION quillmoth-usb-midi-in:midi_in";
constexpr const char* PROGRAM_OUTPUT = "SOURCE quillmoth-usb-midi-out:midi_out";

constexpr int X_SHIFT_L = 50, X_LEFT = 113, X_RIGHT = 114, X_SPACE = 65;
const std::string PROJECT_DIR = "projects/CHIP_SYNTH_16";

using Bytes = std::vector<std::uint8_t>;

// The keyboard-and-synth peer (tests/midi/midi_peer.cpp), one command and answer at a time.
class Peer {
public:
    explicit Peer(const EnvChanges& env) : child({QM_MIDI_PEER}, env, true) {}
    ~Peer() {
        if (!child.wait_exit(0ms) && (!child.write_line("QUIT") || !child.wait_exit(5s))) {
            stop_child(child, 5s);
        }
    }
    // Sends `line`; the lines before `answer` are returned.
    std::optional<std::vector<std::string>> command(const std::string& line, const std::string& answer) {
        if (!child.write_line(line)) {
            return std::nullopt;
        }
        std::vector<std::string> before;
        while (const auto got = child.read_line(LINE_TIMEOUT)) {
            if (*got == answer) {
                return before;
            }
            before.push_back(*got);
        }
        return std::nullopt;
    }
    std::set<std::string> ports() {
        const auto lines = command("LIST", "END");
        return lines ? std::set<std::string>(lines->begin(), lines->end()) : std::set<std::string>{};
    }
    // Waits until the program's two ports are there (or gone); the time it took, or none.
    std::optional<double> wait_for_program_ports(bool present, std::chrono::milliseconds timeout) {
        const auto from = Clock::now();
        while (Clock::now() - from < timeout) {
            const auto listed = ports();
            if ((listed.count(PROGRAM_INPUT) == 1) == present && (listed.count(PROGRAM_OUTPUT) == 1) == present) {
                return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    bool send(const std::string& hex) { return command("SEND " + hex, "SENT").has_value(); }
    // Everything the synth received since the last call.
    std::vector<Bytes> received() {
        std::vector<Bytes> out;
        for (const std::string& line : command("DUMP", "END").value_or(std::vector<std::string>{})) {
            std::istringstream words(line.substr(5));  // "RECV <us> <hex>.."
            long long steady_us = 0;
            words >> steady_us;
            Bytes bytes;
            unsigned int byte = 0;
            while (words >> std::hex >> byte) {
                bytes.push_back(static_cast<std::uint8_t>(byte));
            }
            out.push_back(std::move(bytes));
        }
        return out;
    }
    // Collects what the synth receives until `done` holds for it, at most `timeout`.
    std::vector<Bytes> receive_until(const std::function<bool(const std::vector<Bytes>&)>& done,
                                     std::chrono::milliseconds timeout = 10s) {
        std::vector<Bytes> all;
        const auto deadline = Clock::now() + timeout;
        while (!done(all) && Clock::now() < deadline) {
            for (auto& m : received()) {
                all.push_back(std::move(m));
            }
            std::this_thread::sleep_for(20ms);
        }
        return all;
    }

    ChildProcess child;
};

bool has_note_on(const std::vector<Bytes>& messages, std::uint8_t note) {
    return std::any_of(messages.begin(), messages.end(), [&](const Bytes& m) {
        return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == note && m[2] > 0;
    });
}

std::size_t count_of(const std::vector<Bytes>& messages, std::uint8_t status) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(), [&](const Bytes& m) { return !m.empty() && m[0] == status; }));
}

class Keys {
public:
    explicit Keys(const XvfbServer& x) : x(x) {}
    void key(int x_key, bool down) {
        ASSERT_EQ(
            run_command({"xdotool", down ? "keydown" : "keyup", std::to_string(x_key)}, {{"DISPLAY", x.display()}})
                .exit_status,
            0);
    }
    void press(int x_key) {
        key(x_key, true);
        key(x_key, false);
    }
    void shift_hop(int x_arrow) {
        key(X_SHIFT_L, true);
        press(x_arrow);
        key(X_SHIFT_L, false);
    }
    const XvfbServer& x;
};

TEST(MidiAppOnXvfb, AKeyboardPlaysAndStepRecordsAndTheEnginesMidiReachesTheSynthAcrossAReplug) {
    JackDummyServer jack(JackDummyServer::Mode::Synchronous);
    ASSERT_TRUE(jack.running()) << jack.failure();
    XvfbServer x;
    ASSERT_TRUE(x.running()) << x.failure();
    TempDir work(true);  // a first start: the demonstration song
    TempDir runtime;
    EnvChanges env = jack.env();
    env.push_back({"XDG_RUNTIME_DIR", runtime.path().string()});
    env.push_back({"PULSE_SERVER", "unix:" + (runtime.path() / "no-pulse").string()});
    env.push_back({"SDL_AUDIODRIVER", std::nullopt});
    env.push_back({"SteamAppId", std::nullopt});
    env.push_back({"SteamGameId", std::nullopt});
    env.push_back({"QUILLMOTH_FORCE_STEAM_INIT", std::nullopt});
    EnvChanges program_env = env;
    program_env.push_back({"DISPLAY", x.display()});
    program_env.push_back({"SDL_VIDEODRIVER", std::nullopt});
    ChildProcess program({QM_APP_BINARY}, program_env);
    ASSERT_TRUE(program.started());

    // The window, focused (no window manager does it).
    std::string window_id;
    for (const auto deadline = Clock::now() + START_TIMEOUT; Clock::now() < deadline && window_id.empty();) {
        const auto found = run_command({"xdotool", "search", "--name", "^Quillmoth"}, {{"DISPLAY", x.display()}});
        if (found.exit_status == 0 && !found.output.empty()) {
            window_id = found.output.substr(0, found.output.find('\n'));
        } else {
            ASSERT_FALSE(program.wait_exit(100ms).has_value()) << program.stderr_text();
        }
    }
    ASSERT_FALSE(window_id.empty()) << program.stderr_text();
    run_command({"xdotool", "windowfocus", "--sync", window_id}, {{"DISPLAY", x.display()}});
    const auto audio_line = program.read_line(LINE_TIMEOUT);
    ASSERT_TRUE(audio_line.has_value());
    EXPECT_EQ(audio_line->rfind("Audio output: JACK", 0), 0u) << *audio_line;

    Peer peer(env);
    EXPECT_TRUE(peer.ports().count(PROGRAM_INPUT) == 0) << "nothing to connect to yet";
    ASSERT_TRUE(peer.command("OPEN", "OPENED")) << peer.child.stderr_text();
    const auto found_ms = peer.wait_for_program_ports(true, SCAN_INTERVAL + 5s);
    ASSERT_TRUE(found_ms) << program.stderr_text();
    std::printf("[ figures  ] keyboard and synth found %.0f ms after they appeared\n", *found_ms);
    EXPECT_LE(*found_ms, FOUND_WITHIN_MS);

    // Song -> chain -> phrase 00 -> instrument screen, instrument 05 (the MIDI OUT one) -> phrase again.
    Keys keys(x);
    keys.shift_hop(X_RIGHT);
    keys.shift_hop(X_RIGHT);
    keys.shift_hop(X_RIGHT);
    for (int i = 0; i < 5; ++i) {
        keys.press(X_RIGHT);
    }
    keys.shift_hop(X_LEFT);
    std::this_thread::sleep_for(300ms);  // the keys are handled before the peer plays
    (void)peer.received();

    // Two notes step-recorded into steps 00 and 01; each comes back through the MIDI OUT instrument.
    ASSERT_TRUE(peer.send("B0 4A 40"));  // cutoff 0x80 on instrument 05
    const struct {
        const char* on;
        const char* off;
        std::uint8_t note;
    } played_notes[] = {{"90 3C 64", "80 3C 00", 0x3C}, {"90 3E 50", "80 3E 00", 0x3E}};
    for (const auto& n : played_notes) {
        ASSERT_TRUE(peer.send(n.on));
        const auto back = peer.receive_until([&](const std::vector<Bytes>& m) { return has_note_on(m, n.note); });
        EXPECT_TRUE(has_note_on(back, n.note)) << "note " << int(n.note);
        ASSERT_TRUE(peer.send(n.off));
    }

    // Space plays the song: start, then the clock (24 a beat), then the stop after Space again.
    (void)peer.received();
    keys.press(X_SPACE);
    const auto playing = peer.receive_until([](const std::vector<Bytes>& m) { return count_of(m, 0xF8) >= 48; });
    keys.press(X_SPACE);
    auto played = playing;
    for (auto& m : peer.receive_until([](const std::vector<Bytes>& m) { return count_of(m, 0xFC) >= 1; })) {
        played.push_back(std::move(m));
    }
    // Start, the clocks, the stop, in that order (the last note's release may still come in first).
    std::vector<std::uint8_t> transport;
    for (const Bytes& m : played) {
        if (m.size() == 1 && (m[0] == 0xFA || m[0] == 0xF8 || m[0] == 0xFC) &&
            (transport.empty() || transport.back() != m[0])) {
            transport.push_back(m[0]);
        }
    }
    EXPECT_EQ(transport, (std::vector<std::uint8_t>{0xFA, 0xF8, 0xFC}));
    EXPECT_GE(count_of(played, 0xF8), 48u);
    EXPECT_EQ(count_of(played, 0xFC), 1u);
    EXPECT_TRUE(has_note_on(played, 0x3C)) << "the recorded step plays on the MIDI OUT instrument";

    // Unplugged: both connections are closed on the next scan (the program's ports go with them).
    // Timed from the request: the peer's clients take a while to go, and the program may notice meanwhile.
    const auto unplugged = Clock::now();
    ASSERT_TRUE(peer.command("CLOSE", "CLOSED"));
    const double closing_ms = std::chrono::duration<double, std::milli>(Clock::now() - unplugged).count();
    const auto lost_ms = peer.wait_for_program_ports(false, SCAN_INTERVAL + 5s);
    ASSERT_TRUE(lost_ms);
    std::printf("[ figures  ] unplugged: standby %.0f ms after the ports began to close (closing took %.0f ms)\n",
                closing_ms + *lost_ms, closing_ms);
    EXPECT_LE(closing_ms + *lost_ms, FOUND_WITHIN_MS);

    // Plugged in again: input and output are found, and a note goes round once more.
    ASSERT_TRUE(peer.command("OPEN", "OPENED"));
    const auto again_ms = peer.wait_for_program_ports(true, SCAN_INTERVAL + 5s);
    ASSERT_TRUE(again_ms);
    std::printf("[ figures  ] plugged in again: found %.0f ms after they appeared\n", *again_ms);
    EXPECT_LE(*again_ms, FOUND_WITHIN_MS);
    ASSERT_TRUE(peer.send("90 40 30"));
    EXPECT_TRUE(
        has_note_on(peer.receive_until([](const std::vector<Bytes>& m) { return has_note_on(m, 0x40); }), 0x40));
    ASSERT_TRUE(peer.send("80 40 00"));

    // Closing the window saves what was recorded.
    const auto closed =
        run_command({"/usr/bin/python3", QM_SOURCE_DIR "/tests/main/send_wm_delete.py", x.display(), window_id});
    ASSERT_EQ(closed.exit_status, 0);
    const auto status = program.wait_exit(LINE_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "no exit after the close request";
    EXPECT_EQ(*status, 0) << program.stderr_text();
    const auto saved = persistence::read_project_bundle(PROJECT_DIR);
    ASSERT_TRUE(saved.value.has_value()) << saved.error;
    const auto& phrase = saved.value->phrases[0];
    const struct {
        std::size_t step;
        std::uint8_t note, velocity;
    } recorded[] = {{0, 0x3C, 0x64}, {1, 0x3E, 0x50}, {2, 0x40, 0x30}};
    for (const auto& r : recorded) {
        EXPECT_EQ(phrase[r.step].note, std::optional<std::uint8_t>(r.note)) << r.step;
        EXPECT_EQ(phrase[r.step].velocity, std::optional<std::uint8_t>(r.velocity)) << r.step;
        EXPECT_EQ(phrase[r.step].instrument, std::optional<std::uint8_t>(0x05)) << r.step;
    }
    EXPECT_EQ(saved.value->instruments[5].cutoff, 0x80) << "CC 74 at 0x40";
    ASSERT_TRUE(peer.command("QUIT", "BYE"));
}

}  // namespace
}  // namespace quillmoth::test
