// RtMidi behind the port layer: the choice of system, port lists, connections, and their delayed destruction.
#include "midi/rtmidi_port_layer.hpp"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#if defined(__linux__)
#include <alsa/asoundlib.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace quillmoth::midi {
namespace {

using Clock = std::chrono::steady_clock;

// Longer than any JACK period in use (2048 frames at 48 kHz is 43 ms); 30 ms was found enough at 256.
constexpr auto SETTLE_TIME = std::chrono::milliseconds(100);
constexpr const char* SCAN_CLIENT_NAME = "quillmoth-port-scan";
constexpr const char* PROBE_CLIENT_NAME = "quillmoth-port-probe";
constexpr const char* INPUT_PORT_NAME = "midi_in";
constexpr const char* OUTPUT_PORT_NAME = "midi_out";

// Set by RtMidi's error callback, which replaces its exceptions and its printing to stderr. RtMidi may
// report from its own thread, hence the atomic.
struct ErrorLatch {
    std::atomic<bool> raised{false};

    static void on_error(RtMidiError::Type, const std::string&, void* user) {
        static_cast<ErrorLatch*>(user)->raised.store(true, std::memory_order_relaxed);
    }
    void clear() { raised.store(false, std::memory_order_relaxed); }
    bool was_raised() const { return raised.load(std::memory_order_relaxed); }
};

// An RtMidi object with its error latch and, for inputs, the receiver its callback calls. Members are
// destroyed bottom-up: the RtMidi object goes before what its threads could still reach.
template <typename Port>
struct RtPort {
    std::unique_ptr<MidiInputReceiver> receiver;
    std::unique_ptr<ErrorLatch> errors = std::make_unique<ErrorLatch>();
    std::unique_ptr<Port> midi;
};
using RtIn = RtPort<RtMidiIn>;
using RtOut = RtPort<RtMidiOut>;

// Builds an RtMidi object on `api` with the latch installed; empty when RtMidi refuses.
template <typename Port>
RtPort<Port> make_port(RtMidi::Api api, const std::string& client_name) {
    RtPort<Port> port;
    try {
        port.midi = std::make_unique<Port>(api, client_name);
        port.midi->setErrorCallback(&ErrorLatch::on_error, port.errors.get());
    } catch (const RtMidiError&) {
        port.midi.reset();
    }
    return port;
}

template <typename Port>
MidiPortList list_ports(RtPort<Port>& port) {
    MidiPortList names;
    if (!port.midi) {
        return names;
    }
    try {
        const unsigned int count = port.midi->getPortCount();
        for (unsigned int i = 0; i < count; ++i) {
            port.errors->clear();
            std::string name = port.midi->getPortName(i);
            const bool readable = !port.errors->was_raised() && !name.empty();
            names.push_back(readable ? std::optional<std::string>(std::move(name)) : std::nullopt);
        }
    } catch (const RtMidiError&) {
        // Keeps what was read before the failure.
    }
    return names;
}

// Opens port `index` on `port`; false when RtMidi reports anything (its JACK backend reports a missing
// port only as a warning, and leaves isPortOpen() true).
template <typename Port>
bool open_port(RtPort<Port>& port, std::size_t index, const char* local_name) {
    try {
        if (index >= port.midi->getPortCount()) {
            return false;
        }
        port.errors->clear();
        port.midi->openPort(static_cast<unsigned int>(index), local_name);
        return !port.errors->was_raised() && port.midi->isPortOpen();
    } catch (const RtMidiError&) {
        return false;
    }
}

// Closed RtMidi objects wait here until they have been closed for longer than SETTLE_TIME. Main thread
// only. The destructor waits out the youngest.
class ClosedPorts {
public:
    ClosedPorts() = default;
    ClosedPorts(const ClosedPorts&) = delete;
    ClosedPorts& operator=(const ClosedPorts&) = delete;

    ~ClosedPorts() {
        if (!waiting_.empty()) {
            std::this_thread::sleep_until(waiting_.back().closed_at + SETTLE_TIME);
        }
    }

    template <typename Port>
    void retire(RtPort<Port> port) {
        if (!port.midi) {
            return;
        }
        try {
            port.midi->closePort();
        } catch (const RtMidiError&) {
            // It is destroyed all the same.
        }
        waiting_.push_back(Entry{Clock::now(), std::make_unique<RtPort<Port>>(std::move(port))});
    }

    // Destroys what has settled.
    void release_settled() {
        const auto now = Clock::now();
        std::size_t settled = 0;
        while (settled < waiting_.size() && now - waiting_[settled].closed_at > SETTLE_TIME) {
            ++settled;
        }
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(settled));
    }

private:
    // Type-erased, so that inputs and outputs wait in one queue in closing order.
    struct Entry {
        Clock::time_point closed_at;
        std::shared_ptr<void> port;
    };
    std::vector<Entry> waiting_;
};

class RtMidiInputConnection final : public MidiInputConnection {
public:
    RtMidiInputConnection(RtIn port, std::shared_ptr<ClosedPorts> closed)
        : port_(std::move(port)), closed_(std::move(closed)) {}
    ~RtMidiInputConnection() override { closed_->retire(std::move(port_)); }

private:
    RtIn port_;
    std::shared_ptr<ClosedPorts> closed_;
};

class RtMidiOutputConnection final : public MidiOutputConnection {
public:
    RtMidiOutputConnection(RtOut port, std::shared_ptr<ClosedPorts> closed)
        : port_(std::move(port)), closed_(std::move(closed)) {}
    ~RtMidiOutputConnection() override { closed_->retire(std::move(port_)); }

