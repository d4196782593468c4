// Private audio servers for tests: a JACK server on the dummy driver and a PulseAudio null sink.
#pragma once

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillmoth::test {

// jackd --no-realtime on the dummy driver at 48000 Hz (or the given rate) with 256-frame periods (or the
// given period), under a name unique to this process and call, stopped (SIGTERM, then SIGKILL) at
// destruction. Clients reach it through env(); kill() and start_again() let a test take the server away
// under its clients and bring it back under the same name. In the server's synchronous mode a cycle waits
// for every client instead of passing over one that is late, so that a busy machine delays MIDI events
// rather than losing them.
//
// JACK keeps each client's socket at /dev/shm/jack_<client>_<uid>_<n> whatever its server, so two
// servers with a same-named client at once (jack_wait's "wait", the program's fixed client names) break
// each other's clients, and two servers starting at the same moment now and then refuse clients. A
// server therefore holds a lock on /dev/shm/quillmoth-jack-tests.lock from before it starts until it has
// stopped (the system frees it if the test dies): one of these servers at a time on the machine.
class JackDummyServer {
public:
    enum class Mode { Asynchronous, Synchronous };
    explicit JackDummyServer(std::uint32_t rate_hz = 48000, std::uint32_t period_frames = 256,
                             Mode mode = Mode::Asynchronous);
    explicit JackDummyServer(Mode mode) : JackDummyServer(48000, 256, mode) {}
    ~JackDummyServer();
    JackDummyServer(const JackDummyServer&) = delete;
    JackDummyServer& operator=(const JackDummyServer&) = delete;

    bool running() const { return ready; }
    std::string failure() const;
    const std::string& name() const { return server_name; }
    // JACK_DEFAULT_SERVER and JACK_NO_AUDIO_RESERVATION for client processes.
    EnvChanges env() const;
    // SIGKILL, as a crash would end it, and waits until it is gone.
    void kill();
    // The same server again; true once it takes clients.
    bool start_again();

private:
    bool start();

    int lock_fd = -1;  // first: taken before the server starts, released after it stopped
    std::uint32_t rate_hz;
    std::uint32_t period_frames;
    Mode mode;
    std::string server_name;
    std::unique_ptr<ChildProcess> server;
    bool ready = false;
};

// A PulseAudio daemon in user mode on a private socket, with one null sink "qm_null" (48000 Hz, float)
// as its default sink, stopped at destruction. Its runtime, state and cookie files stay in a private
// folder. Clients reach it through env().
//
// Given a microphone rate, it also has a pipe source "qm_mic" (mono float at that rate) as its default
// source: what the test writes into mic_fifo() is what the source delivers, in real time as it is written
// (module-sine-source delivers in two-second blocks, unlike a microphone). kill() and start_again() let a
// test take the daemon away under its clients and bring it back on the same socket.
class PulseNullSinkServer {
public:
    explicit PulseNullSinkServer(std::optional<std::uint32_t> mic_rate_hz = std::nullopt);
    ~PulseNullSinkServer();
    PulseNullSinkServer(const PulseNullSinkServer&) = delete;
    PulseNullSinkServer& operator=(const PulseNullSinkServer&) = delete;

    bool running() const { return ready; }
    std::string failure() const;
    // PULSE_SERVER (and the private runtime folder) for client processes, with JACK pointed at a server
    // that does not exist.
    EnvChanges env() const;
    std::filesystem::path mic_fifo() const { return home.path() / "mic.fifo"; }
    // SIGKILL, as a crash would end it, and waits until it is gone.
    void kill();
    // The same daemon again; true once it takes clients.
    bool start_again();

private:
    bool start();

    TempDir home;
    std::optional<std::uint32_t> mic_rate_hz;
    std::string socket_path;
    std::unique_ptr<ChildProcess> server;
    bool ready = false;
};

// Stops a child politely (SIGTERM), waits up to `patience`, then kills it.
void stop_child(ChildProcess& child, std::chrono::milliseconds patience = std::chrono::seconds(8));

}  // namespace quillmoth::test
