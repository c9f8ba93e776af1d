#pragma once

// The expense that save number `seq` of writer run `run` stores. The writer and the test that
// kills it derive the same values, so the test knows what every acknowledged id must hold.

#include <array>
#include <string>

namespace robustness {

struct CrashExpense {
    std::string expense_date;
    std::string category;
    std::string vendor;
    double amount;
    std::string payment_method;
    std::string notes;
};

inline CrashExpense crash_expense(int run, int seq) {
    static const std::array<const char*, 5> categories = {"Travel", "Food & drink", "<b>bold</b>",
                                                           "na\xc3\xafve \xe2\x80\x93 \xe2\x80\x8f", "a\"b,c"};
    static const std::array<const char*, 4> methods = {"", "Cash", "Card", "Bank transfer"};
    CrashExpense e;
    e.expense_date = "2024-" + std::to_string(1 + seq % 12) + "-" + std::to_string(10 + seq % 19);
    e.category = categories[static_cast<std::size_t>(seq + run) % categories.size()];
    e.vendor = "vendor r" + std::to_string(run) + " s" + std::to_string(seq);
    e.amount = (seq + 1) * 1.25 + run * 0.01;
    e.payment_method = methods[static_cast<std::size_t>(seq) % methods.size()];
    // Lengths up to a couple of pages, so a save spans more than one page of the file.
    const std::size_t length = static_cast<std::size_t>((seq * 397 + run * 61) % 9000);
    for (std::size_t i = 0; i < length; ++i) e.notes.push_back(i % 64 == 63 ? '\n' : static_cast<char>('a' + (i + static_cast<std::size_t>(run)) % 26));
    return e;
}

}  // namespace robustness
