// Starting helper programs from tests: a long-running child with a line-based stdout, and one-shot commands.
#pragma once

#include "temp_dir.hpp"  // TempDir, used with children that need a private folder

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmoth::test {

// Changes to the inherited environment: a value sets the variable, std::nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A child process whose stdout is read line by line and whose stderr goes to a file. Its stdin is
// /dev/null, or a stream the test writes lines into when `writable_stdin` is set. The program is looked
// up on PATH when it has no slash. A child still running at destruction is killed and reaped.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env = {}, bool writable_stdin = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    pid_t process_id() const { return pid; }
    // The next stdout line without its newline; none on timeout or end of output.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    // Writes `line` and a newline to the child's stdin; false when stdin is not writable or the child has
    // gone (never a SIGPIPE).
    bool write_line(const std::string& line);
    void send_signal(int signal_number);
    // The exit status (128 + signal number when killed by a signal); none when still running at the timeout.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Everything the child wrote to stderr so far.
    std::string stderr_text() const;

private:
    pid_t pid = -1;
    int stdout_fd = -1;
    int stdin_fd = -1;
    std::string stderr_path;
    std::string pending;  // stdout bytes read past the last returned line
    std::optional<int> exit_status;
};

struct CommandResult {
    int exit_status = -1;  // -1 when the command could not start or timed out (it is then killed)
    std::string output;    // stdout
};
// Runs a command to completion, with a timeout.
CommandResult run_command(const std::vector<std::string>& argv, const EnvChanges& env = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
// A /bin/sh command line (pipes and quoting allowed) run by run_command: its stdout, and its exit
// status in `exit_status` when given.
std::string run_shell(const std::string& command_line, int* exit_status = nullptr);

}  // namespace quillmoth::test
