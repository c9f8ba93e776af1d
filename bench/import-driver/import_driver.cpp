// Previews one CSV file as the import command does (read the file, read the stored keys, build
// the preview and its JSON) and prints what took how long:
//   import-driver FILE.csv [DB_FILE]
#include "db/connection.hpp"
#include "import/statement_import.hpp"

#include <chrono>
#include <cstdio>

using namespace expenses;

// Exit status is 2 when no file is named and 1 when a stage fails; the two result lines are
// printed only after every stage has succeeded.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: import-driver FILE.csv [DB_FILE]\n");
        return 2;
    }
    using clock = std::chrono::steady_clock;
    // Counts in fractional milliseconds, so a stage of 250 microseconds gives 0.25 instead of
    // being cut to 0.
    const auto ms = [](clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto t0 = clock::now();
    auto bytes = read_import_file(argv[1]);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().c_str());
        return 1;
    }
    const auto t1 = clock::now();
    // Stays default-constructed without DB_FILE, and the preview then runs against that.
    StoredKeys stored;
    if (argc > 2) {
        // The connection lives only in this block, so its teardown falls before t2 and counts as
        // stored-keys time.
        auto conn = Connection::open(argv[2]);
        if (!conn) return std::fprintf(stderr, "%s\n", conn.error().c_str()), 1;
        auto keys = load_stored_keys(*conn);
        if (!keys) return std::fprintf(stderr, "%s\n", keys.error().c_str()), 1;
        stored = std::move(*keys);
    }
    const auto t2 = clock::now();
    auto preview = read_import(*bytes, {}, stored);
    if (!preview) {
        std::fprintf(stderr, "%s\n", preview.error().c_str());
        return 1;
    }
    const auto t3 = clock::now();
    std::string json;
    append_import_preview_json(json, *preview);
    const auto t4 = clock::now();
    // Tallied after t4 to keep the loop out of the timings; the tests are independent, so one row
    // can count in several tallies.
    std::size_t errors = 0, income = 0, duplicates = 0;
    for (const auto& r : preview->rows) {
        errors += !r.error.empty();
        income += r.income;
        duplicates += r.duplicate;
    }
    std::printf("rows %zu (errors %zu, income %zu, duplicates %zu), file %zu bytes, JSON %zu bytes\n",
                preview->rows.size(), errors, income, duplicates, bytes->size(), json.size());
    // Neighbouring stages share a time point, so the four add up to the total, apart from
    // rounding.
    std::printf("read %.1f ms, stored keys %.1f ms, preview %.1f ms, JSON %.1f ms, total %.1f ms\n", ms(t1 - t0),
                ms(t2 - t1), ms(t3 - t2), ms(t4 - t3), ms(t4 - t0));
    return 0;
}