    bool send(std::span<const std::uint8_t> message) override {
        try {
            port_.errors->clear();
            port_.midi->sendMessage(message.data(), message.size());
            return !port_.errors->was_raised();
        } catch (const RtMidiError&) {
            return false;
        }
    }

private:
    RtOut port_;
    std::shared_ptr<ClosedPorts> closed_;
};

void deliver_to_receiver(double timestamp, std::vector<unsigned char>* message, void* user) {
    static_cast<MidiInputReceiver*>(user)->receive(timestamp,
                                                   std::span<const std::uint8_t>(message->data(), message->size()));
}

class RtMidiPortLayer final : public MidiPortLayer {
public:
    RtMidiPortLayer(RtMidi::Api api, RtIn in_scanner, RtOut out_scanner, std::shared_ptr<ClosedPorts> closed)
        : api_(api),
          in_scanner_(std::move(in_scanner)),
          out_scanner_(std::move(out_scanner)),
          closed_(std::move(closed)) {}
    ~RtMidiPortLayer() override {
        closed_->retire(std::move(in_scanner_));
        closed_->retire(std::move(out_scanner_));
    }

    std::string name() const override { return RtMidi::getApiName(api_); }

    MidiPortList input_ports() override {
        closed_->release_settled();
        return list_ports(in_scanner_);
    }
    MidiPortList output_ports() override {
        closed_->release_settled();
        return list_ports(out_scanner_);
    }

    std::unique_ptr<MidiInputConnection> open_input(std::size_t port, const std::string& client_name,
                                                    const MidiInputFilter& filter,
                                                    std::unique_ptr<MidiInputReceiver> receiver) override {
        RtIn in = make_port<RtMidiIn>(api_, client_name);
        if (!in.midi) {
            return nullptr;
        }
        in.receiver = std::move(receiver);
        try {
            in.midi->ignoreTypes(filter.sysex, filter.timing, filter.active_sensing);
            in.midi->setCallback(&deliver_to_receiver, in.receiver.get());
        } catch (const RtMidiError&) {
            closed_->retire(std::move(in));
            return nullptr;
        }
        if (!open_port(in, port, INPUT_PORT_NAME)) {
            closed_->retire(std::move(in));
            return nullptr;
        }
        return std::make_unique<RtMidiInputConnection>(std::move(in), closed_);
    }

    std::unique_ptr<MidiOutputConnection> open_output(std::size_t port, const std::string& client_name) override {
        RtOut out = make_port<RtMidiOut>(api_, client_name);
        if (!out.midi) {
            return nullptr;
        }
        if (!open_port(out, port, OUTPUT_PORT_NAME)) {
            closed_->retire(std::move(out));
            return nullptr;
        }
        return std::make_unique<RtMidiOutputConnection>(std::move(out), closed_);
    }

private:
    RtMidi::Api api_;
    RtIn in_scanner_;
    RtOut out_scanner_;
    std::shared_ptr<ClosedPorts> closed_;
};

void drop_jack_message(const char*) {}
#if defined(__linux__)
void drop_alsa_library_error(const char*, int, const char*, int, const char*, ...) {}
#endif

// The ALSA and JACK libraries print their own lines about a system they cannot reach, and so does RtMidi
// when one of its objects cannot be built (before an error callback can be installed): each system is
// tried here quietly first, and the libraries' own messages are dropped for good.
void silence_midi_libraries() {
    static const bool silenced = [] {
#if defined(__linux__)
        snd_lib_error_set_handler(&drop_alsa_library_error);
#endif
        jack_set_error_function(&drop_jack_message);
        jack_set_info_function(&drop_jack_message);
        return true;
    }();
    (void)silenced;
}

bool system_answers(RtMidi::Api api) {
    switch (api) {
#if defined(__linux__)
        case RtMidi::LINUX_ALSA: {
            snd_seq_t* sequencer = nullptr;
            if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
                return false;
            }
            snd_seq_close(sequencer);
            return true;
        }
#endif
        case RtMidi::UNIX_JACK: {
            // As RtMidi opens its clients: never starting a server of its own.
            jack_client_t* client = jack_client_open(PROBE_CLIENT_NAME, JackNoStartServer, nullptr);
            if (client == nullptr) {
                return false;
            }
            jack_client_close(client);
            return true;
        }
        default: return true;
    }
}

// A JACK client built while no server runs reports it once, as a warning; a fresh listing reports again.
bool jack_server_answers(RtIn& scanner) {
    if (!scanner.midi) {
        return false;
    }
    scanner.errors->clear();
    try {
        (void)scanner.midi->getPortCount();
    } catch (const RtMidiError&) {
        return false;
    }
    return !scanner.errors->was_raised();
}

}  // namespace

std::unique_ptr<MidiPortLayer> make_rtmidi_port_layer() {
    silence_midi_libraries();
    auto closed = std::make_shared<ClosedPorts>();
    // RtMidi's own order: the ALSA sequencer before JACK on Linux.
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (const RtMidi::Api api : apis) {
        if (api == RtMidi::RTMIDI_DUMMY || !system_answers(api)) {
            continue;
        }
        RtIn in_scanner = make_port<RtMidiIn>(api, SCAN_CLIENT_NAME);
        if (!in_scanner.midi || (api == RtMidi::UNIX_JACK && !jack_server_answers(in_scanner))) {
            closed->retire(std::move(in_scanner));
            continue;
        }
        RtOut out_scanner = make_port<RtMidiOut>(api, SCAN_CLIENT_NAME);
        if (!out_scanner.midi) {
            closed->retire(std::move(in_scanner));
            continue;
        }
        return std::make_unique<RtMidiPortLayer>(api, std::move(in_scanner), std::move(out_scanner), std::move(closed));
    }
    return nullptr;
}

}  // namespace quillmoth::midi
