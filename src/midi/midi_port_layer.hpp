// The MIDI port layer the router talks to: port lists, input connections with a receiver, output connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmoth::midi {

// Port names in the layer's order: entry i names port i, none where the layer could not read the name.
using MidiPortList = std::vector<std::optional<std::string>>;

// Message kinds the layer drops before they reach a receiver.
struct MidiInputFilter {
    bool sysex = false;
    bool timing = false;  // clock (0xF8) and MIDI time code (0xF1)
    bool active_sensing = false;
    friend bool operator==(const MidiInputFilter&, const MidiInputFilter&) = default;
};

// Called by the layer for every message an open input receives.
class MidiInputReceiver {
public:
    virtual ~MidiInputReceiver() = default;
    // The layer's own thread. `message` holds one whole message as received (a SysEx message may be
    // long) and is valid only during the call. Must not allocate, lock, block or throw.
    virtual void receive(double timestamp_seconds, std::span<const std::uint8_t> message) noexcept = 0;
};

// An open input port. Destroying it closes the port; the layer keeps the receiver alive for as long as
// its thread may still be calling it.
class MidiInputConnection {
public:
    virtual ~MidiInputConnection() = default;
};

// An open output port. Destroying it closes the port.
class MidiOutputConnection {
public:
    virtual ~MidiOutputConnection() = default;
    // Sends one message now; false when the layer reports an error.
    virtual bool send(std::span<const std::uint8_t> message) = 0;
};

// One MIDI system (RtMidi's ALSA or JACK, or a test double). Main thread only; never throws. Connections
// may outlive the layer that opened them.
class MidiPortLayer {
public:
    virtual ~MidiPortLayer() = default;

    // The system's short name ("alsa", "jack" ...).
    virtual std::string name() const = 0;
    // Ports that send to us (sources), and ports we can send to (destinations).
    virtual MidiPortList input_ports() = 0;
    virtual MidiPortList output_ports() = 0;
    // Opens input port `port` as a client named `client_name`, delivering to `receiver` everything that
    // passes `filter`. Null when the port cannot be opened (the receiver is then dropped).
    virtual std::unique_ptr<MidiInputConnection> open_input(std::size_t port, const std::string& client_name,
                                                            const MidiInputFilter& filter,
                                                            std::unique_ptr<MidiInputReceiver> receiver) = 0;
    // Opens output port `port` as a client named `client_name`; null when it cannot be opened.
    virtual std::unique_ptr<MidiOutputConnection> open_output(std::size_t port, const std::string& client_name) = 0;
};

}  // namespace quillmoth::midi
