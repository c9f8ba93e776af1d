#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace expenses {

// Which column (0-based) of the file gives which field of an expense. // The money comes either from
// one signed `amount` column (whose sign a `direction` column may give: "Af"/"Bij", "S"/"H",
// "Debit"/"Credit"), or from `debit` (money out) and `credit` (money in) columns. The tax and
// original-currency columns give the expense's details (row_details.hpp).
struct Mapping {
    std::optional<std::size_t> date, vendor, amount, debit, credit, fee, direction, category, payment_method, notes;
    std::optional<std::size_t> tax, tax_rate, net, original_amount, original_currency, exchange_rate;

    bool operator==(const Mapping&) const = default;
};

// The fields of a Mapping with their names in JSON, in the order the preview lists them.
struct MappingField {
    std::string_view name;
    std::optional<std::size_t> Mapping::*column;
};
inline constexpr std::array<MappingField, 16> kMappingFields{{
    {"date", &Mapping::date},
    {"vendor", &Mapping::vendor},
    {"amount", &Mapping::amount},
    {"debit", &Mapping::debit},
    {"credit", &Mapping::credit},
    {"fee", &Mapping::fee},
    {"direction", &Mapping::direction},
    {"category", &Mapping::category},
    {"payment_method", &Mapping::payment_method},
    {"notes", &Mapping::notes},
    {"tax", &Mapping::tax},
    {"tax_rate", &Mapping::tax_rate},
    {"net", &Mapping::net},
    {"original_amount", &Mapping::original_amount},
    {"original_currency", &Mapping::original_currency},
    {"exchange_rate", &Mapping::exchange_rate},
}};

// A header name as it is compared: lower case, accents and what is in parentheses dropped,
// "_" and "-" as spaces, runs of spaces as one, a trailing currency code or sign dropped with an
// "in" or "en" before it ("Betrag (EUR)", "Amount EUR", "Umsatz in EUR" and "amount" are alike).
std::string fold_header(std::string_view name);

// The columns a header names, from names in English, German, French, Spanish, Italian, Dutch and
// Portuguese, checked against the values of the first data lines (`sample`, whole records; none:
// by name only). Each field takes the column whose name comes first in that field's list of names
// (the leftmost on a tie), and no column serves two fields. A named date column must hold a date;
// with none named, the first column that holds only dates is the date. The vendor is a payee
// column with values that are not account numbers, else a description column of many different
// texts (not a handful of booking types), else a purpose or memo column when there is no
// description at all. A description or
// purpose column left over serves as the notes. The fee is shown beside the amount. Beside an
// amount column, a direction column is one so named whose values all say in or out, else one
// whose values are all such words of two letters or more. With no column named for them, the
// amount is a column of amounts only (one with a value below 0 first), and the vendor the column of
// texts (no dates, amounts or account numbers) with the most different values. The tax, its rate
// and the net amount, and the original amount, are taken by name only (the amounts' columns
// holding amounts), before any column is taken for its values; the original currency and the
// rate of exchange only beside an original amount.
Mapping detect_mapping(const std::vector<std::string>& header, std::span<const std::vector<std::string>> sample = {});

// Whether the mapping names a date and some money column: what makes a line a header.
bool mapping_is_complete(const Mapping& mapping);

}  // namespace expenses
