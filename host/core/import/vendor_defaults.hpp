#pragma once

// The category and payment method a vendor's expenses were last stored with, which a new expense
// of that vendor takes where it has none: the import's lines, and the form as its vendor is typed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace expenses {

class Connection;
class Statement;

struct VendorDefaults {
    std::string category;
    std::string payment_method;
};

// The one rule: vendors compared without case and without the white space at their ends; a
// vendor's defaults are those of its latest expense (by date, then id) that has a category or a
// payment method.
class KnownVendors {
public:
    void add(std::string_view vendor, std::string_view date, std::int64_t id, std::string_view category,
             std::string_view payment_method);
    const VendorDefaults* find(std::string_view vendor) const;

private:
    struct Latest {
        std::string date;
        std::int64_t id = 0;
        VendorDefaults defaults;
    };
    std::unordered_map<std::string, Latest> vendors_;
};

// Adds one stored expense's row as read by `SELECT vendor, expense_date, id, category,
// payment_method`, from column `first` on: a value another program stored in a form this one never
// writes names no vendor.
void add_stored_vendor(KnownVendors& vendors, const Statement& row, int first);

// The defaults of `vendor` among the stored expenses; nothing when none of its expenses has either.
std::expected<std::optional<VendorDefaults>, std::string> stored_vendor_defaults(Connection& conn,
                                                                                 std::string_view vendor);

}  // namespace expenses
