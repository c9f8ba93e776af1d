// A writer killed at any moment, over and over, loses nothing it acknowledged and leaves a
// sound file: each kill is followed by SQLite's integrity check and a comparison of every row.
#include "child_process.hpp"
#include "crash_values.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace robustness {
namespace {

constexpr int kKills = 200;

struct Ack {
    int run;
    int seq;
    std::vector<std::string> row;  // what the table must hold for it
};

// What the table must hold for a save of (run, seq), in the column order of the query below.
std::vector<std::string> expected_row(std::int64_t id, int run, int seq) {
    const CrashExpense e = crash_expense(run, seq);
    return {std::to_string(id), e.expense_date, e.category, e.vendor, exact(e.amount), e.payment_method, e.notes};
}

class Ledger {
public:
    // Takes one line of the writer's output.
    void record(const std::string& line) {
        ASSERT_FALSE(line.starts_with("ERR")) << line;
        std::istringstream in(line);
        std::int64_t id;
        Ack ack{};
        ASSERT_TRUE(in >> id >> ack.run >> ack.seq) << line;
        ASSERT_EQ(ack.seq, next_seq_[ack.run]) << "acknowledgements out of order: " << line;
        ack.row = expected_row(id, ack.run, ack.seq);
        ASSERT_TRUE(acked_.emplace(id, std::move(ack)).second) << "id handed out twice: " << line;
        ++next_seq_[acked_.at(id).run];
    }

    // The file after a kill: sound, every acknowledged save exact, and nothing else but at most
    // one complete save per run that was committed just before its acknowledgement could be sent.
    void check(const std::string& db_path) {
        if (!std::filesystem::exists(db_path)) {
            ASSERT_TRUE(acked_.empty()) << "the file is gone";  // killed before its first open
            return;
        }
        RawDb raw(db_path);
        ASSERT_EQ(raw.text("PRAGMA integrity_check"), "ok");
        if (raw.text("SELECT count(*) FROM sqlite_master WHERE name='expenses'") == "0") {
            ASSERT_TRUE(acked_.empty()) << "the table is gone";
            return;
        }
        std::map<std::int64_t, std::vector<std::string>> rows;
        for (auto& row : raw.rows("SELECT id,expense_date,category,vendor,amount,payment_method,notes FROM expenses")) {
            ASSERT_NE(row.size(), 1u) << row.front();
            rows.emplace(std::stoll(row[0]), std::move(row));
        }
        for (const auto& [id, ack] : acked_) {
            auto it = rows.find(id);
            ASSERT_NE(it, rows.end()) << "acknowledged id " << id << " is gone";
            ASSERT_EQ(it->second, ack.row) << "acknowledged id " << id << " changed";
        }
        unacknowledged_ = 0;
        std::map<int, int> unacked_per_run;
        for (const auto& [id, row] : rows) {
            if (acked_.contains(id)) continue;
            int run = -1;
            int seq = -1;
            ASSERT_EQ(std::sscanf(row[3].c_str(), "vendor r%d s%d", &run, &seq), 2) << "a row nobody saved: " << id;
            ASSERT_EQ(seq, next_seq_[run]) << "an unacknowledged row that is not its run's last save: " << id;
            ASSERT_EQ(row, expected_row(id, run, seq)) << "a half-written row: " << id;
            ASSERT_EQ(++unacked_per_run[run], 1) << "two unacknowledged rows from one run";
            ++unacknowledged_;
        }
    }

    std::size_t acknowledged() const { return acked_.size(); }
    int unacknowledged() const { return unacknowledged_; }

private:
    std::map<std::int64_t, Ack> acked_;
    std::map<int, int> next_seq_;
    int unacknowledged_ = 0;
};

TEST(CrashConsistency, AcknowledgedSavesSurviveSigkillAtRandomMoments) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> acks_before_kill(0, 5);
    std::uniform_int_distribution<int> extra_delay_us(0, 4000);

    TempDir dir;
    const std::string db = dir.file("expenses.db");
    Ledger ledger;
    int mid_write = 0;
    for (int run = 0; run < kKills; ++run) {
        ChildProcess writer({CRASH_SAVER, db, std::to_string(run)});
        // Waiting for a few acknowledgements first makes every run get somewhere; the extra
        // delay then lands the kill anywhere in a save, or in the start-up before the first.
        for (int i = acks_before_kill(rng); i > 0; --i) {
            auto line = writer.read_line();
            ASSERT_TRUE(line) << "the writer stopped on its own in run " << run;
            ASSERT_NO_FATAL_FAILURE(ledger.record(*line));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(extra_delay_us(rng)));
        writer.kill_hard();
        const int status = writer.wait();
        ASSERT_TRUE(ChildProcess::killed_hard(status)) << "the writer ended by itself in run " << run;
        // A journal left behind means the kill caught a save between its first write and its commit.
        if (std::filesystem::exists(db + "-journal")) ++mid_write;
        for (const auto& line : writer.read_remaining_lines()) ASSERT_NO_FATAL_FAILURE(ledger.record(line));
        ASSERT_NO_FATAL_FAILURE(ledger.check(db)) << "after the kill of run " << run;
    }
    std::cout << "[ figures  ] " << kKills << " kills survived (" << mid_write << " in the middle of a write), "
              << ledger.acknowledged()
              << " acknowledged saves all present and exact, " << ledger.unacknowledged()
              << " saves committed just before their kill, all complete\n";
    RecordProperty("kills", kKills);
    RecordProperty("kills_mid_write", mid_write);
    RecordProperty("acknowledged", static_cast<int>(ledger.acknowledged()));
}

}  // namespace
}  // namespace robustness
