// Port scanning, hot-plug, the inbound parser, the outbound forwarder and the monitor logs.
#include "midi/midi_io_router.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmoth::midi {

namespace {

// Keeps one input and one output port connected by rescanning the layer's lists, and carries
// packets between those ports and the program. Inbound bytes cross from the layer's thread through
// a ring whose consumer end poll_inbound drains; outbound packets arrive in a ring the caller
// passes to flush_outbound. An optional port index marks a connection as present and is set and
// cleared together with the connection object and the listed name, so the connect and close
// helpers must keep all three in step. The status texts double as the change signal that
// poll_hotplug returns.
constexpr std::uint8_t TIMING_CLOCK = 0xF8;
constexpr std::uint8_t VIRTUAL_NOTE_VELOCITY = 112;
// C minor pentatonic with its blue note, over an octave and a half.
constexpr std::array<std::uint8_t, 8> VIRTUAL_NOTES = {60, 63, 65, 67, 70, 72, 75, 79};

// Copies the first three bytes of every message into the inbound ring. Runs on the port layer's thread.
class InboundRingWriter final : public MidiInputReceiver {
public:
    explicit InboundRingWriter(ring::RingProducer<MidiPacket> ring) : ring_(std::move(ring)) {}

    void receive(double /*timestamp_seconds*/, std::span<const std::uint8_t> message) noexcept override {
        if (message.empty()) {
            return;
        }
        // The packet starts zeroed, so a two-byte message leaves the third byte at 0 and the
        // readers can use all three bytes whatever len says. A long SysEx is cut to its first
        // three bytes.
        MidiPacket packet;
        packet.len = static_cast<std::uint8_t>(std::min<std::size_t>(message.size(), packet.bytes.size()));
        std::copy_n(message.begin(), packet.len, packet.bytes.begin());
        (void)ring_.push(packet);  // a full ring drops the message
    }

private:
    ring::RingProducer<MidiPacket> ring_;
};

// Folds only A to Z, whatever the locale; the bytes of non-ASCII characters in a UTF-8 name pass
// unchanged.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// The readable names in the layer's order, unreadable ones as empty entries so indices stay the layer's.
std::vector<std::string> names_of(const MidiPortList& ports) {
    std::vector<std::string> names;
    names.reserve(ports.size());
    for (const auto& port : ports) {
        names.push_back(port.value_or(std::string()));
    }
    return names;
}

std::optional<std::size_t> first_eligible(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty() && is_eligible_port_name(names[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// The stand-in destination when no name is eligible: the first port we can name that is not our own input.
std::optional<std::size_t> first_external_output(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty() && !is_own_input_port_name(names[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// The index is used unchecked, so callers compare it with the list size first.
std::string port_label(const MidiPortList& ports, std::size_t port) {
    return ports[port].value_or("PORT #" + std::to_string(port));
}

// Whether port `port` still lists the name it had when it was opened.
bool still_listed(const MidiPortList& ports, std::size_t port, const std::optional<std::string>& listed) {
    // Index and name must both match: when port 0 vanishes and port 1 moves down to 0, index 1
    // lists another name or nothing. Two unreadable names compare equal, so such a port counts as
    // present while its index stays unreadable.
    return port < ports.size() && ports[port] == listed;
}

void append_line(std::deque<std::string>& log, std::string line) {
    // Dropping the oldest line before adding keeps the log within its limit.
    if (log.size() >= MIDI_LOG_LINES) {
        log.pop_front();
    }
    log.push_back(std::move(line));
}

}  // namespace

bool is_eligible_port_name(std::string_view name) {
    const std::string lowered = lower_ascii(name);
    return !contains(lowered, "midi through") && !contains(lowered, "quillmoth");
}

bool is_own_input_port_name(std::string_view name) { return contains(lower_ascii(name), INPUT_CLIENT_NAME); }

MidiIoRouter::MidiIoRouter(std::unique_ptr<MidiPortLayer> layer, Clock::time_point now)
    : layer_(std::move(layer)), last_scan_(now) {
    // By now every member has its initial value, which the scan reads and overwrites. last_scan_
    // already equals now, so the first poll_hotplug check comes a full interval later.
    rescan_and_autoconnect();
}

std::string MidiIoRouter::port_layer_name() const { return layer_ ? layer_->name() : std::string(); }

MidiPortList MidiIoRouter::list_inputs() { return layer_ ? layer_->input_ports() : MidiPortList{}; }

MidiPortList MidiIoRouter::list_outputs() { return layer_ ? layer_->output_ports() : MidiPortList{}; }

// inbound_ is left alone, so packets queued before the close can still be read by poll_inbound
// until connect_input_port replaces the ring.
void MidiIoRouter::close_input(std::string_view status) {
    in_connection_.reset();
    in_port_.reset();
    in_port_listed_.reset();
    in_status_ = status;
}

void MidiIoRouter::close_output(std::string_view status) {
    out_connection_.reset();
    out_port_.reset();
    out_port_listed_.reset();
    out_port_stand_in_ = false;
    out_status_ = status;
}

void MidiIoRouter::rescan_and_autoconnect() {
    in_port_names_ = names_of(list_inputs());
    const std::optional<std::size_t> eligible_input = first_eligible(in_port_names_);
    if (!in_port_) {
        if (eligible_input) {
            connect_input_port(*eligible_input);
        } else {
            in_status_ = INPUT_STANDBY_STATUS;
        }
    }

    // Listed after the input is opened, so that our own new input port is among the destinations with
    // its present index and is passed over.
    out_port_names_ = names_of(list_outputs());
    if (out_port_ && !out_port_stand_in_) {
        return;
    }
    if (const std::optional<std::size_t> eligible = first_eligible(out_port_names_)) {
        connect_output_port(*eligible);
        return;
    }
    if (out_port_) {
        return;  // the stand-in stays until an eligible port appears
    }
    if (const std::optional<std::size_t> stand_in = first_external_output(out_port_names_)) {
        // The flag is taken from the result after the call, because connect_output_port clears it
        // on success.
        out_port_stand_in_ = connect_output_port(*stand_in);
    } else {
        out_status_ = NO_OUTPUT_PORT_STATUS;
    }
}

void MidiIoRouter::connect_input_port(std::size_t port) {
    const MidiPortList ports = list_inputs();
    // Without a layer the list is empty, so this check also returns before layer_ is dereferenced.
    if (port >= ports.size()) {
        return;
    }
    const std::string name = port_label(ports, port);
    auto ring = ring::make_spsc_ring<MidiPacket>(INBOUND_RING_CAPACITY);
    // The consumer stays with the main thread while the producer moves into the receiver, so each
    // end has one user. Packets left unread in the previous ring are discarded with it.
    inbound_ = std::move(ring.consumer);
    auto connection = layer_->open_input(port, std::string(INPUT_CLIENT_NAME), INBOUND_FILTER,
                                         std::make_unique<InboundRingWriter>(std::move(ring.producer)));
    if (!connection) {
        return;
    }
    in_connection_ = std::move(connection);
    in_port_ = port;
    in_port_listed_ = ports[port];
    in_status_ = "IN #" + std::to_string(port) + ": " + name;
}

bool MidiIoRouter::connect_output_port(std::size_t port) {
    const MidiPortList ports = list_outputs();
    // An unreadable name cannot be compared and is let through, so cycling can still reach such a
    // port.
    if (port >= ports.size() || (ports[port] && is_own_input_port_name(*ports[port]))) {
        return false;
    }
    const std::string name = port_label(ports, port);
    auto connection = layer_->open_output(port, std::string(OUTPUT_CLIENT_NAME));
    if (!connection) {
        return false;
    }
    // This assignment closes the old connection, after the new one has opened; a failed open above
    // therefore leaves the current port and its status as they were.
    out_connection_ = std::move(connection);
    out_port_ = port;
    out_port_listed_ = ports[port];
    out_port_stand_in_ = false;
    out_status_ = "OUT #" + std::to_string(port) + ": " + name;
    return true;
}

void MidiIoRouter::cycle_output_port() {
    // The rescan refreshes the names and may itself connect or replace the output, so the step
    // below counts from the port that results.
    rescan_and_autoconnect();
    const std::size_t count = out_port_names_.size();
    if (count == 0) {
        return;
    }
    // With three ports and port 2 open, start is (2 + 1) % 3 = 0. The current port comes last in
    // the loop, so a sole port is simply opened again.
    const std::size_t start = out_port_ ? (*out_port_ + 1) % count : 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t port = (start + k) % count;
        if (!is_own_input_port_name(out_port_names_[port])) {
            connect_output_port(port);
            return;
        }
    }
}

bool MidiIoRouter::poll_hotplug(Clock::time_point now) {
    if (now - last_scan_ < HOTPLUG_SCAN_INTERVAL) {
        return false;
    }
    last_scan_ = now;
    // Comparing against these copies reports the net change: a port closed and reopened under the
    // same index and name gives false.
    const std::string in_before = in_status_;
    const std::string out_before = out_status_;

    if (in_port_ && !still_listed(list_inputs(), *in_port_, in_port_listed_)) {
        close_input(NO_INPUT_YET_STATUS);
    }
    if (out_port_ && !still_listed(list_outputs(), *out_port_, out_port_listed_)) {
        close_output(NO_OUTPUT_YET_STATUS);
    }
    // With an input and a chosen or eligible output still present there is no rescan, so the
    // stored name lists keep their earlier contents.
    if (!in_port_ || !out_port_ || out_port_stand_in_) {
        rescan_and_autoconnect();
    }
    return in_status_ != in_before || out_status_ != out_before;
}

std::vector<ParsedMidiInput> MidiIoRouter::poll_inbound() {
    std::vector<ParsedMidiInput> parsed;
    if (!inbound_) {
        return parsed;
    }
    MidiPacket packet;
    while (inbound_.pop(packet)) {
        if (packet.len < 2) {
            continue;
        }
        // 0x93 splits into kind 0x90 and channel 3; the 0x7F masks keep data values within 0..127.
        const std::uint8_t channel = packet.bytes[0] & 0x0F;
        const std::uint8_t data1 = packet.bytes[1] & 0x7F;
        const std::uint8_t data2 = packet.bytes[2] & 0x7F;
        switch (packet.bytes[0] & 0xF0) {
            case 0x80: parsed.push_back(NoteOff{channel, data1}); break;
            case 0x90:
                if (data2 > 0) {
                    parsed.push_back(NoteOn{channel, data1, data2});
                } else {
                    parsed.push_back(NoteOff{channel, data1});
                }
                break;
            case 0xB0: parsed.push_back(ControlChange{channel, data1, data2}); break;
            // Here continue resumes the while loop, so these messages skip the log and counter
            // below.
            default: continue;
        }
        record_in_packet(packet);
    }
    return parsed;
}

bool MidiIoRouter::flush_outbound(ring::RingConsumer<MidiPacket>& outbound) {
    if (!outbound) {
        return false;
    }
    bool handled = false;
    MidiPacket packet;
    while (outbound.pop(packet)) {
        if (packet.len == 0) {
            continue;
        }
        handled = true;
        // Counting and logging below go on without a port, so the monitor still shows the engine's
        // output.
        if (out_connection_) {
            const std::size_t size = std::min<std::size_t>(packet.len, packet.bytes.size());
            (void)out_connection_->send(std::span<const std::uint8_t>(packet.bytes.data(), size));
        }
        // MIDI clock runs at 24 ticks per quarter note and would soon push everything else out of
        // the short log.
        if (packet.bytes[0] == TIMING_CLOCK) {
            ++clock_count_;
            continue;
        }
        if ((packet.bytes[0] & 0xF0) == 0x90 && packet.bytes[2] > 0) {
            ++out_note_count_;
        }
        append_line(out_log_, packet.describe());
    }
    return handled;
}

NoteOn MidiIoRouter::inject_virtual_midi_note(std::uint8_t channel) {
    // The mask is the table size less one, so index 8 gives 60 again. 256 is a multiple of 8, so
    // the counter's wrap leaves the sequence unbroken.
    const std::uint8_t note = VIRTUAL_NOTES[virtual_note_index_ & 7];
    ++virtual_note_index_;  // wraps at 256
    const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
    // ch is at most 15, so the sum stays within 0x90..0x9F.
    record_in_packet(MidiPacket::of(static_cast<std::uint8_t>(0x90 + ch), note, VIRTUAL_NOTE_VELOCITY));
    return NoteOn{ch, note, VIRTUAL_NOTE_VELOCITY};
}

void MidiIoRouter::record_in_packet(const MidiPacket& packet) {
    append_line(in_log_, packet.describe());
    ++in_count_;
}

}  // namespace quillmoth::midi
