#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace robustness {

// Another program run with pipes on its standard input and output. A child still running when
// this goes away is killed and reaped, so a failed test leaves no process behind.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks for the next line of output, without its line break; nothing at end of output.
    std::optional<std::string> read_line();
    // Everything the child wrote that has not been read yet, up to end of output.
    std::vector<std::string> read_remaining_lines();
    void write(std::string_view text);

    // Ends the child at once, with no chance to clean up: SIGKILL, or TerminateProcess on Windows.
    void kill_hard();
    // Whether a status from wait() says the child was ended by kill_hard().
    static bool killed_hard(int status);
    // Waits for the child to end; returns the wait status (the exit code on Windows).
    int wait();

#ifndef _WIN32
    void kill(int signal);
    pid_t pid() const { return pid_; }
#endif

private:
    // Up to size bytes of the child's output; 0 at end of output or on a read error.
    std::size_t read_some(char* buffer, std::size_t size);

#ifdef _WIN32
    void* process_ = nullptr;
    void* to_child_ = nullptr;
    void* from_child_ = nullptr;
#else
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
#endif
    bool reaped_ = false;
    int status_ = 0;
    std::string buffered_;
    bool eof_ = false;
};

}  // namespace robustness
