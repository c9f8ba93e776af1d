#include "text/output_buffer.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace expenses {

std::size_t output_size_hint(Connection& conn) {
    constexpr std::size_t kMaxHint = std::size_t{256} << 20;
    const char* file = sqlite3_db_filename(conn.get(), "main");
    struct stat st{};
    if (!file || !*file || ::stat(file, &st) != 0 || st.st_size <= 0) return 0;
    return std::min(2 * static_cast<std::size_t>(st.st_size), kMaxHint);
}

// Filling 10 MB a 4 KiB page at a time costs thousands of page faults, which made up most of the
// system time of a large list.
void offer_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + kHuge - 1) & ~(kHuge - 1);
    const auto last = (begin + size) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void reserve_output(std::string& out, std::size_t size) {
    out.reserve(size);
    offer_huge_pages(out.data(), out.capacity());
}

void reserve_output(std::string& out, Connection& conn) { reserve_output(out, output_size_hint(conn)); }

}  // namespace expenses
