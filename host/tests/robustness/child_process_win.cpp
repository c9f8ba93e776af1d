// ChildProcess on Windows: pipes on the child's standard input and output, TerminateProcess
// for the hard kill.
#include "child_process.hpp"

#include "fixture.hpp"

#include "platform/win/wide.hpp"

#include <windows.h>

#include <stdexcept>

namespace robustness {

namespace {

// The exit code TerminateProcess gives the child; a writer never ends with it by itself.
constexpr DWORD kKilledHard = 0xDEAD;

// Takes void* by reference because the header declares the handles without windows.h; the null
// makes a second call do nothing.
void close_handle(void*& h) {
    if (h) ::CloseHandle(static_cast<HANDLE>(h));
    h = nullptr;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    // Both ends of each pipe start out inheritable, and the parent's are taken back below. A child
    // holding the write end of its own input would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!::CreatePipe(&in_read, &in_write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) {
        ::CloseHandle(in_read);
        ::CloseHandle(in_write);
        throw std::runtime_error("CreatePipe failed");
    }
    // Only the child's ends are inherited.
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    // Not const, because CreateProcessW may write into the command line buffer it is given.
    std::wstring line = test::command_line(argv);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    const std::wstring exe = expenses::win::widen(argv.at(0)).value();
    const BOOL started =
        ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Read before the CloseHandle calls, which could replace the error. Closing the child's ends
    // here matters too: while the parent held out_write, reading would not reach the end of output
    // after the child died.
    const DWORD error = ::GetLastError();
    ::CloseHandle(in_read);
    ::CloseHandle(out_write);
    to_child_ = in_write;
    from_child_ = out_read;
    if (!started) {
        // A throwing constructor gets no destructor call, so the parent's ends are released by
        // hand.
        close_handle(to_child_);
        close_handle(from_child_);
        throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(error));
    }
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
}

ChildProcess::~ChildProcess() {
    close_handle(to_child_);
    // kill_hard and wait both use process_, so that handle is closed last.
    if (!reaped_) {
        kill_hard();
        wait();
    }
    close_handle(from_child_);
    close_handle(process_);
}

std::size_t ChildProcess::read_some(char* buffer, std::size_t size) {
    DWORD n = 0;
    // Once the last write end is closed and the pipe is drained, ReadFile fails with a broken
    // pipe; that is the normal end of output, reported as 0 like a real error.
    if (!::ReadFile(static_cast<HANDLE>(from_child_), buffer, static_cast<DWORD>(size), &n, nullptr)) return 0;
    return n;
}

void ChildProcess::write(std::string_view text) {
    while (!text.empty()) {
        DWORD n = 0;
        if (!::WriteFile(static_cast<HANDLE>(to_child_), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) ||
            n == 0)
            throw std::runtime_error("the child no longer reads its input");
        text.remove_prefix(n);
    }
}

void ChildProcess::kill_hard() {
    // TerminateProcess only starts the ending and returns; wait() is what tells that the child is
    // gone.
    if (!reaped_) ::TerminateProcess(static_cast<HANDLE>(process_), kKilledHard);
}

// Windows has no signal status, so the exit code itself is the mark: 0xDEAD is 57005, which
// survives the trip through int and back.
bool ChildProcess::killed_hard(int status) { return static_cast<DWORD>(status) == kKilledHard; }

int ChildProcess::wait() {
    if (!reaped_) {
        ::WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
        status_ = static_cast<int>(code);
        // Later calls return the stored code without touching the handle, and kill_hard becomes a
        // no-op.
        reaped_ = true;
    }
    return status_;
}

}  // namespace robustness
