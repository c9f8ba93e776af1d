// Whether a failed start's text on standard error reaches anyone, by what the descriptor is.
#include "platform/posix/output_seen.hpp"

#include "platform/platform.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int* out() { return &fd_; }

private:
    int fd_;
};

std::string journal_of(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(OutputSeen, ByWhatTheDescriptorIs) {
    test::TempDir dir;
    Fd file(::open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT, 0600));
    Fd null(::open("/dev/null", O_WRONLY));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    Fd pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    Fd socket_a(sockets[0]), socket_b(sockets[1]);
    int closed = ::dup(null.get());
    ::close(closed);
    ASSERT_GE(file.get(), 0);
    ASSERT_GE(null.get(), 0);

    struct Case {
        const char* what;
        int fd;
        std::string journal;
        bool seen;
    };
    const Case cases[] = {
        {"a regular file", file.get(), "", true},
        {"a pipe", pipe_write.get(), "", true},
        // How node hands a child its pipes: someone reads them.
        {"a socket", socket_a.get(), "", true},
        {"a socket, the journal being another", socket_a.get(), journal_of(socket_b.get()), true},
        {"the journal's socket", socket_a.get(), journal_of(socket_a.get()), false},
        {"/dev/null", null.get(), "", false},
        {"a closed descriptor", closed, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(expenses::output_is_seen(c.fd, c.journal), c.seen) << c.what;

    Fd master, slave;
    if (::openpty(master.out(), slave.out(), nullptr, nullptr, nullptr) == 0) {
        EXPECT_TRUE(expenses::output_is_seen(slave.get(), "")) << "a terminal";
    } else {
        GTEST_LOG_(INFO) << "no pseudo-terminal to be had: the terminal case is left out";
    }
}

// Started with standard error closed, the program's next file would take its number: /dev/null
// takes it first, after the decision that no one reads it.
TEST(OutputSeen, ClosedStandardErrorGetsDevNull) {
    Fd saved(::dup(STDERR_FILENO));
    ASSERT_GE(saved.get(), 0);
    ::close(STDERR_FILENO);
    const bool seen = expenses::standard_error_is_seen();
    expenses::open_closed_standard_streams();
    struct stat err {}, null {};
    const bool err_ok = ::fstat(STDERR_FILENO, &err) == 0;
    const bool null_ok = ::stat("/dev/null", &null) == 0;
    ::dup2(saved.get(), STDERR_FILENO);
    EXPECT_FALSE(seen);
    ASSERT_TRUE(err_ok && null_ok);
    EXPECT_EQ(err.st_rdev, null.st_rdev);
    // Open streams are left as they are.
    expenses::open_closed_standard_streams();
    EXPECT_TRUE(::fcntl(saved.get(), F_GETFD) != -1);
}

}  // namespace
