// Test helper program: the MIDI router on the real port layer, driven the way the frame loop drives it.
//
// Usage: quillmoth_midi_router_probe [--raw] [--turn-ms N]
// First line: "LAYER <name>", or "LAYER NONE" (exit status 3) when no MIDI system can be opened. Then
// every turn (default 16 ms, as the frame loop) polls hot-plug and input and forwards queued MIDI; lines:
//   STATUS <hotplug>\t<in_status>\t<out_status>\t<input names>\t<output names>
//                           whenever a status text changed; hotplug is poll_hotplug's answer on that
//                           turn (1/0); names are joined with '|'
//   INPUT ON <ch> <note> <vel> | INPUT OFF <ch> <note> | INPUT CC <ch> <controller> <value>
// Commands on stdin, one per line:
//   SEND <hex>..   queues one packet as the engine would, flushed on the next turn     -> "QUEUED"
//   PLAY <s>       plays a song of MIDI OUT notes at 120 bpm for s seconds on a real engine (the audio
//                  bridge on its fallback clock), forwarding its MIDI every turn, then stops it
//                                                   -> "PLAYED <clock_count> <out_note_count> <seconds>"
//   QUIT           destroys the router                                                 -> "DONE"
// --raw: no router; the first eligible input is opened on the layer directly with the router's filter,
// and every whole message is printed as "RAW <hex>..".
#include "audio/audio_bridge.hpp"
#include "audio/rtaudio_device_layer.hpp"
#include "midi/midi_io_router.hpp"
#include "midi/rtmidi_port_layer.hpp"
#include "ring/spsc_ring.hpp"
#include "state/engine_command.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quillmoth;
using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i > 0 ? "|" : "") + names[i];
    }
    return out;
}

std::vector<std::uint8_t> hex_bytes(std::istringstream& words) {
    std::vector<std::uint8_t> bytes;
    unsigned int byte = 0;
    while (words >> std::hex >> byte) {
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return bytes;
}

// Whole lines from stdin, without waiting.
class StdinLines {
public:
    std::optional<std::string> next() {
        while (true) {
            if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return line;
            }
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (closed_ || poll(&p, 1, 0) <= 0) {
                return std::nullopt;
            }
            char buffer[512];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                closed_ = true;
                return std::string("QUIT");
            }
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    std::string pending_;
    bool closed_ = false;
};

// The song PLAY runs: track 0 plays phrase 0 through instrument 0, a MIDI OUT instrument on channel 1,
// with a note on every fourth step (60, 62, 64, 65).
void send_song(audio::AudioBridge& bridge) {
    state::InstrumentSlot midi_out;
    midi_out.engine = static_cast<std::uint8_t>(state::InstrumentEngineKind::MidiOut);
    midi_out.param_a = 0;  // channel 1
    bridge.send(state::SetInstrument{.slot = 0, .value = midi_out});
    bridge.send(state::SetSongCell{.row = 0, .track = 0, .chain = 0});
    bridge.send(state::SetChainRow{.chain = 0, .row = 0, .value = state::ChainRow{.phrase = 0}});
    constexpr std::array<std::uint8_t, 4> NOTES = {60, 62, 64, 65};
    for (std::uint8_t k = 0; k < NOTES.size(); ++k) {
        bridge.send(state::SetPhraseStep{
            .phrase = 0,
            .step = static_cast<std::uint8_t>(4 * k),
            .value = state::PhraseStep{.note = NOTES[k], .velocity = 0x64, .instrument = 0, .fx = {}}});
    }
    bridge.send(state::SetTempo{.even_step_ticks = 6, .odd_step_ticks = 6, .bpm = 120.0f});
}

class RouterProbe {
public:
    RouterProbe(std::unique_ptr<midi::MidiPortLayer> layer, std::chrono::milliseconds turn)
        : router_(std::move(layer)), turn_(turn) {
        auto queued = ring::make_spsc_ring<midi::MidiPacket>(256);
        queued_in_ = std::move(queued.producer);
        queued_out_ = std::move(queued.consumer);
        report_status(false);
    }

    int run() {
        StdinLines stdin_lines;
        while (true) {
            while (const auto line = stdin_lines.next()) {
                std::istringstream words(*line);
                std::string command;
                words >> command;
                if (command == "QUIT") {
                    return 0;
                }
                if (command == "SEND") {
                    const auto bytes = hex_bytes(words);
                    midi::MidiPacket packet;
                    packet.len = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), 3));
                    std::copy_n(bytes.begin(), packet.len, packet.bytes.begin());
                    queued_in_.push(packet);
                    say("QUEUED");
                } else if (command == "PLAY") {
                    double seconds = 0.0;
                    words >> seconds;
                    play(seconds);
                }
            }
            turn(queued_out_);
        }
    }

