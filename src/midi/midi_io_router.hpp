// MidiIoRouter: one external MIDI input and one MIDI output port, found and re-found by itself, the parsed
// input for the model, the engine's MIDI to the output port, and the monitor logs of both directions.
#pragma once

#include "midi/midi_packet.hpp"
#include "midi/midi_port_layer.hpp"
#include "midi/parsed_midi_input.hpp"
#include "ring/spsc_ring.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::midi {

inline constexpr std::size_t INBOUND_RING_CAPACITY = 1024;  // per input connection
inline constexpr std::size_t MIDI_LOG_LINES = 10;
inline constexpr std::chrono::milliseconds HOTPLUG_SCAN_INTERVAL{1200};

// What the input connection asks the layer to drop: Active Sensing only. It arrives three times a second
// from many keyboards and would only crowd the ring; SysEx and timing messages stay.
inline constexpr MidiInputFilter INBOUND_FILTER{.sysex = false, .timing = false, .active_sensing = true};

inline constexpr std::string_view INPUT_CLIENT_NAME = "quillmoth-usb-midi-in";
inline constexpr std::string_view OUTPUT_CLIENT_NAME = "quillmoth-usb-midi-out";

inline constexpr std::string_view NO_INPUT_YET_STATUS = "NO USB MIDI IN";
inline constexpr std::string_view INPUT_STANDBY_STATUS = "USB STANDBY ([M] SIMULATE)";
inline constexpr std::string_view NO_OUTPUT_YET_STATUS = "VIRTUAL MIDI MONITOR";
inline constexpr std::string_view NO_OUTPUT_PORT_STATUS = "INTERNAL MONITOR (NO EXT PORT)";

// Whether the router picks a port of this name by itself: its ASCII lower case contains neither
// "midi through" nor "quillmoth", so loop-back ports and the program's own ports are skipped.
bool is_eligible_port_name(std::string_view name);
// Whether a destination port belongs to an input client of this program (its name carries the input
// client's name). Sending there would feed every outgoing note straight back in as input.
bool is_own_input_port_name(std::string_view name);

// Everything is for the main thread, except the receiver that an input connection calls on the port
// layer's thread: it only copies the first three bytes of each message into the connection's inbound
// ring (a full ring drops the message) and never allocates or locks.
//
// Port indices and the name lists follow the layer's order; a name the layer cannot read is kept as an
// empty entry that is never picked by itself. Status texts: "IN #{i}: {name}" and "OUT #{i}: {name}"
// once connected ("PORT #{i}" for a name that cannot be read), else the texts above.
//
// Ports are checked at most every 1.2 s by poll_hotplug: a connected input or output whose index has
// gone or whose name has changed is closed (status "NO USB MIDI IN" / "VIRTUAL MIDI MONITOR") and the
// same scan connects again when it can. The output never connects to one of the program's own input
// ports. When no destination name is eligible the output takes the first other port (port 0 unless that
// is our own input); such a stand-in gives way to the first eligible port a later scan finds, whereas
// a port chosen with cycle_output_port stays until the user cycles again or it vanishes.
//
// Without a port layer (headless runs, tests) the router sees no ports and opens nothing.
class MidiIoRouter {
public:
    using Clock = std::chrono::steady_clock;

    // Sets the initial texts and `last_scan` = now, then scans and connects.
    explicit MidiIoRouter(std::unique_ptr<MidiPortLayer> layer = nullptr, Clock::time_point now = Clock::now());
    MidiIoRouter(MidiIoRouter&&) noexcept = default;
    MidiIoRouter& operator=(MidiIoRouter&&) noexcept = default;
    MidiIoRouter(const MidiIoRouter&) = delete;
    MidiIoRouter& operator=(const MidiIoRouter&) = delete;
    ~MidiIoRouter() = default;  // closes both connections

