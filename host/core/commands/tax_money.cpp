/*
 * Does the arithmetic for tax lines and foreign amounts. Doubles become scaled integers on entry,
 * products are formed in 128 bits, and one helper rounds their division. The tax functions take
 * rates and shares already scaled by rate_units and share_units, never a raw percent or fraction.
 */
#include "commands/tax_money.hpp"

#include <cmath>

namespace expenses {

namespace {

__extension__ typedef __int128 Wide;

// numerator / denominator, rounded half away from zero; the denominator is positive.
Wide divide_rounded(Wide numerator, Wide denominator) {
    // Integer division truncates toward zero, so half is added to the magnitude and the sign put
    // back: -15 / 10 becomes -((15 + 5) / 10) = -2.
    const Wide half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

constexpr std::int64_t kRateScale = 10000;  // of a percent
constexpr std::int64_t kPercentScale = 100 * kRateScale;
constexpr std::int64_t kShareScale = 1000000;

}  // namespace

std::expected<Cents, std::string> to_cents(double amount) {
    // Negated so that NaN, which fails the comparison, is refused before llround.
    if (!(std::fabs(amount) < kMaxMoney)) return std::unexpected(std::string(kMoneyTooLarge));
    return std::llround(amount * 100);
}

double cents_value(Cents cents) { return static_cast<double>(cents) / 100; }

std::string cents_text(Cents cents) {
    const Cents whole = cents / 100;
    const Cents part = cents < 0 ? -(cents % 100) : cents % 100;
    // For -5 cents the whole part is 0 and would lose the sign; this gives -0.05.
    std::string out = (cents < 0 && whole == 0) ? "-0" : std::to_string(whole);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + part / 10));
    out.push_back(static_cast<char>('0' + part % 10));
    return out;
}

std::int64_t rate_units(double percent) { return std::llround(percent * kRateScale); }

double rate_percent(std::int64_t units) { return static_cast<double>(units) / kRateScale; }

std::int64_t share_units(double share) { return std::llround(share * kShareScale); }

Cents tax_of_net(Cents net, std::int64_t rate) {
    return static_cast<Cents>(divide_rounded(static_cast<Wide>(net) * rate, kPercentScale));
}

NetAndTax split_gross(Cents gross, std::int64_t rate) {
    // 11900 at 190000 units: 11900 × 1000000 / 1190000 = 10000, leaving 1900 as tax. Taking the
    // tax as the remainder keeps net + tax equal to the gross however the net rounds.
    const Cents net =
        static_cast<Cents>(divide_rounded(static_cast<Wide>(gross) * kPercentScale, kPercentScale + rate));
    return {net, gross - net};
}

Cents deductible_tax(Cents tax, std::int64_t share) {
    return static_cast<Cents>(divide_rounded(static_cast<Wide>(tax) * share, kShareScale));
}

std::expected<Cents, std::string> converted_cents(double original, double exchange_rate) {
    // The rate's limit keeps its eight decimals inside 64 bits.
    if (!(std::fabs(original) < kMaxMoney) || !(std::fabs(exchange_rate) < 1e9))
        return std::unexpected(std::string(kMoneyTooLarge));
    // Each factor fits 64 bits, but their product can near 1e33, hence Wide.
    const Wide amount = std::llround(original * 1e4);
    const Wide rate = std::llround(exchange_rate * 1e8);
    // 1e4 × 1e8 units of a unit, to cents.
    const Wide cents = divide_rounded(amount * rate, static_cast<Wide>(10000000000LL));
    // Two accepted inputs can still multiply past the limit, so this comes before the narrowing to
    // Cents.
    if (!(std::fabs(static_cast<double>(cents)) < kMaxMoney * 100)) return std::unexpected(std::string(kMoneyTooLarge));
    return static_cast<Cents>(cents);
}

}  // namespace expenses
