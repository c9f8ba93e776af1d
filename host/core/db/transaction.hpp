#pragma once

#include "db/connection.hpp"
#include "try.hpp"

#include <expected>
#include <string>

namespace expenses {

// Ends the transaction it began: rolled back unless committed, so a change that fails halfway
// leaves nothing behind.
class Transaction {
public:
    static std::expected<Transaction, std::string> begin(Connection& conn) {
        // Immediate: the write lock is taken now, not at the first write, so a busy file fails
        // before anything is done.
        TRY_VOID(exec_batch(conn.get(), "BEGIN IMMEDIATE"));
        return Transaction(conn);
    }
    Transaction(Transaction&& other) noexcept : conn_(other.conn_), open_(other.open_) { other.open_ = false; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() {
        if (open_) (void)exec_batch(conn_->get(), "ROLLBACK");
    }

    std::expected<void, std::string> commit() {
        TRY_VOID(exec_batch(conn_->get(), "COMMIT"));
        open_ = false;
        return {};
    }

private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_;
    bool open_ = true;
};

}  // namespace expenses
