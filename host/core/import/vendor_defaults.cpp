/*
 * Keeps, under a normalised vendor name, the category and payment method of the latest expense
 * that has either. Rows may arrive in any order, since each is weighed against the entry already
 * held. The lookup among stored expenses scans the table into a temporary collection and then asks
 * that, so both ways follow one rule.
 */
#include "import/vendor_defaults.hpp"

#include "db/connection.hpp"
#include "db/statement.hpp"
#include "text/utf8.hpp"

#include <utility>

namespace expenses {

namespace {

// Folds ASCII letters only: " Corner Shop " becomes "corner shop", while an accented capital keeps
// its bytes and so differs from its small form.
std::string vendor_key(std::string_view vendor) {
    std::string key(trim_white_space(vendor));
    for (char& ch : key) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return key;
}

}  // namespace

void KnownVendors::add(std::string_view vendor, std::string_view date, std::int64_t id, std::string_view category,
                       std::string_view payment_method) {
    // An expense with neither value must not displace an older one that has some.
    if (category.empty() && payment_method.empty()) return;
    auto [it, added] = vendors_.try_emplace(vendor_key(vendor));
    Latest& known = it->second;
    // Dates compare as text, then ids as numbers: on equal dates id 7 replaces id 5, and a
    // repeated pair changes nothing.
    if (!added && std::pair(date, id) <= std::pair(std::string_view(known.date), known.id)) return;
    known.date.assign(date);
    known.id = id;
    known.defaults.category.assign(category);
    known.defaults.payment_method.assign(payment_method);
}

const VendorDefaults* KnownVendors::find(std::string_view vendor) const {
    const auto it = vendors_.find(vendor_key(vendor));
    return it == vendors_.end() ? nullptr : &it->second.defaults;
}

void add_stored_vendor(KnownVendors& vendors, const Statement& row, int first) {
    auto vendor = row.text(first);
    auto date = row.text(first + 1);
    auto id = row.id(first + 2);
    auto category = row.text(first + 3);
    auto payment = row.text(first + 4);
    // One missing value among the five drops the whole row.
    if (vendor && date && id && category && payment) vendors.add(*vendor, *date, *id, *category, *payment);
}

std::expected<std::optional<VendorDefaults>, std::string> stored_vendor_defaults(Connection& conn,
                                                                                 std::string_view vendor) {
    // Every row is compared by the rule itself, so that nothing SQL folds otherwise decides.
    auto st = Statement::prepare(conn.get(),
                                 "SELECT vendor, expense_date, id, category, payment_method FROM expenses "
                                 "WHERE category <> '' OR payment_method <> ''");
    if (!st) return std::unexpected(st.error());
    KnownVendors one;
    const std::string key = vendor_key(vendor);
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto stored = st->text(0);
        if (stored && vendor_key(*stored) == key) add_stored_vendor(one, *st, 0);
    }
    const VendorDefaults* found = one.find(vendor);
    if (!found) return std::nullopt;
    // Copied out, because `found` points into `one`, which ends with this call.
    return *found;
}

}  // namespace expenses
