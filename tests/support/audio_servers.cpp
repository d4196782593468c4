// Starting and stopping the private JACK and PulseAudio servers of the audio tests.
#include "support/audio_servers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace quillmoth::test {

namespace {

using namespace std::chrono_literals;

// The process id separates test programs running side by side and the counter separates calls
// within one: process 4321 gets "4321-0", then "4321-1". The counter is atomic so that threads
// also get different suffixes.
std::string unique_suffix() {
    static std::atomic<int> counter{0};
    return std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// SIGKILL, as a crash would end it, and waits until it is gone.
void kill_at_once(const std::unique_ptr<ChildProcess>& child) {
    if (child) {
        child->send_signal(SIGKILL);
        child->wait_exit(10s);
    }
}

}  // namespace

// Returns once the child is reaped or the waits run out: at most about `patience` plus the 10 s
// allowed after SIGKILL.
void stop_child(ChildProcess& child, std::chrono::milliseconds patience) {
    if (!child.started()) {
        return;
    }
    child.send_signal(SIGTERM);
    if (!child.wait_exit(patience)) {
        child.send_signal(SIGKILL);
        child.wait_exit(10s);
    }
}

JackDummyServer::JackDummyServer(std::uint32_t rate_hz, std::uint32_t period_frames, Mode mode)
    : lock_fd(::open("/dev/shm/quillmoth-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)),
      rate_hz(rate_hz),
      period_frames(period_frames),
      mode(mode) {
    if (lock_fd >= 0) {
        // A signal can interrupt the blocking flock, so EINTR means asking again; otherwise the
        // server would start without holding the lock.
        while (::flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // A server that refuses its first client is started afresh under a new name.
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
        // The refusing server from the previous attempt must be gone before the next one starts.
        if (server) {
            stop_child(*server);
        }
        server_name = "qm-test-" + unique_suffix();
        // False means that jackd could not be spawned at all, which a new name would not cure. A
        // server that was spawned but never became ready returns true and leads to another
        // attempt, three in all.
        if (!start()) {
            break;
        }
    }
}

// The result says only whether the process was spawned; whether clients are accepted is left in
// `ready`, which must be false on entry or the waiting loop is skipped.
bool JackDummyServer::start() {
    std::vector<std::string> argv = {"jackd", "--no-realtime", "-n", server_name};
    if (mode == Mode::Synchronous) {
        argv.push_back("--sync");
    }
    // jackd reads what follows "-d dummy" as options of the driver, so the server's own options
    // have to come before this.
    argv.insert(argv.end(), {"-d", "dummy", "-r", std::to_string(rate_hz), "-p", std::to_string(period_frames)});
    server = std::make_unique<ChildProcess>(argv, env());
    if (!server->started()) {
        return false;
    }
    // jack_wait gives up when its client cannot be set up, which a busy machine or a same-named client
    // elsewhere can cause once; it is asked again while the server lives.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // wait_exit(0ms) is a probe: it holds a value as soon as jackd has exited, even with status 0,
    // and that ends the loop early.
    while (!ready && std::chrono::steady_clock::now() < deadline && !server->wait_exit(0ms)) {
        // jack_wait's own limit of 15 s is below the 20 s given to run_command, so it normally
        // gives up by itself before being killed. The deadline is checked only between calls: one
        // begun at 19 s can run on to about 34 s.
        ready = run_command({"jack_wait", "-w", "-t", "15"}, env(), 20s).exit_status == 0;
        if (!ready) {
            std::this_thread::sleep_for(100ms);
        }
    }
    return true;
}

// The ChildProcess object is kept, so failure() can still read what the dead server wrote to
// stderr.
void JackDummyServer::kill() {
    kill_at_once(server);
    ready = false;
}

// server_name and the lock are left as they were, so environments handed out earlier by env()
// still lead to the new server. `ready` is tested too, because start() is true for a server that
// never answered.
bool JackDummyServer::start_again() {
    kill();
    return start() && ready;
}

JackDummyServer::~JackDummyServer() {
    if (server) {
        // The server has to be down before the lock is closed, or another test could start its own
        // while this one is still running.
        stop_child(*server);
    }
    if (lock_fd >= 0) {
        ::close(lock_fd);  // releases the lock
    }
}

std::string JackDummyServer::failure() const { return server ? server->stderr_text() : "jackd did not start"; }

EnvChanges JackDummyServer::env() const {
    return {{"JACK_DEFAULT_SERVER", server_name}, {"JACK_NO_AUDIO_RESERVATION", "1"}};
}

// socket_path is built from `home`, so `home` must stay declared before it. The result of start()
// is dropped here; running() reports it through `ready`.
PulseNullSinkServer::PulseNullSinkServer(std::optional<std::uint32_t> mic_rate_hz)
    : mic_rate_hz(mic_rate_hz), socket_path((home.path() / "native").string()) {
    (void)start();
}

bool PulseNullSinkServer::start() {
    // Every path points into the private folder and the session bus address is removed, which
    // keeps the daemon away from the user's own PulseAudio files and desktop session.
    const EnvChanges private_home = {{"HOME", home.path().string()},
                                     {"XDG_RUNTIME_DIR", home.path().string()},
                                     {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                     {"PULSE_RUNTIME_PATH", (home.path() / "runtime").string()},
                                     {"PULSE_STATE_PATH", (home.path() / "state").string()},
                                     {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    // "-n" skips the default startup script, so the modules named here are the ones loaded.
    // Staying in the foreground keeps the daemon our direct child, which signals and wait_exit
    // depend on; logging to stderr feeds failure(), and the idle time of -1 stops it from quitting
    // while no client is connected.
    auto argv = std::vector<std::string>{"pulseaudio",
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--log-target=stderr",
                                         "--use-pid-file=no",
                                         "-L",
                                         "module-native-protocol-unix socket=" + socket_path + " auth-anonymous=1",
                                         "-L",
                                         "module-null-sink sink_name=qm_null rate=48000 format=float32le"};
    if (mic_rate_hz) {
        argv.insert(argv.end(), {"-L", "module-pipe-source source_name=qm_mic file=" + mic_fifo().string() +
                                           " channels=1 format=float32le rate=" + std::to_string(*mic_rate_hz)});
    }
    server = std::make_unique<ChildProcess>(argv, private_home);
    if (!server->started()) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (server->wait_exit(0ms)) {
            return false;  // the daemon gave up; failure() tells why
        }
        if (run_command({"pactl", "info"}, env(), 5s).exit_status == 0) {
            // An answer to "pactl info" shows that the socket works, but `ready` also needs the
            // defaults to be set. A failure there ends start() without another try; with no
            // microphone rate the second command is not run.
            ready =
                run_command({"pactl", "set-default-sink", "qm_null"}, env(), 5s).exit_status == 0 &&
                (!mic_rate_hz || run_command({"pactl", "set-default-source", "qm_mic"}, env(), 5s).exit_status == 0);
            return ready;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void PulseNullSinkServer::kill() {
    kill_at_once(server);
    ready = false;
}

// Unlike the JACK server's, this start() already returns readiness, so its result is enough.
bool PulseNullSinkServer::start_again() {
    kill();
    return start();
}

PulseNullSinkServer::~PulseNullSinkServer() {
    if (server) {
        // Runs before the members are destroyed, so the daemon is stopped while `home` still
        // exists.
        stop_child(*server);
    }
}

std::string PulseNullSinkServer::failure() const { return server ? server->stderr_text() : "pulseaudio did not start"; }

// The absent JACK name is made anew on each call, so two results differ in that entry while the
// PulseAudio entries stay the same.
EnvChanges PulseNullSinkServer::env() const {
    // A JACK server of the machine's own would otherwise be chosen before PulseAudio.
    return {{"JACK_DEFAULT_SERVER", "qm-absent-" + unique_suffix()},
            {"PULSE_SERVER", "unix:" + socket_path},
            {"PULSE_RUNTIME_PATH", (home.path() / "runtime").string()},
            {"PULSE_COOKIE", (home.path() / "cookie").string()}};
}

}  // namespace quillmoth::test
