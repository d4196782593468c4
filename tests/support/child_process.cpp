// Child processes for tests: posix_spawn with a stdout pipe, bounded waits, and private temp directories.
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

// The parent's environment, read again at every spawn, so variables a test sets in its own process
// reach children started later.
extern char** environ;

namespace quillmoth::test {

namespace {

// The map holds one entry per name, so a change replaces the inherited value instead of adding a
// duplicate. When `changes` names a variable twice, the later one wins.
std::vector<std::string> merged_environment(const EnvChanges& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // Splitting at the first '=' keeps values that contain one whole: "A=b=c" gives A the
        // value "b=c". Entries without '=' are dropped.
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// The pointers refer into `strings`, which must outlive the result and stay unmodified. The
// closing null is how the exec family finds the end of the list.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
int decode_status(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Polls with WNOHANG because waitpid has no timeout of its own. The child is checked before the
// clock, so a timeout of zero still makes one check.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return decode_status(status);
        }
        // None stands for a timeout and also for a waitpid error, such as a child that has already
        // been reaped.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Spawns argv with stdout on `stdout_target` (or inherited when -1), stderr appended to `stderr_file`
// (or inherited when empty) and stdin from `stdin_source` (or /dev/null when -1).
pid_t spawn(const std::vector<std::string>& argv, const EnvChanges& env, int stdout_target, int close_in_child,
            const std::string& stderr_file, int stdin_source = -1) {
    // Copies are needed because posix_spawnp takes pointers to mutable characters; they must live
    // until that call returns.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = merged_environment(env);
    auto c_args = c_strings(args);
    auto c_envs = c_strings(envs);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_target >= 0) {
        // The descriptor made by dup2 does not carry close-on-exec, so the child keeps its stdout
        // while the O_CLOEXEC originals vanish at exec.
        posix_spawn_file_actions_adddup2(&actions, stdout_target, STDOUT_FILENO);
    }
    if (close_in_child >= 0) {
        posix_spawn_file_actions_addclose(&actions, close_in_child);
    }
    if (!stderr_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    }
    if (stdin_source >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdin_source, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno. On failure the value of pid
    // is not defined, so it is set back to -1.
    if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, c_args.data(), c_envs.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env, bool writable_stdin) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        // Leaves pid at -1, so started() is false and the other methods have nothing to act on.
        return;
    }
    // A socket rather than a pipe, so that writing to a child that has gone fails instead of raising SIGPIPE.
    int stdin_fds[2] = {-1, -1};
    if (writable_stdin && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stdin_fds) != 0) {
        // Without a socket pair the child gets /dev/null as stdin, and write_line returns false.
        stdin_fds[0] = stdin_fds[1] = -1;
    }
    char name[] = "/tmp/quillmoth-child-stderr-XXXXXX";
    const int err_fd = mkstemp(name);
    if (err_fd >= 0) {
        // Only the unique name that mkstemp wrote into `name` is needed; the child opens the file
        // again by path.
        close(err_fd);
        stderr_path = name;
    }
    pid = spawn(argv, env, fds[1], fds[0], stderr_path, stdin_fds[1]);
    // The parent must give up its copy of the write end, or read_line would never see end of
    // output after the child exits.
    close(fds[1]);
    stdout_fd = fds[0];
    if (stdin_fds[1] >= 0) {
        // With the parent's copy of the child's end closed, send fails once the child's side is
        // gone.
        close(stdin_fds[1]);
        stdin_fd = stdin_fds[0];
    }
}

ChildProcess::~ChildProcess() {
    // A known exit status means the pid has been reaped and may belong to another process by now,
    // so it must not be signalled.
    if (pid > 0 && !exit_status) {
        kill(pid, SIGKILL);
        wait_for(pid, std::chrono::seconds(10));
    }
    if (stdout_fd >= 0) {
        close(stdout_fd);
    }
    if (stdin_fd >= 0) {
        close(stdin_fd);
    }
    if (!stderr_path.empty()) {
        std::remove(stderr_path.c_str());
    }
}

// Looks in `pending` before reading, since one read can bring several lines: "a\nb\nc" returns "a"
// now and "b" next, while "c" waits for its newline. A buffered line is returned even when the
// timeout is zero.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const auto nl = pending.find('\n'); nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        // Recomputed on every pass, so output arriving in small pieces cannot stretch the wait
        // beyond the timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (stdout_fd < 0 || left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{stdout_fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n = read(stdout_fd, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;  // end of output
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::write_line(const std::string& line) {
    if (stdin_fd < 0) {
        return false;
    }
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        // send may accept only part of the text, so the loop carries on from `written`.
        // MSG_NOSIGNAL turns a closed peer into an error return.
        const ssize_t n = send(stdin_fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::send_signal(int signal_number) {
    if (pid > 0 && !exit_status) {
        kill(pid, signal_number);
    }
}

// The status is stored because waitpid delivers it only once; later calls return it immediately.
// After a timeout nothing is stored, so the caller can ask again, and 0 ms works as a check for
// whether the child has ended.
std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    if (!exit_status && pid > 0) {
        exit_status = wait_for(pid, timeout);
    }
    return exit_status;
}

std::string ChildProcess::stderr_text() const {
    std::ifstream in(stderr_path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CommandResult run_command(const std::vector<std::string>& argv, const EnvChanges& env,
                          std::chrono::milliseconds timeout) {
    // Starts with exit_status -1, which the early returns below pass on as the sign of failure.
    CommandResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return result;
    }
    const pid_t pid = spawn(argv, env, fds[1], fds[0], "/dev/null");
    close(fds[1]);
    if (pid <= 0) {
        close(fds[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        // Once time is up poll is skipped, since a negative timeout would make it wait forever;
        // the 0 leads to the kill below.
        const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Output read so far is kept in the result, while exit_status stays at -1.
        if (ready <= 0) {
            kill(pid, SIGKILL);
            wait_for(pid, std::chrono::seconds(10));
            close(fds[0]);
            return result;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        // End of output comes when every holder of the write end has closed it, so a background
        // process that inherited stdout keeps this loop going after the command itself has exited.
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Closing stdout comes slightly before exiting, so the child gets at least one second: with 20
    // ms left it waits up to 1000 ms, with 5000 ms left up to 5000 ms.
    if (const auto status = wait_for(pid, std::max(left, std::chrono::milliseconds(1000)))) {
        result.exit_status = *status;
    } else {
        kill(pid, SIGKILL);
        wait_for(pid, std::chrono::seconds(10));
    }
    return result;
}

// The status is the shell's own, so for a pipeline it is by default that of the last command. The
// default timeout of run_command applies.
std::string run_shell(const std::string& command_line, int* exit_status) {
    auto result = run_command({"/bin/sh", "-c", command_line});
    if (exit_status != nullptr) {
        *exit_status = result.exit_status;
    }
    // Returning a member of a local object would copy the string without std::move.
    return std::move(result.output);
}

}  // namespace quillmoth::test
