#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// Which column (0-based) of the file gives which field of an expense. The money comes either from
// one signed `amount` column, or from `debit` (money out) and `credit` (money in) columns.
struct Mapping {
    std::optional<std::size_t> date, vendor, amount, debit, credit, category, payment_method, notes;

    bool operator==(const Mapping&) const = default;
};

// The fields of a Mapping with their names in JSON, in the order the preview lists them.
struct MappingField {
    std::string_view name;
    std::optional<std::size_t> Mapping::*column;
};
inline constexpr std::array<MappingField, 8> kMappingFields{{
    {"date", &Mapping::date},
    {"vendor", &Mapping::vendor},
    {"amount", &Mapping::amount},
    {"debit", &Mapping::debit},
    {"credit", &Mapping::credit},
    {"category", &Mapping::category},
    {"payment_method", &Mapping::payment_method},
    {"notes", &Mapping::notes},
}};

// A header name as it is compared: lower case, accents and what is in parentheses dropped,
// "_" and "-" as spaces, runs of spaces as one, a trailing currency code dropped ("Betrag (EUR)",
// "Amount EUR" and "amount" are alike).
std::string fold_header(std::string_view name);

// The columns a header names, from names in English, German, French and Spanish. Each field takes
// the column whose name comes first in that field's list of names (the leftmost on a tie), and no
// column serves two fields. When the vendor is a payee column, a description column serves as
// the notes if nothing else does.
Mapping detect_mapping(const std::vector<std::string>& header);

// Whether the mapping names a date and some money column: what makes a line a header.
bool mapping_is_complete(const Mapping& mapping);

}  // namespace expenses
