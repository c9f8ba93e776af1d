#pragma once

// Money to the cent for tax lines and foreign amounts: whole cents in integers, fixed-point rates,
// every rounding half away from zero. Nothing here accumulates doubles.

#include <cstdint>
#include <expected>
#include <string>

namespace expenses {

using Cents = std::int64_t;

// Amounts beyond this are refused: their products with a rate must stay exact.
inline constexpr double kMaxMoney = 1e12;
inline constexpr const char* kMoneyTooLarge = "Amounts must be less than 1000000000000";

// A money amount as whole cents, rounded half away from zero; refused at kMaxMoney or beyond.
std::expected<Cents, std::string> to_cents(double amount);
// Cents as the JSON number the commands answer (119.99, 40, -0.05).
double cents_value(Cents cents);
// Cents as a user reads them in an error: 119.99, 40.00, -0.05.
std::string cents_text(Cents cents);

// A tax rate in percent held as ten-thousandths of a percent (8.1 % is 81000).
std::int64_t rate_units(double percent);
// The percent a rate_units value stands for, as stored and answered.
double rate_percent(std::int64_t units);
// A share from 0 to 1 held in millionths (0.7 is 700000).
std::int64_t share_units(double share);

// tax = net × rate.
Cents tax_of_net(Cents net, std::int64_t rate);
struct NetAndTax {
    Cents net;
    Cents tax;
};
// From a gross amount with one rate: net = gross / (1 + rate), tax = gross − net.
NetAndTax split_gross(Cents gross, std::int64_t rate);
// The deductible part of a line's tax: tax × share.
Cents deductible_tax(Cents tax, std::int64_t share);
// An amount in another currency at a rate of exchange, in cents of the business currency; the
// original is read to four decimals, the rate to eight.
std::expected<Cents, std::string> converted_cents(double original, double exchange_rate);

}  // namespace expenses
