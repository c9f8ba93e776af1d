// Money to the cent: a tax from its net, a net and tax from a gross amount, the deductible part of
// a tax, a foreign amount at its rate of exchange, each rounded half away from zero; and the form's
// compute_tax_line command over the same rules, with its refusals.

#include "commands/tax.hpp"
#include "commands/tax_money.hpp"
#include "fixture.hpp"

using namespace test;
using expenses::Cents;

namespace {

struct NetCase {
    Cents net;
    double rate;
    Cents tax;
};

TEST(TaxMoney, TaxOfANetAmount) {
    const NetCase cases[] = {
        {10000, 19, 1900}, {50, 19, 10},       // 9.5 cents goes up
        {1, 50, 1},        {3, 50, 2},         // half a cent, and a cent and a half
        {4, 10, 0},        {5, 10, 1},         // just under and at half a cent
        {1050, 5.5, 58},   {10000, 8.1, 810},  // rates with a decimal
        {12345, 0, 0},     {12345, 100, 12345},
        {1, 7, 0},         {999999999999, 19, 190000000000},  // the largest amount stays exact
    };
    for (const NetCase& c : cases) {
        EXPECT_EQ(expenses::tax_of_net(c.net, expenses::rate_units(c.rate)), c.tax) << c.net << " at " << c.rate;
    }
}

struct GrossCase {
    Cents gross;
    double rate;
    Cents net;
    Cents tax;
};

TEST(TaxMoney, NetAndTaxOfAGrossAmount) {
    const GrossCase cases[] = {
        {11900, 19, 10000, 1900},
        {10700, 7, 10000, 700},
        {100, 19, 84, 16},  // 84.03
        {4, 60, 3, 1},      // 2.5 goes up
        {1, 100, 1, 0},     // 0.5 goes up: the tax is what is left
        {3, 100, 2, 1},
        {500, 0, 500, 0},
        {2100, 5, 2000, 100},
        {10000, 5.5, 9479, 521},
    };
    for (const GrossCase& c : cases) {
        const auto line = expenses::split_gross(c.gross, expenses::rate_units(c.rate));
        EXPECT_EQ(line.net, c.net) << c.gross << " at " << c.rate;
        EXPECT_EQ(line.tax, c.tax) << c.gross << " at " << c.rate;
        EXPECT_EQ(line.net + line.tax, c.gross);
    }
}

struct ShareCase {
    Cents tax;
    double share;
    Cents deductible;
};

TEST(TaxMoney, DeductiblePartOfATax) {
    const ShareCase cases[] = {
        {1900, 0.7, 1330}, {15, 0.5, 8}, {1, 0.5, 1}, {1, 0.49, 0}, {333, 0.7, 233}, {1900, 0, 0}, {1900, 1, 1900},
    };
    for (const ShareCase& c : cases) {
        EXPECT_EQ(expenses::deductible_tax(c.tax, expenses::share_units(c.share)), c.deductible)
            << c.tax << " x " << c.share;
    }
}

struct ExchangeCase {
    double original;
    double rate;
    Cents cents;
};

TEST(TaxMoney, ForeignAmountAtItsRateOfExchange) {
    const ExchangeCase cases[] = {
        {100, 0.92345, 9235},  // 92.345 goes up
        {10.005, 1, 1001},     // a third decimal read as written, not as its double
        {1000, 0.0061234, 612}, {0.01, 0.5, 1}, {1, 1, 100}, {12.34, 162.5, 200525},
    };
    for (const ExchangeCase& c : cases) {
        EXPECT_EQ(expenses::converted_cents(c.original, c.rate), c.cents) << c.original << " x " << c.rate;
    }
    EXPECT_EQ(expenses::converted_cents(1e12, 1), std::unexpected(std::string(expenses::kMoneyTooLarge)));
    EXPECT_EQ(expenses::converted_cents(1, 1e9), std::unexpected(std::string(expenses::kMoneyTooLarge)));
    EXPECT_EQ(expenses::to_cents(-1e12), std::unexpected(std::string(expenses::kMoneyTooLarge)));
}

TEST(TaxMoney, CentsAsAUserReadsThem) {
    const std::pair<Cents, const char*> cases[] = {{11999, "119.99"}, {4000, "40.00"}, {5, "0.05"},
                                                   {0, "0.00"},       {-5, "-0.05"},   {-12345, "-123.45"}};
    for (const auto& [cents, text] : cases) EXPECT_EQ(expenses::cents_text(cents), text);
}

class ComputeTaxLine : public CoreTest {};

TEST_F(ComputeTaxLine, FromANetOrAGrossAmount) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"rate":19,"net":100})", R"({"rate":19,"net":100,"tax":19})"},
        {R"({"rate":19,"gross":1})", R"({"rate":19,"net":0.84,"tax":0.16})"},
        {R"({"rate":5.5,"net":10.5})", R"({"rate":5.5,"net":10.5,"tax":0.58})"},
        {R"({"rate":100,"gross":0.03})", R"({"rate":100,"net":0.02,"tax":0.01})"},
        {R"({"rate":0,"net":12.34,"gross":99})", R"({"rate":0,"net":12.34,"tax":0})"},  // the net decides
    };
    for (const auto& [args, answer] : cases) EXPECT_EQ(ok("compute_tax_line", args), answer) << args;
}

TEST_F(ComputeTaxLine, Refusals) {
    const std::pair<const char*, std::string> cases[] = {
        {R"({"rate":100.01,"net":1})", expenses::kRateOutOfRange},
        {R"({"rate":-1,"gross":1})", expenses::kRateOutOfRange},
        {R"({"rate":19,"net":-0.01})", expenses::kNegativeNet},
        {R"({"rate":19,"gross":-5})", expenses::kNegativeGross},
        {R"({"rate":19,"net":1e12})", expenses::kMoneyTooLarge},
        {R"({"rate":19})",
         "invalid args `gross` for command `compute_tax_line`: command compute_tax_line missing required key gross"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(err("compute_tax_line", args), error) << args;
}

}  // namespace
