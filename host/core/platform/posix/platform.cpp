#include "platform/platform.hpp"
#include "platform/posix/output_seen.hpp"
#include "files/paper_size.hpp"
#include "files/temp_file.hpp"
#include "try.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace expenses {

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::expected<void, std::string> create_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories reports an existing non-folder as success on some libstdc++ versions;
    // the database open after it would then fail with a less telling text.
    if (!ec && !std::filesystem::is_directory(path, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return {};
}

std::string join_path(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string paper_locale() {
    return paper_locale_from([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    });
}

std::string language_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

std::string ocr_data_folder() { return "/usr/share/tesseract-ocr/5/tessdata"; }

void ocr_on_one_thread() {
    // The OpenMP runtime is Tesseract's own dependency, found where it is loaded. Its loops name
    // their thread counts, which no thread count asked for overrides: no nesting level of them
    // runs in parallel. The setting is the calling thread's.
    using SetLevels = void (*)(int);
    static const auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set_levels) set_levels(0);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void use_binary_stdio() {}

bool output_is_seen(int fd, std::string_view journal_stream) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (::isatty(fd)) return true;
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return true;
    if (S_ISSOCK(st.st_mode)) {
        // A program reading us through a socket (node's pipes are sockets) sees the text; the
        // journal keeps it where the person who started the program from the menu never looks.
        const std::string journal = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        return journal_stream != journal;
    }
    return false;
}

bool standard_error_is_seen() {
    const char* journal = std::getenv("JOURNAL_STREAM");
    return output_is_seen(STDERR_FILENO, journal ? journal : "");
}

void open_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one: the lower ones are open by now.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename is on the disk only once its folder is flushed.
void sync_folder_of(const std::string& path) {
    const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

mode_t default_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::unexpected<std::string> fail(int err) { return std::unexpected(os_error_text(err)); }

std::expected<void, std::string> write_all(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// A device or a pipe (say /dev/null) is written into; renaming over it would replace the node
// itself with a plain file, for every program on the machine.
std::expected<void, std::string> write_into_special(const std::string& path, std::string_view data) {
    // Not waiting for a reader: a pipe nobody reads fails at once instead of hanging the window.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto written = write_all(fd, data);
    if (::close(fd) != 0 && written) return fail(errno);
    return written;
}

// `data` into the new, empty file at `path`, which gets `mode`, flushed to the disk.
std::expected<void, std::string> fill_new_file(const std::string& path, mode_t mode, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    auto written = [&]() -> std::expected<void, std::string> {
        if (::fchmod(fd, mode) != 0) return fail(errno);
        TRY_VOID(write_all(fd, data));
        // Space may only be claimed on flush: a full disk must fail here, not after the rename.
        if (::fsync(fd) != 0) return fail(errno);
        return {};
    }();
    if (::close(fd) != 0 && written) return fail(errno);
    return written;
}

}  // namespace

std::size_t file_name_start(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::expected<void, std::string> write_file_replacing(const std::string& requested, std::string_view data) {
    // A chosen symbolic link is written through, as a plain overwrite would, not replaced by a file.
    std::string path = requested;
    struct stat link_st{};
    if (::lstat(requested.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
        if (char* real = ::realpath(requested.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }

    // An existing file keeps its permissions, and one the user may not write stays refused.
    mode_t mode = default_file_mode();
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(EISDIR);
        if (::access(path.c_str(), W_OK) != 0) return fail(errno);
        if (!S_ISREG(st.st_mode)) return write_into_special(path, data);
        mode = st.st_mode & 07777;
    }

    TRY(temp, TempFile::beside(path));
    TRY_VOID(fill_new_file(temp->path(), mode, data));
    return temp->commit(path);
}

std::expected<std::string, std::string> read_standard_input() {
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) return out;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::expected<void, std::string> create_new_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    if (::close(fd) != 0) return fail(errno);
    return {};
}

std::expected<void, std::string> sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    const bool synced = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!synced) return fail(err);
    return {};
}

std::expected<bool, std::string> rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS) return fail(errno);
        // A file system without the flag: a second link fails as well when the name is taken.
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) return false;
            return fail(errno);
        }
        ::unlink(from.c_str());
    }
    sync_folder_of(to);
    return true;
}

std::expected<void, std::string> rename_replacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
    sync_folder_of(to);
    return {};
}

std::expected<void, std::string> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return fail(errno);
    return {};
}

bool is_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<std::string, std::string> create_temp_folder(std::string_view prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = join_path(tmp && *tmp ? tmp : "/tmp", prefix);
    pattern += "-XXXXXX";
    // mkdtemp makes it 0700: what the user opens there is nobody else's to read.
    if (!::mkdtemp(pattern.data())) return fail(errno);
    return pattern;
}

void remove_folder_tree(const std::string& path) noexcept {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace expenses
