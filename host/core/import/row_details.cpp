/*
 * Turns the tax and currency cells of one imported line into expense details, working in whole
 * cents so that results can be compared exactly. details_from_cells runs two independent parts,
 * tax_line and original_of, which each give a value, nothing when the cells say nothing, or an
 * error. A value must then pass check_expense_with_details before it is kept; errors and refusals
 * become warnings. The amount passed in is the gross that both parts are measured against.
 */
#include "import/row_details.hpp"

#include "commands/tax.hpp"
#include "commands/tax_money.hpp"
#include "import/csv_values.hpp"
#include "text/text_format.hpp"
#include "try.hpp"

#include <cmath>
#include <expected>

namespace expenses {

namespace {

constexpr std::string_view kTaxLeftOut = "The tax columns were left out: ";
constexpr std::string_view kOriginalLeftOut = "The original amount was left out: ";

std::string not_an_amount(std::string_view column, std::string_view text) {
    return "the " + std::string(column) + " column holds " + quoted_for_error(text) + ", not a number";
}

// A cell's number, or nothing when it is empty; a rate may end in "%".
std::expected<std::optional<double>, std::string> number_of(std::string_view column, std::string_view cell, char mark,
                                                            bool percent = false) {
    std::string_view text = trim_white_space(cell);
    // "19 %" becomes "19": the second trim takes the space before the sign. A cell holding just
    // "%" ends up empty and counts as not given.
    if (percent && text.ends_with('%')) text = trim_white_space(text.substr(0, text.size() - 1));
    if (text.empty()) return std::nullopt;
    const auto value = read_amount(text, mark);
    if (!value) return std::unexpected(not_an_amount(column, cell));
    return value;
}

std::string number_text(double value) {
    std::string out;
    append_plain_decimal(out, value);
    return out;
}

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The rate of fewest decimals that gives `tax` to the cent, on the net or out of the gross (which
// may differ by a cent: 99.99 at 19 % is 84.03 and 15.96, though 84.03 × 19 % is 15.97).
double rate_of(Cents net, Cents tax) {
    // The net must be above 0 here, which tax_line checks before it calls.
    const double exact = static_cast<double>(tax) * 100 / static_cast<double>(net);
    // Net 100.00 and tax 5.50 give exactly 5.5: with no decimals 6 is tried and misses the tax,
    // with one decimal 5.5 fits and is returned.
    for (int decimals = 0; decimals < 4; ++decimals) {
        const double rate = rounded(exact, decimals);
        const std::int64_t units = rate_units(rate);
        if (tax_of_net(net, units) == tax || split_gross(net + tax, units).tax == tax) return rate;
    }
    // Reached when no rate of up to three decimals fits; this one is not tried against the cents.
    return rounded(exact, 4);
}

std::expected<std::optional<TaxLineInput>, std::string> tax_line(double amount, const DetailCells& cells, char mark) {
    TRY(tax, number_of("tax", cells.tax, mark));
    TRY(rate, number_of("tax rate", cells.tax_rate, mark, true));
    TRY(net, number_of("net", cells.net, mark));
    // A 0 says nothing: the column is filled for lines without tax as well.
    if (*tax && **tax == 0) tax->reset();
    if (*rate && **rate == 0) rate->reset();
    if (!*tax && !*rate && !*net) return std::nullopt;
    TRY(gross, to_cents(amount));
    Cents tax_cents = 0, net_cents = 0;
    if (*tax) {
        // The sign is dropped because the gross is positive: a tax written as -19.00 on a charge
        // counts as 19.00.
        TRY(cents, to_cents(std::fabs(**tax)));
        tax_cents = *cents;
    }
    if (*net) {
        TRY(cents, to_cents(std::fabs(**net)));
        net_cents = *cents;
    }
    // An amount of 119.00 with tax 19.00 gives net 100.00. A tax above the amount makes the net
    // negative here. When both cells are filled, neither is derived from the gross.
    if (*tax && !*net) net_cents = *gross - tax_cents;
    if (*net && !*tax) tax_cents = *gross - net_cents;
    // Just the rate is left in this case, since the line returned above when all three were
    // missing; that is why it can be read without a test.
    if (!*tax && !*net) {
        const NetAndTax split = split_gross(*gross, rate_units(**rate));
        net_cents = split.net;
        tax_cents = split.tax;
    }
    // A negative part has no rate: it is refused as such below.
    double percent = 0;
    if (*rate) {
        percent = **rate;
    } else if (net_cents > 0 && tax_cents >= 0) {
        // A net equal to the amount leaves a tax of 0, and so a rate of 0.
        percent = rate_of(net_cents, tax_cents);
    } else if (net_cents == 0 && tax_cents > 0) {
        // The rate is tax divided by net, so a net of 0 has none to derive.
        return std::unexpected(std::string("a net amount of 0 gives no rate"));
    }
    return TaxLineInput{percent, cents_value(net_cents), cents_value(tax_cents)};
}

// Ignores case for ASCII letters alone: "eur" matches "EUR", while a symbol such as "€" does not.
bool same_currency(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// The test is to the cent; a conversion that yields no value counts as a miss.
bool gives(double original, double rate, Cents amount) {
    const auto converted = converted_cents(original, rate);
    return converted && *converted == amount;
}

std::expected<std::optional<OriginalAmountInput>, std::string> original_of(double amount, const DetailCells& cells,
                                                                           char mark, std::string_view business,
                                                                           std::vector<std::string>& warnings) {
    // The rates are tried in a fixed order: the file's as written, its inverse, then the quotient
    // of the two amounts. The first that reproduces the amount is taken.
    TRY(original, number_of("original amount", cells.original_amount, mark));
    if (!*original) return std::nullopt;
    const std::string_view currency = trim_white_space(cells.original_currency);
    if (currency.empty()) return std::unexpected(std::string("it has no currency"));
    if (same_currency(currency, business)) return std::nullopt;
    const double value = std::fabs(**original);
    TRY(value_cents, to_cents(value));
    if (*value_cents == 0) return std::unexpected(std::string("it is 0"));
    TRY(rate, number_of("exchange rate", cells.exchange_rate, mark));
    TRY(target, to_cents(amount));
    OriginalAmountInput out{value, std::string(currency), 0};
    for (char& c : out.currency) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Leaving here also keeps 1 / rate below from dividing by 0.
    if (*rate && !(**rate > 0)) {
        out.rate = **rate;  // refused below as save_expense_with_details refuses it
        return out;
    }
    if (*rate && gives(value, **rate, *target)) {
        out.rate = **rate;
        return out;
    }
    // For an original of 100.00 and an amount of 92.00, a file rate of 1.087 gives 108.70 and
    // fails; its inverse, 0.91996320, gives 92.00 and is kept.
    if (*rate && gives(value, rounded(1 / **rate, 8), *target)) {
        out.rate = rounded(1 / **rate, 8);
        return out;
    }
    // The value is not 0, as its cents were tested above. Eight decimals can still be too few:
    // 1.00 for an original of 1000000000 rounds to a rate of 0, which the next test refuses.
    const double implied = rounded(amount / value, 8);
    if (!gives(value, implied, *target)) return std::unexpected(std::string("no rate of exchange gives the amount"));
    if (*rate) {
        warnings.push_back("The rate of exchange " + number_text(**rate) + " does not give the amount; the rate of " +
                           "the two amounts, " + number_text(implied) + ", is used");
    }
    out.rate = implied;
    return out;
}

}  // namespace

RowDetails details_from_cells(double amount, const DetailCells& cells, char decimal_mark,
                              std::string_view business_currency) {
    RowDetails out;
    // Carries just the amount, which is what the details are checked against.
    ExpenseInput expense;
    expense.amount = amount;
    ExpenseDetailsInput kept;
    // Each part is checked alone: a fault in one leaves the other.
    if (auto line = tax_line(amount, cells, decimal_mark); !line) {
        out.warnings.push_back(std::string(kTaxLeftOut) + line.error());
    } else if (*line) {
        // A separate object for each part, so that a refused one leaves nothing behind in what is
        // kept.
        ExpenseDetailsInput part;
        part.tax.push_back(**line);
        if (auto checked = check_expense_with_details(expense, part); !checked) {
            out.warnings.push_back(std::string(kTaxLeftOut) + checked.error());
        } else {
            kept.tax = std::move(part.tax);
        }
    }
    // Notes about the rate are held back until the original amount has passed its check; if it is
    // refused, the reason for that is the one warning given.
    std::vector<std::string> notes;
    if (auto original = original_of(amount, cells, decimal_mark, business_currency, notes); !original) {
        out.warnings.push_back(std::string(kOriginalLeftOut) + original.error());
    } else if (*original) {
        ExpenseDetailsInput part;
        part.original = std::move(**original);
        if (auto checked = check_expense_with_details(expense, part); !checked) {
            out.warnings.push_back(std::string(kOriginalLeftOut) + checked.error());
        } else {
            kept.original = std::move(part.original);
            for (auto& note : notes) out.warnings.push_back(std::move(note));
        }
    }
    if (!kept.tax.empty() || kept.original) out.details = std::move(kept);
    return out;
}

}  // namespace expenses
