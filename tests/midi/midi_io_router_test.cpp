// The MIDI router through the fake port layer: port choice, status texts, hot-plug, the inbound parser, the
// outbound forwarder, logs and simulated notes.
#include "midi/midi_io_router.hpp"

#include "support/allocation_counter.hpp"
#include "support/fake_midi_port_layer.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillmoth::midi {
namespace {

using namespace std::chrono_literals;
using test::FakeMidiPortLayer;
using test::FakeMidiPortState;
using Clock = MidiIoRouter::Clock;

// A fixed time handed to the router, so that no test has to sleep. It lies an hour past the
// clock's epoch, so a last_scan() equal to T0 cannot be mistaken for a default-constructed time
// point.
const Clock::time_point T0 = Clock::time_point{} + 1h;
// The earliest time at which a router built at T0 scans again; one millisecond before it,
// poll_hotplug does nothing.
const Clock::time_point NEXT_SCAN = T0 + HOTPLUG_SCAN_INTERVAL;

constexpr const char* THROUGH = "Midi Through:Midi Through Port-0 14:0";
// As a destination this is the router's own input client, so output connected to it would come
// back as inbound MIDI. That is why it is refused even where a loop-back port is accepted.
constexpr const char* OWN_INPUT = "quillmoth-usb-midi-in:midi_in";
constexpr const char* OWN_OUTPUT = "quillmoth-usb-midi-out:midi_out";

// Port names in layer order; nullptr stands for a name the layer cannot read.
MidiPortList ports(std::initializer_list<const char*> names) {
    MidiPortList out;
    for (const char* name : names) {
        // A null pointer must not reach the std::string constructor. The empty optional still
        // takes a place in the list, so the ports after it keep their indices.
        out.push_back(name ? std::optional<std::string>(name) : std::nullopt);
    }
    return out;
}

// Holds the port state jointly with the fake layer. The router takes ownership of the layer, but a
// test can still change the port lists through the state, deliver messages and look at the
// connections made.
struct Rig {
    std::shared_ptr<FakeMidiPortState> state = std::make_shared<FakeMidiPortState>();
    std::unique_ptr<MidiIoRouter> router;

