/*
 * Runs a case in a forked child and carries its report back to the parent through a pipe. The body
 * may first detach its mounts from the machine's, which changes the child alone. Failures come
 * back as text, so the caller has one string to compare.
 */
#include "forked_case.hpp"

#include "scratch.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace robustness {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::optional<std::string> enter_private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before the second unshare: inside a new user namespace without a map, both calls
        // answer the overflow id.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno_text("neither a mount nor a user namespace");
        try {
            // The kernel refuses an unprivileged gid_map until setgroups is denied.
            write_file("/proc/self/setgroups", "deny");
            write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        } catch (const std::exception& e) {
            return std::string("cannot map the user namespace: ") + e.what();
        }
    }
    // A new namespace can inherit shared propagation, which would carry later mounts back out.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno_text("private mounts");
    return std::nullopt;
}

std::string run_forked(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return errno_text("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("error exception: ") + e.what() + "\n";
        }
        // _exit then skips the exit handlers and stdio buffers copied from the parent.
        const ssize_t written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    // Drained before waitpid, since a report larger than the pipe would block the child.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) report.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "child ended abnormally\n";
    return report;
}

}  // namespace robustness
