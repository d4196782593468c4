// Test helper program: a MIDI keyboard and a MIDI synth for the router's tests, as two JACK MIDI clients.
//
// Commands on stdin, one per line, each answered on stdout:
//   OPEN          opens "test-keyboard:keys" (it sends) and "test-synth:synth" (it receives)   -> "OPENED"
//   SEND <hex>..  sends one message from the keyboard, e.g. "SEND 90 3C 64"                     -> "SENT"
//   DUMP          what the synth received since the last DUMP, one "RECV <steady_us> <hex>.." line per
//                 message (the steady clock read in the receive callback), then                 -> "END"
//   CLOSE         closes both clients, as a device unplugged                                    -> "CLOSED"
//   LIST          every MIDI port on the server, one "SOURCE <name>" or "DESTINATION <name>" line
//                 each (through listing clients of its own, open while the peer's ports are closed) -> "END"
//   QUIT          closes and ends                                                               -> "BYE"
// Everything goes through RtMidi on JACK (the server named by JACK_DEFAULT_SERVER).
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Received {
    std::int64_t steady_us = 0;
    std::vector<unsigned char> bytes;
};

std::mutex received_lock;
std::vector<Received> received;

void on_message(double /*delta*/, std::vector<unsigned char>* message, void*) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard<std::mutex> hold(received_lock);
    received.push_back({std::chrono::duration_cast<std::chrono::microseconds>(now).count(), *message});
}

void print_error(RtMidiError::Type, const std::string& text, void*) { std::fprintf(stderr, "%s\n", text.c_str()); }

struct Peer {
    std::unique_ptr<RtMidiOut> keyboard;
    std::unique_ptr<RtMidiIn> synth;
    std::unique_ptr<RtMidiIn> source_lister;
    std::unique_ptr<RtMidiOut> destination_lister;

    void list() {
        try {
            if (!source_lister) {
                source_lister = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "test-lister-in");
                destination_lister = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "test-lister-out");
            }
            for (unsigned int i = 0; i < source_lister->getPortCount(); ++i) {
                std::printf("SOURCE %s\n", source_lister->getPortName(i).c_str());
            }
            for (unsigned int i = 0; i < destination_lister->getPortCount(); ++i) {
                std::printf("DESTINATION %s\n", destination_lister->getPortName(i).c_str());
            }
        } catch (const RtMidiError& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
    }

    bool open() {
        try {
            keyboard = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "test-keyboard");
            keyboard->setErrorCallback(&print_error);
            keyboard->openVirtualPort("keys");
            synth = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "test-synth");
            synth->setErrorCallback(&print_error);
            synth->ignoreTypes(false, false, false);
            synth->setCallback(&on_message);
            synth->openVirtualPort("synth");
        } catch (const RtMidiError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return false;
        }
        return true;
    }

    // RtMidi 5's JACK backend can crash when an object is destroyed right after its port closes.
    void close() {
        if (keyboard) {
            keyboard->closePort();
        }
        if (synth) {
            synth->closePort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        keyboard.reset();
        synth.reset();
    }
    void close_listers() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        source_lister.reset();
        destination_lister.reset();
    }
};

void answer(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

int main() {
    Peer peer;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "OPEN") {
            answer(peer.open() ? "OPENED" : "OPEN FAILED");
        } else if (command == "SEND") {
            std::vector<unsigned char> message;
            unsigned int byte = 0;
            while (words >> std::hex >> byte) {
                message.push_back(static_cast<unsigned char>(byte));
            }
            if (peer.keyboard) {
                peer.keyboard->sendMessage(&message);
            }
            answer("SENT");
        } else if (command == "DUMP") {
            std::vector<Received> taken;
            {
                std::lock_guard<std::mutex> hold(received_lock);
                taken.swap(received);
            }
            for (const Received& r : taken) {
                std::printf("RECV %lld", static_cast<long long>(r.steady_us));
                for (const unsigned char b : r.bytes) {
                    std::printf(" %02X", b);
                }
                std::printf("\n");
            }
            answer("END");
        } else if (command == "LIST") {
            peer.list();
            answer("END");
        } else if (command == "CLOSE") {
            peer.close();
            answer("CLOSED");
        } else if (command == "QUIT") {
            break;
        }
    }
    peer.close();
    peer.close_listers();
    answer("BYE");
    return 0;
}