    // Creates no router yet. A test can therefore set failing ports or failing sends before
    // start(), which matters because the first scan runs inside the router's constructor.
    Rig(MidiPortList inputs, MidiPortList outputs) {
        state->inputs = std::move(inputs);
        state->outputs = std::move(outputs);
    }
    // Builds the router, which scans and connects at T0 before this returns. The reference stays
    // valid as long as the rig lives and start() is not called again.
    MidiIoRouter& start() {
        router = std::make_unique<MidiIoRouter>(std::make_unique<FakeMidiPortLayer>(state), T0);
        return *router;
    }
    // The port of the open connection, if any, so that statuses can be checked against what is open.
    std::optional<std::size_t> open_input_port() const {
        // The null pointer for "nothing open" becomes an empty optional, which compares directly
        // with the router's in_port().
        const auto* c = state->open_input();
        return c ? std::optional<std::size_t>(c->port) : std::nullopt;
    }
    std::optional<std::size_t> open_output_port() const {
        const auto* c = state->open_output();
        return c ? std::optional<std::size_t>(c->port) : std::nullopt;
    }
};

// Turns an event into a short text, so that a failed comparison prints something readable. Control
// change 74 with value 64 on channel 10 gives "cc 10 74 64". Channels stay zero-based here, unlike
// in the router's logs.
std::string text_of(const ParsedMidiInput& input) {
    if (const auto* on = std::get_if<NoteOn>(&input)) {
        return "on " + std::to_string(on->channel) + " " + std::to_string(on->note) + " " +
               std::to_string(on->velocity);
    }
    if (const auto* off = std::get_if<NoteOff>(&input)) {
        return "off " + std::to_string(off->channel) + " " + std::to_string(off->note);
    }
    // The last case is taken without a test: std::get throws std::bad_variant_access for any other
    // alternative, so a new kind of event would fail the test instead of being misread.
    const auto& cc = std::get<ControlChange>(input);
    return "cc " + std::to_string(cc.channel) + " " + std::to_string(cc.controller) + " " + std::to_string(cc.value);
}

std::vector<std::string> texts_of(const std::vector<ParsedMidiInput>& inputs) {
    std::vector<std::string> out;
    for (const auto& input : inputs) {
        out.push_back(text_of(input));
    }
    return out;
}

// Fills a ring with the given packets and returns both ends, so that a test can go on pushing
// after the router has drained it. More packets than the ring holds are reported as a test failure
// by the check on push.
ring::RingEnds<MidiPacket> outbound_with(std::initializer_list<MidiPacket> packets) {
    auto ends = ring::make_spsc_ring<MidiPacket>(64);
    for (const MidiPacket& p : packets) {
        EXPECT_TRUE(ends.producer.push(p));
    }
    return ends;
}

// Matching ignores case and finds the words inside a longer name. "Midi Thru" stays eligible
// because the full word "through" is needed. The two predicates are separate since an ineligible
// port may still serve as a last resort for output, while the program's own input may not.
TEST(MidiPortFilter, SkipsLoopBackPortsAndTheProgramsOwn) {
    const struct {
        const char* name;
        bool eligible;
        bool own_input;
    } cases[] = {
        {"USB Keys:USB Keys MIDI 1 20:0", true, false},
        {"test-synth:synth", true, false},
        {"Midi Through Port-0", false, false},
        {THROUGH, false, false},
        {"MIDI THROUGH", false, false},
        {"quillmoth-usb-midi-out", false, false},
        {OWN_OUTPUT, false, false},
        {OWN_INPUT, false, true},
        {"QuillMoth-USB-MIDI-IN-01:midi_in", false, true},  // a second client of the same name
        {"Midi Thru", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_eligible_port_name(c.name), c.eligible) << c.name;
        EXPECT_EQ(is_own_input_port_name(c.name), c.own_input) << c.name;
    }
}

// Input takes the first eligible port or none. Output takes the first eligible port, failing that
// the first one that is not the program's own input, and otherwise stays on the internal monitor.
// With own input at 0 and loop-back at 1, nothing is eligible, 0 is passed over and 1 is opened.
TEST(MidiIoRouter, FirstScanPicksPortsByTheRules) {
    struct Case {
        const char* what;
        MidiPortList inputs;
        MidiPortList outputs;
        std::set<std::size_t> failing;  // of both directions
        // The two idle texts differ in meaning: "USB STANDBY" says that a scan found no port to
        // use, while "NO USB MIDI IN" is the text from before any connection and remains when
        // opening the chosen port fails.
        const char* in_status;
        const char* out_status;
    };
    const Case cases[] = {
        {"no ports", {}, {}, {}, "USB STANDBY ([M] SIMULATE)", "INTERNAL MONITOR (NO EXT PORT)"},
        {"a keyboard and a synth behind the loop-back port",
         ports({THROUGH, "USB Keys:USB Keys MIDI 1 20:0"}),
         ports({THROUGH, "Synth:in"}),
         {},
         "IN #1: USB Keys:USB Keys MIDI 1 20:0",
         "OUT #1: Synth:in"},
        {"only ineligible destinations: port 0",
         ports({THROUGH}),
         ports({"Midi Through Port-0", "quillmoth-usb-midi-out"}),
         {},
         "USB STANDBY ([M] SIMULATE)",
         "OUT #0: Midi Through Port-0"},
        {"port 0 is our own input: the next port",
         {},
         ports({OWN_INPUT, THROUGH}),
         {},
         "USB STANDBY ([M] SIMULATE)",
         "OUT #1: Midi Through:Midi Through Port-0 14:0"},
        {"our own input is the only destination",
         {},
         ports({OWN_INPUT}),
         {},
         "USB STANDBY ([M] SIMULATE)",
         "INTERNAL MONITOR (NO EXT PORT)"},
        {"unreadable names keep the layer's indices",
         ports({nullptr, OWN_OUTPUT, "Keys"}),
         ports({nullptr, "Synth"}),
         {},
         "IN #2: Keys",
         "OUT #1: Synth"},
        {"ports that fail to open leave the first texts",
         ports({"Keys"}),
         ports({"Synth"}),
         {0},
         "NO USB MIDI IN",
         "VIRTUAL MIDI MONITOR"},
    };
    for (const Case& c : cases) {
        Rig rig(c.inputs, c.outputs);
        // Has to come before start(), because the constructor already tries to open the ports.
        rig.state->failing_inputs = c.failing;
        rig.state->failing_outputs = c.failing;
        const MidiIoRouter& router = rig.start();
        EXPECT_EQ(router.in_status(), c.in_status) << c.what;
        EXPECT_EQ(router.out_status(), c.out_status) << c.what;
        // Compared with the connection that is really open, so a status text cannot name a port
        // that was not opened. Both sides are empty when nothing is connected.
        EXPECT_EQ(router.in_port(), rig.open_input_port()) << c.what;
        EXPECT_EQ(router.out_port(), rig.open_output_port()) << c.what;
        // The name lists hold each port the layer reported, including ineligible and unreadable
        // ones, so that a position in the list equals the layer's index.
        EXPECT_EQ(router.in_port_names().size(), c.inputs.size()) << c.what;
        EXPECT_EQ(router.out_port_names().size(), c.outputs.size()) << c.what;
        // The scan in the constructor counts even when it finds nothing, so the next one is due a
        // full interval later.
        EXPECT_EQ(router.last_scan(), T0);
    }
}

TEST(MidiIoRouter, ConnectsAsItsOwnClientsAndFiltersOnlyActiveSensing) {
    Rig rig(ports({"Keys"}), ports({nullptr, "Synth"}));
    const MidiIoRouter& router = rig.start();
    // Fatal checks, because the lines below dereference these pointers.
    ASSERT_NE(rig.state->open_input(), nullptr);
    ASSERT_NE(rig.state->open_output(), nullptr);
    EXPECT_EQ(rig.state->open_input()->client_name, "quillmoth-usb-midi-in");
    EXPECT_EQ(rig.state->open_output()->client_name, "quillmoth-usb-midi-out");
    // True means that the layer drops the kind of message. SysEx and timing bytes therefore still
    // reach the input callback, and the router itself has to pass over them.
    EXPECT_EQ(rig.state->open_input()->filter,
              (MidiInputFilter{.sysex = false, .timing = false, .active_sensing = true}));
    EXPECT_EQ(router.in_port_names(), (std::vector<std::string>{"Keys"}));
    // An unreadable name is shown as an empty string rather than left out, which keeps "Synth" at
    // index 1.
    EXPECT_EQ(router.out_port_names(), (std::vector<std::string>{"", "Synth"}));
    EXPECT_EQ(router.port_layer_name(), "fake");
}

// A null layer is a valid argument: the router behaves as if the system had no ports, and each
// operation below has to cope with that.
TEST(MidiIoRouter, WithoutAPortLayerThereAreNoPortsAndNothingFails) {
    MidiIoRouter router(nullptr, T0);
    EXPECT_EQ(router.in_status(), "USB STANDBY ([M] SIMULATE)");
    EXPECT_EQ(router.out_status(), "INTERNAL MONITOR (NO EXT PORT)");
    EXPECT_FALSE(router.poll_hotplug(NEXT_SCAN));
    // Has no result to check; the point is that cycling through an empty list returns normally.
    router.cycle_output_port();
    EXPECT_FALSE(router.connect_output_port(0));
    EXPECT_TRUE(router.poll_inbound().empty());
    auto outbound = outbound_with({MidiPacket::of(0x90, 0x3C, 0x64)});
    EXPECT_TRUE(router.flush_outbound(outbound.consumer));  // logged for the monitor all the same
    EXPECT_EQ(router.out_log().size(), 1u);
    EXPECT_EQ(router.port_layer_name(), "");
}

// The low four bits of the status byte give the channel, zero-based in the event and one-based in
// the log: 0x85 is a note-off on channel 5, logged as CH06. Thirteen messages go in and six events
// come out.
TEST(MidiIoRouter, InboundMessagesBecomeEventsInArrivalOrder) {
    Rig rig(ports({"Keys"}), {});
    MidiIoRouter& router = rig.start();
    const std::vector<std::vector<std::uint8_t>> received = {
        {0x90, 0x3C, 0x64},              // note-on
        {0x90, 0x3C, 0x00},              // velocity 0: a note-off
        {0x85, 0x40, 0x10},              // note-off, channel 6
        {0xBA, 0x4A, 0x40},              // CC 74 on channel 11
        {0xC0, 0x05},                    // program change: ignored, not logged
        {0xE0, 0x00, 0x40},              // pitch bend: ignored
        {0xF8},                          // a single byte: ignored
        {0xFE},                          // Active Sensing: filtered by the layer
        {0xF0, 0x7E, 0x7F, 0x09, 0xF7},  // SysEx: three bytes kept, then ignored as no channel message
        {},                              // empty: never reaches the ring
        {0x9F, 0xFF, 0xFF},              // data bytes masked to 7 bits
        {0xA0, 0x3C, 0x10},              // aftertouch: ignored
        {0xB0, 0x01, 0x00},              // CC value 0 still counts
    };
    for (const auto& message : received) {
        // True is expected for filtered and empty messages too, so this says nothing about whether
        // an event will follow.
        ASSERT_TRUE(rig.state->deliver(message));
    }
    EXPECT_EQ(texts_of(router.poll_inbound()), (std::vector<std::string>{"on 0 60 100", "off 0 60", "off 5 64",
                                                                         "cc 10 74 64", "on 15 127 127", "cc 0 1 0"}));
    // The log shows the bytes as received, while the event has them masked. For 9F FF FF the event
    // carries note 127 and velocity 127, but the line reads FF twice, with OFF(FF) in place of a
    // note name.
    EXPECT_EQ(router.in_log(), (std::deque<std::string>{
                                   "CH01 NOTE ON  C-5 3C VEL 64 [90 3C 64]",
                                   "CH01 NOTE OFF C-5 3C [90 3C 00]",
                                   "CH06 NOTE OFF E-5 40 [85 40 10]",
                                   "CH11 CC #4A   VAL 40 [BA 4A 40]",
                                   "CH16 NOTE ON  OFF(FF) VEL FF [9F FF FF]",
                                   "CH01 CC #01   VAL 00 [B0 01 00]",
                               }));
    EXPECT_EQ(router.in_count(), 6u);
    // The first call emptied the ring, so no message is handed out twice.
    EXPECT_TRUE(router.poll_inbound().empty());
}

TEST(MidiIoRouter, TheInputCallbackNeverAllocatesAndDropsWhatTheRingCannotHold) {
    Rig rig(ports({"Keys"}), {});
    MidiIoRouter& router = rig.start();
    // Built before counting starts, so that its own allocation is not charged to the callback.
    const std::vector<std::uint8_t> note = {0x90, 0x3C, 0x64};
    std::size_t allocations = 0;
    {
        // The counter's scope holds just the deliveries. Starting the router and poll_inbound(),
        // which returns a vector, stay outside because they may allocate.
        test::AllocationCounter counter;
        // One hundred messages more than the ring can hold, with nobody reading. The excess has to
        // be dropped, since growing the ring or waiting for room is not open to the callback.
        for (std::size_t i = 0; i < INBOUND_RING_CAPACITY + 100; ++i) {
            rig.state->deliver(note);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(router.poll_inbound().size(), INBOUND_RING_CAPACITY);
}

TEST(MidiIoRouter, EachInputConnectionReadsAFreshRing) {
    Rig rig(ports({"Keys"}), {});
    MidiIoRouter& router = rig.start();
    // This note waits unread in the ring of the connection to "Keys".
    rig.state->deliver({0x90, 0x3C, 0x64});
    rig.state->inputs = ports({"Pads"});  // replugged under another name before the frame read the note
    EXPECT_TRUE(router.poll_hotplug(NEXT_SCAN));
    EXPECT_EQ(router.in_status(), "IN #0: Pads");
    rig.state->deliver({0x91, 0x40, 0x20});
    // The note from "Keys" is gone along with its ring. What remains is 91 40 20: channel 1, note
    // 64, velocity 32.
    EXPECT_EQ(texts_of(router.poll_inbound()), (std::vector<std::string>{"on 1 64 32"}));
}

// Eleven lines, numbered 0 to 10, go into each log, so number 0 falls out and number 1 is at the
// front. The counter is not tied to the log's length and still says 11.
TEST(MidiIoRouter, LogsKeepTheNewestTenLines) {
    Rig rig({}, ports({"Synth"}));
    MidiIoRouter& router = rig.start();
    auto outbound = ring::make_spsc_ring<MidiPacket>(64);
    for (std::uint8_t i = 0; i < 11; ++i) {
        // Logs and counts a packet directly, without a connection or the inbound ring.
        router.record_in_packet(MidiPacket::of(0x90, i, 0x40));
        outbound.producer.push(MidiPacket::of(0xB0, 0x07, i));
    }
    router.flush_outbound(outbound.consumer);
    // Fatal, because front() and back() on an empty deque are undefined.
    ASSERT_EQ(router.in_log().size(), 10u);
    ASSERT_EQ(router.out_log().size(), 10u);
    // The octave in a note name is the note number divided by 12, with nothing subtracted: note 1
    // is C#0, and note 60 elsewhere in these tests is C-5.
    EXPECT_EQ(router.in_log().front(), "CH01 NOTE ON  C#0 01 VEL 40 [90 01 40]");
    EXPECT_EQ(router.in_log().back(), "CH01 NOTE ON  A#0 0A VEL 40 [90 0A 40]");
    EXPECT_EQ(router.out_log().front(), "CH01 CC #07   VAL 01 [B0 07 01]");
    EXPECT_EQ(router.out_log().back(), "CH01 CC #07   VAL 0A [B0 07 0A]");
    EXPECT_EQ(router.in_count(), 11u);
}

TEST(MidiIoRouter, SimulatedNotesWalkTheirSequenceAndAreLoggedAsInbound) {
    MidiIoRouter router(nullptr, T0);
    std::vector<int> notes;
    for (int i = 0; i < 9; ++i) {
        // 0x13 AND 15 is 3, so the event carries channel 3 and the log shows CH04 with status byte
        // 93.
        const NoteOn on = router.inject_virtual_midi_note(0x13);  // channel taken AND 15
        EXPECT_EQ(on.channel, 3);
        EXPECT_EQ(on.velocity, 112);
        notes.push_back(on.note);
    }
    // The sequence has eight notes, so the ninth call starts over at 60.
    EXPECT_EQ(notes, (std::vector<int>{60, 63, 65, 67, 70, 72, 75, 79, 60}));
    ASSERT_EQ(router.in_log().size(), 9u);
    EXPECT_EQ(router.in_log()[0], "CH04 NOTE ON  C-5 3C VEL 70 [93 3C 70]");
    EXPECT_EQ(router.in_log()[1], "CH04 NOTE ON  D#5 3F VEL 70 [93 3F 70]");
    EXPECT_EQ(router.in_log()[8], "CH04 NOTE ON  C-5 3C VEL 70 [93 3C 70]");
    EXPECT_EQ(router.in_count(), 9u);
    // The index counts calls and is not reduced to the length of the sequence, hence 9 and not 1.
    EXPECT_EQ(router.virtual_note_index(), 9);
    EXPECT_TRUE(router.poll_inbound().empty());  // nothing went through the ring
    // Adds 247 calls to the nine above, 256 in all, which brings the index back to 0. As 256 is a
    // multiple of eight, the wrap falls at the end of a pass and the next note is 60, with no jump
    // in the sequence.
    for (int i = 9; i < 256; ++i) {
        router.inject_virtual_midi_note(0);
    }
    EXPECT_EQ(router.virtual_note_index(), 0);  // wrapped
    EXPECT_EQ(router.inject_virtual_midi_note(0).note, 60);
}

TEST(MidiIoRouter, OutboundPacketsGoToThePortCountedAndLogged) {
    // The array behind the list lives as long as this variable, so the same packets can fill a new
    // ring for each case.
    const std::initializer_list<MidiPacket> engine_midi = {
        MidiPacket::of(0xFA),
        MidiPacket::of(0xF8),
        MidiPacket::of(0xC2, 0x05),
        MidiPacket::of(0xB2, 0x4A, 0x20),
        MidiPacket::of(0x92, 0x3C, 0x64),
        MidiPacket{},  // no message: skipped, not sent
        MidiPacket::of(0xF8),
        MidiPacket::of(0x92, 0x3C, 0x00),
        MidiPacket::of(0x82, 0x3C, 0x00),
        MidiPacket::of(0xFC),
    };
    // Nine of the ten packets, each with just the bytes its message has: one for real-time
    // messages, two for a program change, three for the others.
    const std::vector<std::vector<std::uint8_t>> sent = {
        {0xFA},
        {0xF8},
        {0xC2, 0x05},
        {0xB2, 0x4A, 0x20},
        {0x92, 0x3C, 0x64},
        {0xF8},
        {0x92, 0x3C, 0x00},
        {0x82, 0x3C, 0x00},
        {0xFC},
    };
    // Seven lines for nine messages: the two clock ticks (F8) are counted but not logged,
    // otherwise they would soon push everything else out of a ten-line log. A note-on with
    // velocity 0 is logged as a note-off.
    const std::deque<std::string> logged = {
        "RT CLOCK START (FA)",
        "CH03 PROG CHG 05 [C2 05]",
        "CH03 CC #4A   VAL 20 [B2 4A 20]",
        "CH03 NOTE ON  C-5 3C VEL 64 [92 3C 64]",
        "CH03 NOTE OFF C-5 3C [92 3C 00]",
        "CH03 NOTE OFF C-5 3C [82 3C 00]",
        "RT CLOCK STOP (FC)",
    };
    const struct {
        const char* what;
        MidiPortList outputs;
        bool send_fails;
        // Counts attempts. The fake records a message even when it then reports failure, so the
        // refusing port also shows nine: each message was tried once and none was repeated or held
        // back.
        std::size_t sent;
    } cases[] = {
        {"to a port", ports({"Synth"}), false, sent.size()},
        {"to a port that refuses them", ports({"Synth"}), true, sent.size()},
        {"monitor only", {}, false, 0},
    };
    for (const auto& c : cases) {
        Rig rig({}, c.outputs);
        rig.state->send_fails = c.send_fails;
        MidiIoRouter& router = rig.start();
        auto outbound = outbound_with(engine_midi);
        EXPECT_TRUE(router.flush_outbound(outbound.consumer)) << c.what;
        EXPECT_EQ(rig.state->sent.size(), c.sent) << c.what;
        if (c.sent > 0) {
            EXPECT_EQ(rig.state->sent, sent) << c.what;
        }
        // Counters and log come out the same in the three cases, as they follow the packets and
        // not the success of sending.
        EXPECT_EQ(router.clock_count(), 2u) << c.what;
        // One, not two: 92 3C 00 has velocity 0 and does not count as a note.
        EXPECT_EQ(router.out_note_count(), 1u) << c.what;
        EXPECT_EQ(router.out_log(), logged) << c.what;
        EXPECT_FALSE(router.flush_outbound(outbound.consumer)) << c.what;  // drained
        outbound.producer.push(MidiPacket{});
        // The result tells whether a message was handled, not whether something was taken from the
        // ring.
        EXPECT_FALSE(router.flush_outbound(outbound.consumer)) << c.what;  // only an empty packet
    }
}

TEST(MidiIoRouter, ConnectOutputPortChangesNothingUnlessTheNewPortOpens) {
    Rig rig({}, ports({"Synth", OWN_INPUT, "Other", "Broken"}));
    rig.state->failing_outputs = {3};
    MidiIoRouter& router = rig.start();
    ASSERT_EQ(router.out_status(), "OUT #0: Synth");
    // Index 4 equals the size of the list, the first one out of range.
    for (const std::size_t refused : {1u, 3u, 4u}) {  // our own input, a failing port, beyond the list
        EXPECT_FALSE(router.connect_output_port(refused)) << refused;
        EXPECT_EQ(router.out_status(), "OUT #0: Synth") << refused;
        EXPECT_EQ(rig.open_output_port(), 0u) << refused;
    }
    EXPECT_TRUE(router.connect_output_port(2));
    EXPECT_EQ(router.out_status(), "OUT #2: Other");
    // Synth and Other. The refused attempts left no connection behind, and Synth stayed open
    // through them.
    EXPECT_EQ(rig.state->output_connections.size(), 2u);
    EXPECT_FALSE(rig.state->output_connections[0].open);  // the previous one is closed
    EXPECT_EQ(rig.open_output_port(), 2u);
}

// Each press moves to the next index and wraps at the end, passing over the program's own input.
// Eligibility plays no part here, unlike in the first scan: from "B" at index 1, one press wraps
// to the unreadable port 0, which is shown as "PORT #0".
TEST(MidiIoRouter, CyclingTheOutputWalksThePortsPastOurOwnInput) {
    struct Case {
        const char* what;
        MidiPortList outputs;
        int presses;
        const char* out_status;
    };
    const Case cases[] = {
        {"three ports, from index 2 back to 0", ports({"A", "B", "C"}), 3, "OUT #0: A"},
        {"to the next port", ports({"A", "B", "C"}), 1, "OUT #1: B"},
        {"past our own input", ports({"A", OWN_INPUT, "C"}), 1, "OUT #2: C"},
        {"past our own input and round", ports({"A", OWN_INPUT, "C"}), 2, "OUT #0: A"},
        {"onto a port whose name cannot be read", ports({nullptr, "B"}), 1, "OUT #0: PORT #0"},
        {"one port stays connected", ports({"A"}), 2, "OUT #0: A"},
        {"no ports", {}, 1, "INTERNAL MONITOR (NO EXT PORT)"},
    };
    for (const Case& c : cases) {
        Rig rig({}, c.outputs);
        MidiIoRouter& router = rig.start();
        for (int i = 0; i < c.presses; ++i) {
            router.cycle_output_port();
        }
        EXPECT_EQ(router.out_status(), c.out_status) << c.what;
        // The text alone could be right while the wrong port is open, so the index is compared
        // with the fake's open connection as well.
        EXPECT_EQ(router.out_port(), rig.open_output_port()) << c.what;
    }
}

TEST(MidiIoRouter, CyclingWithNothingConnectedStartsFromTheFirstScan) {
    Rig rig({}, {});
    MidiIoRouter& router = rig.start();
    // The ports appear after the first scan and no hot-plug poll follows, so the router can learn
    // of them just through the rescan that cycling does itself.
    rig.state->outputs = ports({"A", "B"});
    router.cycle_output_port();  // the rescan connects A, the cycle moves on
    EXPECT_EQ(router.out_status(), "OUT #1: B");
}

TEST(MidiIoRouter, HotplugScansAtMostEvery1200Milliseconds) {
    Rig rig({}, {});
    MidiIoRouter& router = rig.start();
    rig.state->inputs = ports({"Keys"});
    // Baseline after the constructor's scan. A poll that comes too early must not even list the
    // ports.
    const std::size_t listings = rig.state->listings;
    EXPECT_FALSE(router.poll_hotplug(NEXT_SCAN - 1ms));
    EXPECT_EQ(rig.state->listings, listings);
    // An early poll leaves the scan time alone. If it moved it, frequent polling would push the
    // next scan back each time.
    EXPECT_EQ(router.last_scan(), T0);
    EXPECT_TRUE(router.poll_hotplug(NEXT_SCAN));
    EXPECT_EQ(router.in_status(), "IN #0: Keys");
    EXPECT_EQ(router.last_scan(), NEXT_SCAN);
    // The interval now runs from the last scan, NEXT_SCAN, and is one millisecond short.
    EXPECT_FALSE(router.poll_hotplug(NEXT_SCAN + 1199ms));
    EXPECT_FALSE(router.poll_hotplug(NEXT_SCAN + 1200ms));  // scanned, nothing changed
}

// Each case connects to the ports before, swaps the lists and polls once. A connection is kept
// when its port is still there under the same name. A changed name at the same index counts as
// another port: "Keys" becoming "Pads" at index 0 leads to a new connection.
TEST(MidiIoRouter, HotplugFollowsPortsThatComeGoAndChangeName) {
    struct Case {
        const char* what;
        MidiPortList inputs_before, outputs_before;
        MidiPortList inputs_after, outputs_after;
        const char* in_status;
        const char* out_status;
        // The expected result of poll_hotplug: true when the input or the output changed, so one
        // direction is enough.
        bool changed;
    };
    const MidiPortList keys = ports({"Keys"});
    const MidiPortList synth = ports({"Synth"});
    const Case cases[] = {
        {"nothing changes", keys, synth, keys, synth, "IN #0: Keys", "OUT #0: Synth", false},
        {"input unplugged", keys, synth, {}, synth, "USB STANDBY ([M] SIMULATE)", "OUT #0: Synth", true},
        {"input renamed", keys, synth, ports({"Pads"}), synth, "IN #0: Pads", "OUT #0: Synth", true},
        {"input plugged in", {}, synth, keys, synth, "IN #0: Keys", "OUT #0: Synth", true},
        {"input replaced by a loop-back port",
         keys,
         {},
         ports({THROUGH}),
         {},
         "USB STANDBY ([M] SIMULATE)",
         "INTERNAL MONITOR (NO EXT PORT)",
         true},
        {"output unplugged", keys, synth, keys, {}, "IN #0: Keys", "INTERNAL MONITOR (NO EXT PORT)", true},
        {"output renamed", keys, synth, keys, ports({"Other"}), "IN #0: Keys", "OUT #0: Other", true},
        {"output plugged in", keys, {}, keys, synth, "IN #0: Keys", "OUT #0: Synth", true},
        {"output unplugged, the loop-back port stands in", keys, ports({THROUGH, "Synth"}), keys, ports({THROUGH}),
         "IN #0: Keys", "OUT #0: Midi Through:Midi Through Port-0 14:0", true},
        {"a stand-in gives way to an eligible port", keys, ports({THROUGH}), keys, ports({THROUGH, "Synth"}),
         "IN #0: Keys", "OUT #1: Synth", true},
        {"output unplugged, only our own input left",
         {},
         ports({"Synth", OWN_INPUT}),
         {},
         ports({OWN_INPUT}),
         "USB STANDBY ([M] SIMULATE)",
         "INTERNAL MONITOR (NO EXT PORT)",
         true},
        {"both unplugged", keys, synth, {}, {}, "USB STANDBY ([M] SIMULATE)", "INTERNAL MONITOR (NO EXT PORT)", true},
    };
    for (const Case& c : cases) {
        Rig rig(c.inputs_before, c.outputs_before);
        MidiIoRouter& router = rig.start();
        // Changing the lists does not touch the router; it goes on with the old ports until the
        // poll below.
        rig.state->inputs = c.inputs_after;
        rig.state->outputs = c.outputs_after;
        EXPECT_EQ(router.poll_hotplug(NEXT_SCAN), c.changed) << c.what;
        EXPECT_EQ(router.in_status(), c.in_status) << c.what;
        EXPECT_EQ(router.out_status(), c.out_status) << c.what;
        EXPECT_EQ(router.in_port(), rig.open_input_port()) << c.what;
        EXPECT_EQ(router.out_port(), rig.open_output_port()) << c.what;
    }
}

TEST(MidiIoRouter, ASynthUnpluggedAndPluggedBackGetsItsMidiAgain) {
    Rig rig(ports({"Keys"}), ports({THROUGH, "Synth"}));
    MidiIoRouter& router = rig.start();
    ASSERT_EQ(router.out_status(), "OUT #1: Synth");
    rig.state->outputs = ports({THROUGH});
    EXPECT_TRUE(router.poll_hotplug(NEXT_SCAN));
    EXPECT_EQ(router.out_status(), "OUT #0: Midi Through:Midi Through Port-0 14:0");
    rig.state->outputs = ports({THROUGH, "Synth"});
    // Two intervals after T0, since the scan above moved the time of the last scan to NEXT_SCAN.
    EXPECT_TRUE(router.poll_hotplug(NEXT_SCAN + HOTPLUG_SCAN_INTERVAL));
    EXPECT_EQ(router.out_status(), "OUT #1: Synth");
    auto outbound = outbound_with({MidiPacket::of(0x90, 0x3C, 0x64)});
    router.flush_outbound(outbound.consumer);
    // The status text is not enough here: the note must really go out through the connection to
    // port 1.
    ASSERT_NE(rig.state->open_output(), nullptr);
    EXPECT_EQ(rig.state->open_output()->port, 1u);
    EXPECT_EQ(rig.state->sent.back(), (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(router.in_status(), "IN #0: Keys");
    EXPECT_EQ(rig.state->input_connections.size(), 1u);  // the input was never reopened
}

TEST(MidiIoRouter, APortChosenByCyclingStaysWhenAnotherAppears) {
    Rig rig({}, ports({THROUGH, "Synth"}));
    MidiIoRouter& router = rig.start();
    router.cycle_output_port();  // Synth -> the loop-back port, on purpose
    ASSERT_EQ(router.out_status(), "OUT #0: Midi Through:Midi Through Port-0 14:0");
    rig.state->outputs = ports({THROUGH, "Synth", "Other"});
    router.poll_hotplug(NEXT_SCAN);
    EXPECT_EQ(router.out_status(), "OUT #0: Midi Through:Midi Through Port-0 14:0");
}

}  // namespace
}  // namespace quillmoth::midi
