/*
 * Starts a program with two pipes in place of its standard input and output, using POSIX calls.
 * The constructor keeps the parent's ends, write and read_some move bytes through them, and wait
 * collects the exit status once. The reaped_ flag ties the rest together: after it is set, no
 * signal goes to pid_, which the system may have given to another process.
 */
#include "child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace robustness {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second call on the same descriptor do nothing.
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
    // input open and never see it end. The dup2 copies made below do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    // posix_spawnp returns its error number instead of setting errno. The destructor does not run
    // when a constructor throws, so both ends are closed here.
    if (rc != 0) {
        close_fd(to_child_);
        close_fd(from_child_);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    // A child that dies before reading its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
    close_fd(to_child_);
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    close_fd(from_child_);
}

std::size_t ChildProcess::read_some(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(from_child_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void ChildProcess::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(to_child_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the child no longer reads its input");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void ChildProcess::kill(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

void ChildProcess::kill_hard() { kill(SIGKILL); }

bool ChildProcess::killed_hard(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

int ChildProcess::wait() {
    while (!reaped_) {
        // An interrupted wait is tried again; another failure also ends the loop, leaving status_
        // at its initial 0.
        if (::waitpid(pid_, &status_, 0) == pid_ || errno != EINTR) reaped_ = true;
    }
    return status_;
}

}  // namespace robustness
