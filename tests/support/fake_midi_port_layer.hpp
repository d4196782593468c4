// FakeMidiPortLayer: a port layer whose ports and failures a test sets, and whose open input it feeds.
#pragma once

#include "midi/midi_port_layer.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmoth::test {

// One connection the router opened, as the fake saw it.
struct FakeMidiConnection {
    std::size_t port = 0;
    std::string client_name;
    midi::MidiInputFilter filter;  // inputs only
    bool open = true;              // false once the router closed it
};

// The test keeps the shared state and hands the layer to the router. Changing `inputs` or `outputs`
// plugs, unplugs or renames ports for the next listing.
struct FakeMidiPortState {
    std::string name = "fake";
    midi::MidiPortList inputs;
    midi::MidiPortList outputs;
    std::set<std::size_t> failing_inputs;   // ports whose opening fails
    std::set<std::size_t> failing_outputs;  // ports whose opening fails
    bool send_fails = false;

    // Filled in by the layer.
    std::size_t listings = 0;                            // calls of input_ports and output_ports
    std::vector<FakeMidiConnection> input_connections;   // in opening order
    std::vector<FakeMidiConnection> output_connections;  // in opening order
    std::vector<std::vector<std::uint8_t>> sent;         // every message sent, to whichever output

    // The open input connection and output connection, if any.
    const FakeMidiConnection* open_input() const;
    const FakeMidiConnection* open_output() const;
    // Hands one message to the open input's receiver, as the layer's thread would; false when no input is
    // open. Messages the input's filter drops never reach the receiver.
    bool deliver(std::initializer_list<std::uint8_t> message);
    bool deliver(const std::vector<std::uint8_t>& message);

    midi::MidiInputReceiver* receiver = nullptr;  // owned by the open input connection
};

class FakeMidiPortLayer final : public midi::MidiPortLayer {
public:
    explicit FakeMidiPortLayer(std::shared_ptr<FakeMidiPortState> state) : state_(std::move(state)) {}

    std::string name() const override { return state_->name; }
    midi::MidiPortList input_ports() override;
    midi::MidiPortList output_ports() override;
    std::unique_ptr<midi::MidiInputConnection> open_input(std::size_t port, const std::string& client_name,
                                                          const midi::MidiInputFilter& filter,
                                                          std::unique_ptr<midi::MidiInputReceiver> receiver) override;
    std::unique_ptr<midi::MidiOutputConnection> open_output(std::size_t port, const std::string& client_name) override;

private:
    std::shared_ptr<FakeMidiPortState> state_;
};

}  // namespace quillmoth::test