    // Once a frame. Checks the ports when 1.2 s have passed since the last check; true when either status
    // text changed.
    bool poll_hotplug() { return poll_hotplug(Clock::now()); }
    bool poll_hotplug(Clock::time_point now);
    // Everything received since the last call, in arrival order: note-ons (velocity above 0), note-offs
    // (0x8n, or 0x9n with velocity 0) and control changes, each logged as inbound. Other messages are
    // dropped unlogged.
    std::vector<ParsedMidiInput> poll_inbound();
    // Drains the engine's outgoing MIDI: each packet goes to the output port when one is connected (send
    // errors are ignored); clocks are counted, everything else logged. True when at least one packet
    // with a message came through.
    bool flush_outbound(ring::RingConsumer<MidiPacket>& outbound);

    // Rescans, then connects the output port after the current one (wrapping; our own input ports are
    // passed over), or port 0 when none is connected.
    void cycle_output_port();
    // The next note of the sequence 60, 63, 65, 67, 70, 72, 75, 79 on `channel` (AND 15) at velocity
    // 112, logged as inbound; it does not pass through the inbound ring.
    NoteOn inject_virtual_midi_note(std::uint8_t channel);
    // Appends the packet's text to the inbound log and counts it.
    void record_in_packet(const MidiPacket& packet);
    // Opens output port `port` in place of the connected one; true when it opened. Nothing changes when the
    // index is out of range, names one of our own input ports, or fails to open.
    bool connect_output_port(std::size_t port);
    // Lists both directions, connects the first eligible input when none is connected, and the output
    // when none is connected (or only a stand-in), setting the standby texts when there is nothing.
    void rescan_and_autoconnect();

    std::optional<std::size_t> in_port() const noexcept { return in_port_; }
    std::optional<std::size_t> out_port() const noexcept { return out_port_; }
    const std::vector<std::string>& in_port_names() const noexcept { return in_port_names_; }
    const std::vector<std::string>& out_port_names() const noexcept { return out_port_names_; }
    const std::string& in_status() const noexcept { return in_status_; }
    const std::string& out_status() const noexcept { return out_status_; }
    // The newest MIDI_LOG_LINES packet texts of each direction, oldest first.
    const std::deque<std::string>& in_log() const noexcept { return in_log_; }
    const std::deque<std::string>& out_log() const noexcept { return out_log_; }
    std::uint64_t in_count() const noexcept { return in_count_; }              // inbound packets logged
    std::uint64_t out_note_count() const noexcept { return out_note_count_; }  // note-ons sent, velocity > 0
    std::uint64_t clock_count() const noexcept { return clock_count_; }        // timing clocks (0xF8) sent
    std::uint8_t virtual_note_index() const noexcept { return virtual_note_index_; }
    Clock::time_point last_scan() const noexcept { return last_scan_; }
    // The port layer's short name ("alsa", "jack"); empty without a layer.
    std::string port_layer_name() const;

private:
    // Opens input port `port` with a fresh inbound ring for its receiver.
    void connect_input_port(std::size_t port);
    MidiPortList list_inputs();
    MidiPortList list_outputs();
    void close_input(std::string_view status);
    void close_output(std::string_view status);

    std::unique_ptr<MidiPortLayer> layer_;
    std::optional<std::size_t> in_port_;
    std::optional<std::size_t> out_port_;
    // The names of the connected ports as listed when they were opened: a port counts as present while
    // its index still lists the same name.
    std::optional<std::string> in_port_listed_;
    std::optional<std::string> out_port_listed_;
    bool out_port_stand_in_ = false;  // connected only because no destination name was eligible
    std::unique_ptr<MidiInputConnection> in_connection_;
    std::unique_ptr<MidiOutputConnection> out_connection_;
    ring::RingConsumer<MidiPacket> inbound_;  // empty until an input is first opened
    std::vector<std::string> in_port_names_;
    std::vector<std::string> out_port_names_;
    std::string in_status_{NO_INPUT_YET_STATUS};
    std::string out_status_{NO_OUTPUT_YET_STATUS};
    std::deque<std::string> in_log_;
    std::deque<std::string> out_log_;
    std::uint64_t in_count_ = 0;
    std::uint64_t out_note_count_ = 0;
    std::uint64_t clock_count_ = 0;
    std::uint8_t virtual_note_index_ = 0;
    Clock::time_point last_scan_;
};

}  // namespace quillmoth::midi