private:
    // One frame loop turn: hot-plug, input, output, then the wait.
    void turn(ring::RingConsumer<midi::MidiPacket>& outbound) {
        const bool changed = router_.poll_hotplug();
        report_status(changed);
        for (const midi::ParsedMidiInput& input : router_.poll_inbound()) {
            if (const auto* on = std::get_if<midi::NoteOn>(&input)) {
                say("INPUT ON " + std::to_string(on->channel) + " " + std::to_string(on->note) + " " +
                    std::to_string(on->velocity));
            } else if (const auto* off = std::get_if<midi::NoteOff>(&input)) {
                say("INPUT OFF " + std::to_string(off->channel) + " " + std::to_string(off->note));
            } else {
                const auto& cc = std::get<midi::ControlChange>(input);
                say("INPUT CC " + std::to_string(cc.channel) + " " + std::to_string(cc.controller) + " " +
                    std::to_string(cc.value));
            }
        }
        router_.flush_outbound(outbound);
        std::this_thread::sleep_for(turn_);
    }

    void report_status(bool hotplug) {
        if (router_.in_status() == shown_in_ && router_.out_status() == shown_out_) {
            return;
        }
        shown_in_ = router_.in_status();
        shown_out_ = router_.out_status();
        say("STATUS " + std::to_string(hotplug ? 1 : 0) + "\t" + shown_in_ + "\t" + shown_out_ + "\t" +
            joined(router_.in_port_names()) + "\t" + joined(router_.out_port_names()));
    }

    void play(double seconds) {
        audio::AudioBridge bridge(audio::make_rtaudio_device_layer("none"));  // no device: the fallback clock
        send_song(bridge);
        bridge.send(state::Transport{.start_row = 0, .playing = true});
        const auto started = Clock::now();
        const auto end = started + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            bridge.push_waiting();
            (void)bridge.poll_telemetry();
            turn(bridge.midi_out());
        }
        bridge.send(state::Transport{.start_row = 0, .playing = false});
        const double played = std::chrono::duration<double>(Clock::now() - started).count();
        // The stop and the last note-off, then whatever was still on its way.
        for (int i = 0; i < 20; ++i) {
            (void)bridge.poll_telemetry();
            turn(bridge.midi_out());
        }
        char text[96];
        std::snprintf(text, sizeof text, "PLAYED %llu %llu %.4f",
                      static_cast<unsigned long long>(router_.clock_count()),
                      static_cast<unsigned long long>(router_.out_note_count()), played);
        say(text);
    }

    midi::MidiIoRouter router_;
    std::chrono::milliseconds turn_;
    ring::RingProducer<midi::MidiPacket> queued_in_;
    ring::RingConsumer<midi::MidiPacket> queued_out_;
    std::string shown_in_;
    std::string shown_out_;
};

// Whole messages up to 16 bytes from the layer's thread to the main thread.
struct RawMessage {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;
};

class RawReceiver final : public midi::MidiInputReceiver {
public:
    explicit RawReceiver(ring::RingProducer<RawMessage> ring) : ring_(std::move(ring)) {}
    void receive(double, std::span<const std::uint8_t> message) noexcept override {
        RawMessage raw;
        raw.size = std::min(message.size(), raw.bytes.size());
        std::copy_n(message.begin(), raw.size, raw.bytes.begin());
        (void)ring_.push(raw);
    }

private:
    ring::RingProducer<RawMessage> ring_;
};

int run_raw(std::unique_ptr<midi::MidiPortLayer> layer) {
    std::unique_ptr<midi::MidiInputConnection> connection;
    auto ring = ring::make_spsc_ring<RawMessage>(256);
    auto messages = std::move(ring.consumer);
    std::optional<ring::RingProducer<RawMessage>> producer = std::move(ring.producer);
    StdinLines stdin_lines;
    while (true) {
        while (const auto line = stdin_lines.next()) {
            if (line->rfind("QUIT", 0) == 0) {
                return 0;
            }
        }
        if (!connection) {
            const midi::MidiPortList inputs = layer->input_ports();
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                if (inputs[i] && midi::is_eligible_port_name(*inputs[i])) {
                    connection = layer->open_input(i, "quillmoth-raw-probe", midi::INBOUND_FILTER,
                                                   std::make_unique<RawReceiver>(std::move(*producer)));
                    say(connection ? "RAW OPEN " + *inputs[i] : "RAW OPEN FAILED");
                    if (!connection) {
                        return 4;
                    }
                    break;
                }
            }
        }
        RawMessage raw;
        while (messages.pop(raw)) {
            std::string text = "RAW";
            for (std::size_t i = 0; i < raw.size; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", raw.bytes[i]);
                text += hex;
            }
            say(text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool raw = false;
    std::chrono::milliseconds turn(16);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--raw") {
            raw = true;
        } else if (option == "--turn-ms" && i + 1 < argc) {
            turn = std::chrono::milliseconds(std::atoi(argv[++i]));
        }
    }
    auto layer = midi::make_rtmidi_port_layer();
    if (!layer) {
        say("LAYER NONE");
        return 3;
    }
    say("LAYER " + layer->name());
    int status = 0;
    if (raw) {
        status = run_raw(std::move(layer));
    } else {
        RouterProbe probe(std::move(layer), turn);
        status = probe.run();
    }
    say("DONE");
    return status;
}
