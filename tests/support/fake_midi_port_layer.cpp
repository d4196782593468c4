// The fake MIDI port layer: listings from the test's state, connections recorded there.
#include "support/fake_midi_port_layer.hpp"

#include <span>
#include <utility>

namespace quillmoth::test {

namespace {

// Simulates MIDI ports in memory: opening a port appends a record to the shared state and returns
// a connection object that remembers the record's index. Destroying that object marks the record
// closed but leaves it in the list, so a test can still inspect it afterwards. Incoming messages
// go from deliver through the open input's filter to the receiver, while outgoing ones are stored
// in the state. Each connection shares ownership of the state, so its destructor can still write
// there after the layer is gone.
class FakeInputConnection final : public midi::MidiInputConnection {
public:
    FakeInputConnection(std::shared_ptr<FakeMidiPortState> state, std::size_t index,
                        std::unique_ptr<midi::MidiInputReceiver> receiver)
        : state_(std::move(state)), index_(index), receiver_(std::move(receiver)) {
        state_->receiver = receiver_.get();
    }
    ~FakeInputConnection() override {
        state_->input_connections[index_].open = false;
        // A later connection may have registered its own receiver by now, and closing this older
        // one must not clear that pointer.
        if (state_->receiver == receiver_.get()) {
            state_->receiver = nullptr;
        }
    }

private:
    std::shared_ptr<FakeMidiPortState> state_;
    std::size_t index_;
    std::unique_ptr<midi::MidiInputReceiver> receiver_;
};

class FakeOutputConnection final : public midi::MidiOutputConnection {
public:
    FakeOutputConnection(std::shared_ptr<FakeMidiPortState> state, std::size_t index)
        : state_(std::move(state)), index_(index) {}
    ~FakeOutputConnection() override { state_->output_connections[index_].open = false; }

    bool send(std::span<const std::uint8_t> message) override {
        // Recorded before the result is chosen, so a send that reports failure still shows up in
        // `sent`.
        state_->sent.emplace_back(message.begin(), message.end());
        return !state_->send_fails;
    }

private:
    std::shared_ptr<FakeMidiPortState> state_;
    std::size_t index_;
};

// Returns the earliest opened record that is still open. The pointer leads into the vector, so a
// later opening can invalidate it.
const FakeMidiConnection* open_one(const std::vector<FakeMidiConnection>& connections) {
    for (const auto& c : connections) {
        if (c.open) {
            return &c;
        }
    }
    return nullptr;
}

// The timing flag covers both clock (0xF8) and time code quarter frames (0xF1); start, 0xFA,
// passes every filter.
bool dropped_by(const midi::MidiInputFilter& filter, std::uint8_t status) {
    return (filter.sysex && status == 0xF0) || (filter.timing && (status == 0xF8 || status == 0xF1)) ||
           (filter.active_sensing && status == 0xFE);
}

}  // namespace

const FakeMidiConnection* FakeMidiPortState::open_input() const { return open_one(input_connections); }
const FakeMidiConnection* FakeMidiPortState::open_output() const { return open_one(output_connections); }

bool FakeMidiPortState::deliver(std::initializer_list<std::uint8_t> message) {
    return deliver(std::vector<std::uint8_t>(message));
}

bool FakeMidiPortState::deliver(const std::vector<std::uint8_t>& message) {
    const FakeMidiConnection* input = open_input();
    if (input == nullptr || receiver == nullptr) {
        return false;
    }
    // An empty message has no status byte to test, so it skips the filter and reaches the
    // receiver. A filtered message still counts as delivered.
    if (!message.empty() && dropped_by(input->filter, message[0])) {
        return true;
    }
    receiver->receive(0.0, message);
    return true;
}

midi::MidiPortList FakeMidiPortLayer::input_ports() {
    ++state_->listings;
    return state_->inputs;
}

midi::MidiPortList FakeMidiPortLayer::output_ports() {
    ++state_->listings;
    return state_->outputs;
}

std::unique_ptr<midi::MidiInputConnection> FakeMidiPortLayer::open_input(
    std::size_t port, const std::string& client_name, const midi::MidiInputFilter& filter,
    std::unique_ptr<midi::MidiInputReceiver> receiver) {
    // A refused opening leaves no record, and the receiver passed in is destroyed on return.
    if (port >= state_->inputs.size() || state_->failing_inputs.count(port) > 0) {
        return nullptr;
    }
    state_->input_connections.push_back({port, client_name, filter, true});
    // The index stays valid when the vector reallocates, which a pointer to the record would not.
    return std::make_unique<FakeInputConnection>(state_, state_->input_connections.size() - 1, std::move(receiver));
}

std::unique_ptr<midi::MidiOutputConnection> FakeMidiPortLayer::open_output(std::size_t port,
                                                                           const std::string& client_name) {
    if (port >= state_->outputs.size() || state_->failing_outputs.count(port) > 0) {
        return nullptr;
    }
    state_->output_connections.push_back({port, client_name, {}, true});
    return std::make_unique<FakeOutputConnection>(state_, state_->output_connections.size() - 1);
}

}  // namespace quillmoth::test
