// Tax and foreign currency in the store: the settings and their refusals, an expense saved with
// its tax lines and original amount in one transaction (every refusal by its text, with nothing
// stored), the details going with a delete and coming back with its undo, an older file, and the
// tax report of a period to the cent, a plain save that would leave the details wrong, and the
// rates of the countries whose law changed lately.

#include "commands/expenses.hpp"
#include "commands/tax.hpp"
#include "commands/tax_money.hpp"
#include "commands/tax_presets.hpp"
#include "fixture.hpp"

#include <algorithm>
#include <set>

using namespace test;

namespace {

// The helpers paste their arguments into the request as JSON text, unescaped. Where an answer is
// compared as text, its key order and number format count too.
class TaxTest : public CoreTest {
protected:
    // save_expense_with_details; the id it answered, or -1.
    std::int64_t save_with(const std::string& expense, const std::string& details) {
        const std::string id =
            ok("save_expense_with_details", R"({"expense":)" + expense + R"(,"details":)" + details + "}");
        return id.empty() ? -1 : std::stoll(id);
    }
    std::string refusal(const std::string& expense, const std::string& details) {
        return err("save_expense_with_details", R"({"expense":)" + expense + R"(,"details":)" + details + "}");
    }
    std::string details(std::int64_t id) { return ok("get_expense_details", "{\"id\":" + std::to_string(id) + "}"); }
    // Rows of both detail tables for the entire file, not for one expense; 0 means that both are
    // empty.
    std::int64_t detail_rows() {
        return raw().integer(
            "SELECT (SELECT count(*) FROM expense_tax_lines) + (SELECT count(*) FROM expense_details)");
    }
    // Both days belong to the period: the report test finds an expense on its first day and one on
    // its last.
    ordered_json tax_report(std::string_view from, std::string_view to) {
        return ok_json("tax_report", "{\"from\":\"" + std::string(from) + "\",\"to\":\"" + std::string(to) + "\"}");
    }
};

TEST_F(TaxTest, SettingsStartWithoutTaxTrackingAndComeBackAsSaved) {
    EXPECT_EQ(ok("get_tax_settings"), R"({"country":null,"rates":[],"categories":{}})");
    // The white space around Meals, the rule without a rate and the one with a null share are
    // there for the normalised answer below.
    ok("save_tax_settings", R"({"settings":{"country":"DE","rates":[19,7,0],"categories":{
        " Meals ":{"rate":19,"deductible":0.7},"Private":{"deductible":0},"Books":{"rate":7,"deductible":null}}}})");
    // Category names without their surrounding white space, in name order; a missing default is null.
    EXPECT_EQ(ok("get_tax_settings"), R"({"country":"DE","rates":[19,7,0],"categories":{)"
                                      R"("Books":{"rate":7,"deductible":null},"Meals":{"rate":19,"deductible":0.7},)"
                                      R"("Private":{"rate":null,"deductible":0}}})");
    // Saving replaces everything; "no tax tracking" is a null country.
    ok("save_tax_settings", R"({"settings":{"country":null,"rates":[8.1]}})");
    // The second save left categories out, and the earlier ones are gone: an absent key empties
    // its part instead of keeping it.
    EXPECT_EQ(ok("get_tax_settings"), R"({"country":null,"rates":[8.1],"categories":{}})");
}

TEST_F(TaxTest, RefusedSettingsLeaveTheSavedOnes) {
    ok("save_tax_settings", R"({"settings":{"country":"GB","rates":[20,5,0]}})");
    const std::string saved = ok("get_tax_settings");
    // Country codes must match in case, unlike currency codes, which are accepted in lower case.
    // One rate out of range refuses the whole list. A value of the wrong type fails while the
    // arguments are decoded, and its message gives the path to it, from the innermost field
    // outwards.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"country":"XX"})", R"(There are no tax rates for the country "XX")"},
        {R"({"country":"de"})", R"(There are no tax rates for the country "de")"},
        {R"({"rates":[19,100.5]})", expenses::kRateOutOfRange},
        {R"({"categories":{"Meals":{"rate":-1}}})", expenses::kRateOutOfRange},
        {R"({"categories":{"Meals":{"deductible":1.01}}})", expenses::kDeductibleOutOfRange},
        {R"({"rates":"19"})",
         "invalid args `settings` for command `save_tax_settings`: invalid type: string, expected a sequence at field "
         "`rates`"},
        {R"({"categories":{"Meals":{"rate":"19"}}})",
         "invalid args `settings` for command `save_tax_settings`: invalid type: string, expected f64 at field `rate` "
         "at category `Meals`"},
    };
    for (const auto& [settings, error] : cases) {
        EXPECT_EQ(err("save_tax_settings", std::string(R"({"settings":)") + settings + "}"), error) << settings;
        EXPECT_EQ(ok("get_tax_settings"), saved) << settings;
    }
}

TEST_F(TaxTest, PresetsCoverTheCountriesOfferedAndAreAcceptedAsSettings) {
    const ordered_json presets = ok_json("tax_presets");
    std::set<std::string> countries;
    for (const auto& preset : presets) {
        countries.insert(preset["country"].get<std::string>());
        EXPECT_EQ(keys_of(preset), (std::vector<std::string>{"country", "name", "tax", "rates"}));
        EXPECT_EQ(preset["rates"].back(), 0) << preset["country"];
        // Sending the preset back shows that its country and rates pass the checks of a save; a
        // country offered here but unknown there would be refused.
        ok("save_tax_settings",
           R"({"settings":{"country":)" + preset["country"].dump() + R"(,"rates":)" + preset["rates"].dump() + "}}");
    }
    EXPECT_EQ(countries,
              (std::set<std::string>{"DE", "AT", "CH", "FR", "BE", "NL", "LU", "IE", "ES", "PT", "IT", "PL", "SE", "DK",
                                     "FI", "GB", "AU", "NZ", "CA", "ZA", "NG", "KE", "GH", "IN", "MX", "PH", "JP"}));
    // The set swallows duplicates, so a country given twice leaves it smaller than the list.
    EXPECT_EQ(countries.size(), presets.size()) << "a country listed twice";
}

TEST_F(TaxTest, PresetsHoldTheRatesInForceIn2026) {
    // FI: 13.5 since 1 January 2026 (was 14), 10 for newspapers and magazines. CA: HST 15 (NB, NL,
    // PE), 14 (NS since 1 April 2025), 13 (ON), GST 5. GH: from 2026 the NHIL and GETFund levies
    // (2.5 each) are input tax beside the 15 % VAT, so a receipt's tax is 20 %. IN: GST 40, 18, 5.
    const std::pair<const char*, std::vector<double>> cases[] = {
        {"FI", {25.5, 13.5, 10, 0}},
        {"CA", {15, 14, 13, 5, 0}},
        {"GH", {20, 15, 0}},
        {"IN", {40, 18, 5, 0}},
    };
    const ordered_json presets = ok_json("tax_presets");
    for (const auto& [country, rates] : cases) {
        const auto it = std::find_if(presets.begin(), presets.end(),
                                     [&](const ordered_json& p) { return p["country"] == country; });
        // Must stop the test when nothing is found, as the next line dereferences the iterator.
        ASSERT_NE(it, presets.end()) << country;
        // The order counts as well as the values, highest rate first. Whole rates match the
        // doubles because JSON numbers compare by value.
        EXPECT_EQ((*it)["rates"], ordered_json(rates)) << country;
    }
}

// A plain save sends no details, so it may not move an amount that the stored ones depend on. Tax
// lines have to add up to the amount, and an original amount times its rate has to give it; a
// deductible share fits whatever the amount is.
TEST_F(TaxTest, APlainSaveKeepsAnAmountTheDetailsHoldButChangesTheRest) {
    // The amounts held are 119 here, from 100 + 19, and 90 for the next two, from 100 at 0.9,
    // which replaces the 1 they send.
    const auto lines = save_with(R"({"expense_date":"2026-03-02","vendor":"Hotel","amount":119})",
                                 R"({"tax":[{"rate":19,"net":100,"tax":19}]})");
    const auto foreign = save_with(R"({"expense_date":"2026-03-02","vendor":"Shop","amount":1})",
                                   R"({"original":{"amount":100,"currency":"USD","rate":0.9}})");
    // The 0 % line leaves out its tax, which counts as nothing: 90 + 0 matches the converted 90.
    const auto both =
        save_with(R"({"expense_date":"2026-03-02","vendor":"Both","amount":1})",
                  R"({"tax":[{"rate":0,"net":90}],"original":{"amount":100,"currency":"USD","rate":0.9}})");
    const auto share =
        save_with(R"({"expense_date":"2026-03-02","vendor":"Meal","amount":50})", R"({"deductible":0.5})");
    const auto plain = save({{"expense_date", "2026-03-02"}, {"vendor", "Plain"}, {"amount", 10}});
    struct Case {
        std::int64_t id;
        double amount;
        std::string error;  // "" when the save goes through
    };
    // The comparison is made in cents: 118.99 is one cent off and refused, while 119.004 rounds to
    // 11900 cents and passes. When tax lines and an original amount both hold the amount, the
    // error names the tax lines.
    const Case cases[] = {
        {lines, 120, expenses::kAmountHeldByTaxLines},
        {lines, 118.99, expenses::kAmountHeldByTaxLines},
        {foreign, 91, expenses::kAmountHeldByOriginal},
        {both, 91, expenses::kAmountHeldByTaxLines},
        // The same amount to the cent: only the vendor changes.
        {lines, 119, ""},
        {lines, 119.004, ""},
        {foreign, 90, ""},
        // A share is a share of any amount; an expense without details is as it always was.
        {share, 60, ""},
        {plain, 20, ""},
    };
    for (const Case& c : cases) {
        const std::string id = std::to_string(c.id);
        const ordered_json before = ok_json("get_expense", "{\"id\":" + id + "}");
        const std::string held = details(c.id);
        const ordered_json change = {
            {"expense", {{"id", c.id}, {"expense_date", "2026-03-02"}, {"vendor", "Renamed"}, {"amount", c.amount}}}};
        // Copied from the record before, so a change to another field fails too. The amount is
        // expected as sent, even 119.004: rounding serves the comparison, not the stored value.
        const ordered_json after_want = [&] {
            ordered_json want = before;
            want["vendor"] = "Renamed";
            want["amount"] = c.amount;
            return want;
        }();
        if (c.error.empty()) {
            EXPECT_EQ(ok("save_expense", change.dump()), id) << id << " " << c.amount;
            EXPECT_EQ(ok_json("get_expense", "{\"id\":" + id + "}"), after_want) << id << " " << c.amount;
            // Puts the first record back, since several cases share one expense. The amount it
            // restores is the one the details hold, so this plain save passes as well.
            ok("save_expense", ordered_json{{"expense", before}}.dump());
        } else {
            EXPECT_EQ(err("save_expense", change.dump()), c.error) << id << " " << c.amount;
            EXPECT_EQ(ok_json("get_expense", "{\"id\":" + id + "}"), before) << id << " " << c.amount;
        }
        // Checked after both outcomes: a plain save leaves the details alone whether it passes or
        // not.
        EXPECT_EQ(details(c.id), held) << id << " " << c.amount;
    }
    // Its details saved with it, the amount may change.
    EXPECT_EQ(save_with(R"({"id":)" + std::to_string(lines) + R"(,"expense_date":"2026-03-02","amount":120})",
                        R"({"tax":[{"rate":20,"net":100,"tax":20}]})"),
              lines);
}

TEST_F(TaxTest, TwoRatesAndAnOwnShareAreStoredInCents) {
    // 119 at 19 % and 107 at 7 % make up the 226.
    const auto id =
        save_with(R"({"expense_date":"2026-03-02","category":"Meals","vendor":"Hotel","amount":226})",
                  R"({"tax":[{"rate":19,"net":100,"tax":19},{"rate":7,"net":100,"tax":7}],"deductible":0.5})");
    EXPECT_EQ(details(id), R"({"tax":[{"rate":19,"net":100,"tax":19},{"rate":7,"net":100,"tax":7}],)"
                           R"("deductible":0.5,"original":null})");
    // Money is kept as whole cents, 19 as 1900, and line numbers count from 0 in the order sent.
    // The rate stays a percentage.
    EXPECT_EQ(raw().rows("SELECT line, rate, net_cents, tax_cents FROM expense_tax_lines ORDER BY line"),
              (std::vector<std::vector<std::string>>{{"0", "19", "10000", "1900"}, {"1", "7", "10000", "700"}}));
    // The expense itself is as save_expense would have stored it.
    EXPECT_EQ(ok_json("get_expense", "{\"id\":" + std::to_string(id) + "}")["amount"], 226);
}

TEST_F(TaxTest, AForeignAmountBecomesTheExpensesAmountAtItsRate) {
    // The amount sent is replaced: 100 USD at 0.92345 is 92.345, rounded up to 92.35.
    const auto id = save_with(
        R"({"expense_date":"2026-03-02","vendor":"Shop","amount":1})",
        R"({"tax":[{"rate":19,"net":77.6,"tax":14.75}],"original":{"amount":100,"currency":"usd","rate":0.92345}})");
    // The lines add up to 92.35, the converted amount, not to the 1 that was sent. The currency
    // comes back in capitals and the rate with its five decimals.
    EXPECT_EQ(ok_json("get_expense", "{\"id\":" + std::to_string(id) + "}")["amount"], 92.35);
    EXPECT_EQ(details(id), R"({"tax":[{"rate":19,"net":77.6,"tax":14.75}],"deductible":null,)"
                           R"("original":{"amount":100,"currency":"USD","rate":0.92345}})");
}

// The form shows the amount the save will store: the host's conversion, refusals by their text.
TEST_F(TaxTest, ConvertingAnAmountRoundsAsTheSaveDoes) {
    struct Case {
        const char* args;
        std::string answer;  // what it answers, or
        // Empty when the answer is expected.
        std::string refusal;
    };
    // 1234.5 at 0.0061 is 7.53045, so 7.53. 0.0049 is 0.49 of a cent and answers 0 here, although
    // a save refuses an amount that comes to no cent.
    const Case cases[] = {
        {R"({"amount":100,"rate":0.92345})", "92.35", ""},  // half a cent, away from zero
        {R"({"amount":120,"rate":1.05})", "126", ""},
        {R"({"amount":0.0049,"rate":1})", "0", ""},
        {R"({"amount":1234.5,"rate":0.0061})", "7.53", ""},
        {R"({"amount":100,"rate":0})", "", expenses::kExchangeRateNotPositive},
        {R"({"amount":100,"rate":-1})", "", expenses::kExchangeRateNotPositive},
        {R"({"amount":1e12,"rate":1})", "", expenses::kMoneyTooLarge},
        {R"({"rate":1})", "",
         "invalid args `amount` for command `convert_amount`: command convert_amount missing required key amount"},
    };
    for (const Case& c : cases) {
        if (c.refusal.empty()) {
            EXPECT_EQ(ok("convert_amount", c.args), c.answer) << c.args;
        } else {
            EXPECT_EQ(err("convert_amount", c.args), c.refusal) << c.args;
        }
    }
}

// The form suggests the rate of the latest expense in that currency, by its date rather than by
// when it was typed in; a deleted one no longer counts.
TEST_F(TaxTest, TheLastRateOfACurrencyIsTheLatestExpensesOne) {
    const auto last = [this](std::string_view currency) {
        return ok("last_exchange_rate", "{\"currency\":\"" + std::string(currency) + "\"}");
    };
    EXPECT_EQ(last("CHF"), "null");
    // Typed in first but dated last of the two in CHF, so taking the newest row would answer 1.02
    // instead of 1.07.
    const auto later = save_with(R"({"expense_date":"2026-03-09","amount":1})",
                                 R"({"original":{"amount":10,"currency":"CHF","rate":1.07}})");
    save_with(R"({"expense_date":"2026-03-01","amount":1})",
              R"({"original":{"amount":10,"currency":"chf","rate":1.02}})");
    save_with(R"({"expense_date":"2026-03-20","amount":1})",
              R"({"original":{"amount":10,"currency":"GBP","rate":1.17}})");
    // Has the latest date but no original amount, so it must not hide the rates before it.
    save_with(R"({"expense_date":"2026-03-30","amount":10})", R"({"deductible":0.5})");
    EXPECT_EQ(last("CHF"), "1.07");
    EXPECT_EQ(last("chf"), "1.07") << "either case";
    EXPECT_EQ(last("GBP"), "1.17");
    EXPECT_EQ(last("EUR"), "null");
    ok("delete_expense", "{\"id\":" + std::to_string(later) + "}");
    // Falls back to the expense of 1 March, which was sent with chf in small letters.
    EXPECT_EQ(last("CHF"), "1.02");
    // A code has exactly three letters. These are empty, too short, too long and with a digit; a
    // well-formed code that no expense uses, like EUR above, answers null instead.
    for (const char* currency : {"", "CH", "CHFF", "C1F"})
        EXPECT_EQ(err("last_exchange_rate", "{\"currency\":\"" + std::string(currency) + "\"}"),
                  expenses::kNotACurrency)
            << currency;
    EXPECT_EQ(err("last_exchange_rate", "{}"),
              "invalid args `currency` for command `last_exchange_rate`: command last_exchange_rate missing required "
              "key currency");
}

// One answer for the list's marks: only the expenses with an original amount, keyed by id.
TEST_F(TaxTest, DetailMarksNameEachForeignExpensesOriginal) {
    EXPECT_EQ(ok("expense_detail_marks"), "{}");
    const auto chf = save_with(R"({"expense_date":"2026-03-02","amount":1})",
                               R"({"original":{"amount":120,"currency":"chf","rate":1.05}})");
    // Has tax lines but no original amount, so it must be absent from the answer.
    save_with(R"({"expense_date":"2026-03-02","amount":119})", R"({"tax":[{"rate":19,"net":100,"tax":19}]})");
    const auto yen = save_with(R"({"expense_date":"2026-03-02","amount":1})",
                               R"({"original":{"amount":1234.5,"currency":"JPY","rate":0.0061}})");
    // The marks hold the amount in its own currency, 120 and not the converted 126, and come in
    // the order of the ids.
    EXPECT_EQ(ok("expense_detail_marks"), "{\"" + std::to_string(chf) + R"(":{"currency":"CHF","amount":120},")" +
                                              std::to_string(yen) + R"(":{"currency":"JPY","amount":1234.5}})");
}

TEST_F(TaxTest, AChangedExpenseReplacesItsDetailsAndEmptyDetailsAreNone) {
    const auto id =
        save_with(R"({"expense_date":"2026-03-02","amount":226})",
                  R"({"tax":[{"rate":19,"net":100,"tax":19},{"rate":7,"net":100,"tax":7}],"deductible":0.5})");
    // Carries the id, so it changes the first expense. Its 119 fits the one line that remains.
    const std::string again = R"({"id":)" + std::to_string(id) + R"(,"expense_date":"2026-03-02","amount":119})";
    EXPECT_EQ(save_with(again, R"({"tax":[{"rate":19,"net":100,"tax":19}]})"), id);
    // The details are replaced as a whole: the second line goes, and so does the share of 0.5,
    // which the new details do not mention.
    EXPECT_EQ(details(id), R"({"tax":[{"rate":19,"net":100,"tax":19}],"deductible":null,"original":null})");
    // Details with nothing in them are stored as no row, so the expense then reads like one that
    // had none from the start.
    EXPECT_EQ(save_with(again, R"({"tax":[],"deductible":null,"original":null})"), id);
    EXPECT_EQ(details(id), "null");
    EXPECT_EQ(detail_rows(), 0);
    EXPECT_EQ(details(999), "null") << "no such expense";
}

TEST_F(TaxTest, EveryRefusalStoresNothing) {
    const std::string expense = R"({"expense_date":"2026-03-02","amount":119})";
    const auto line = [](const std::string& fields) { return R"({"tax":[)" + fields + "]}"; };
    struct Case {
        std::string expense, details, error;
    };
    // One cent either way is refused: 100 + 18.99 is a cent short, 119 + 0.01 a cent over. A
    // negative net is reported as such though its sum is wrong too, so the sign comes before the
    // total. The euro sign is three bytes in UTF-8 but not three letters, so a check of the length
    // alone would let it in.
    const Case cases[] = {
        {expense, line(R"({"rate":19,"net":100,"tax":18.99})"),
         "The tax lines add up to 118.99, not to the amount 119.00"},
        {expense, line(R"({"rate":19,"net":50,"tax":9.5},{"rate":19,"net":50,"tax":9.5},{"rate":0,"net":0.01})"),
         "The tax lines add up to 119.01, not to the amount 119.00"},
        {expense, line(R"({"rate":19,"net":-100,"tax":19})"), expenses::kNegativeNet},
        {expense, line(R"({"rate":19,"net":100,"tax":-19})"), expenses::kNegativeTax},
        {expense, line(R"({"rate":100.5,"net":100,"tax":19})"), expenses::kRateOutOfRange},
        {expense, line(R"({"rate":-0.5,"net":100,"tax":19})"), expenses::kRateOutOfRange},
        {expense, R"({"deductible":1.5})", expenses::kDeductibleOutOfRange},
        {expense, R"({"deductible":-0.1})", expenses::kDeductibleOutOfRange},
        {expense, R"({"original":{"amount":100,"currency":"EU","rate":1}})", expenses::kNotACurrency},
        {expense, R"({"original":{"amount":100,"currency":"EURO","rate":1}})", expenses::kNotACurrency},
        {expense, R"({"original":{"amount":100,"currency":"E1R","rate":1}})", expenses::kNotACurrency},
        {expense, R"({"original":{"amount":100,"currency":"€","rate":1}})", expenses::kNotACurrency},
        {expense, R"({"original":{"amount":100,"currency":"USD","rate":0}})", expenses::kExchangeRateNotPositive},
        {expense, R"({"original":{"amount":100,"currency":"USD","rate":-1.1}})", expenses::kExchangeRateNotPositive},
        // 0.004 at 1 is no cent at all: the amount a save refuses.
        {expense, R"({"original":{"amount":0.004,"currency":"USD","rate":1}})", expenses::kAmountNotPositive},
        // The lines are checked against the converted amount, 92.35.
        {expense,
         R"({"tax":[{"rate":19,"net":77.6,"tax":14.74}],"original":{"amount":100,"currency":"USD","rate":0.92345}})",
         "The tax lines add up to 92.34, not to the amount 92.35"},
        {expense, line(R"({"rate":19,"net":1e12,"tax":0})"), expenses::kMoneyTooLarge},
        {R"({"expense_date":"2026-03-02","amount":0})", "{}", expenses::kAmountNotPositive},
        {R"({"id":999,"expense_date":"2026-03-02","amount":119})", line(R"({"rate":19,"net":100,"tax":19})"),
         expenses::kDetailsOfMissingExpense},
        {expense, R"({"tax":{"rate":19}})",
         "invalid args `details` for command `save_expense_with_details`: invalid type: map, expected a sequence at "
         "field `tax`"},
        {expense, line(R"({"rate":"19"})"),
         "invalid args `details` for command `save_expense_with_details`: invalid type: string, expected f64 at field "
         "`rate` at index 0 of field `tax`"},
        {expense, R"({"original":{"currency":3}})",
         "invalid args `details` for command `save_expense_with_details`: invalid type: integer `3`, expected a string "
         "at field `currency` of field `original`"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.expense, c.details), c.error) << c.details;
        // The cases share one file with no clean-up between them, so the counts stay at 0 only if
        // no refusal so far has stored a row.
        EXPECT_EQ(expense_count(), 0) << c.details;
        EXPECT_EQ(detail_rows(), 0) << c.details;
    }
}

TEST_F(TaxTest, ARefusedChangeKeepsTheExpenseAndItsDetails) {
    const auto id = save_with(R"({"expense_date":"2026-03-02","vendor":"Hotel","amount":119})",
                              R"({"tax":[{"rate":19,"net":100,"tax":19}]})");
    const std::string before = details(id);
    // The line still adds up to 119 while the amount now says 120.
    EXPECT_EQ(refusal(R"({"id":)" + std::to_string(id) + R"(,"vendor":"Other","amount":120})",
                      R"({"tax":[{"rate":19,"net":100,"tax":19}]})"),
              "The tax lines add up to 119.00, not to the amount 120.00");
    // The vendor was sent with the refused change, so finding Hotel shows that the expense row was
    // kept along with its details.
    EXPECT_EQ(ok_json("get_expense", "{\"id\":" + std::to_string(id) + "}")["vendor"], "Hotel");
    EXPECT_EQ(details(id), before);
}

TEST_F(TaxTest, DeleteHoldsTheDetailsForTheUndoUntilTheNextStart) {
    // 250 at 0.904 is 226, the sum of 119 and 107, so the lines and the original agree on one
    // amount.
    const auto id = save_with(R"({"expense_date":"2026-03-02","category":"Meals","vendor":"Hotel","amount":226})",
                              R"({"tax":[{"rate":19,"net":100,"tax":19},{"rate":7,"net":100,"tax":7}],)"
                              R"("deductible":0.5,"original":{"amount":250,"currency":"CHF","rate":0.904}})");
    const std::string before = details(id);
    // The record holds the expense's own fields and no details, so the details a restore brings
    // back must come from the deleted_ tables.
    const std::string record = ok("get_expense", "{\"id\":" + std::to_string(id) + "}");
    ok("delete_expense", "{\"id\":" + std::to_string(id) + "}");
    EXPECT_EQ(details(id), "null");
    EXPECT_EQ(detail_rows(), 0);
    EXPECT_EQ(ok("restore_expense", R"({"expense":)" + record + "}"), std::to_string(id));
    EXPECT_EQ(details(id), before);
    // The undo takes the rows out of the deleted_ tables, leaving no held copy.
    EXPECT_EQ(raw().integer("SELECT (SELECT count(*) FROM deleted_expense_tax_lines) + "
                            "(SELECT count(*) FROM deleted_expense_details)"),
              0);

    // Changed to one line, then deleted again: the undo brings back this one line only.
    save_with(R"({"id":)" + std::to_string(id) + R"(,"expense_date":"2026-03-02","amount":226})",
              R"({"tax":[{"rate":0,"net":226,"tax":0}],"deductible":0.25})");
    const std::string changed = details(id);
    ok("delete_expense", "{\"id\":" + std::to_string(id) + "}");
    // The record dates from before the change, but the details come back as they were at the
    // deletion, with one line and a share of 0.25.
    ok("restore_expense", R"({"expense":)" + record + "}");
    EXPECT_EQ(details(id), changed);

    // At the next start nothing deleted before it can come back.
    ok("delete_expense", "{\"id\":" + std::to_string(id) + "}");
    // One row in each table: the two lines held by the first delete have not piled up.
    EXPECT_EQ(raw().integer("SELECT count(*) FROM deleted_expense_tax_lines"), 1);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM deleted_expense_details"), 1);
    restart();
    EXPECT_EQ(raw().integer("SELECT (SELECT count(*) FROM deleted_expense_tax_lines) + "
                            "(SELECT count(*) FROM deleted_expense_details)"),
              0);
    // The expense itself can still be restored after the new start, but without its details.
    ok("restore_expense", R"({"expense":)" + record + "}");
    EXPECT_EQ(details(id), "null");
}

// What another tool wrote where a number belongs fails as every stored column does, named.
TEST_F(TaxTest, ATextWhereANumberBelongsIsNamed) {
    const auto id = save_with(R"({"expense_date":"2026-03-02","amount":119})", R"({"deductible":0.5})");
    // SQLite keeps a text that is no number as it is, whatever the column's affinity, so it
    // surfaces on reading.
    raw().exec("UPDATE expense_details SET deductible='half'");
    EXPECT_EQ(err("get_expense_details", "{\"id\":" + std::to_string(id) + "}"),
              "Invalid column type Text at index: 0, name: deductible");
    raw().exec("INSERT INTO tax_categories (category, rate) VALUES ('Meals', 'nineteen')");
    // Index 1, because the query reads the category first.
    EXPECT_EQ(err("get_tax_settings"), "Invalid column type Text at index: 1, name: rate");
}

// Every row the details change is seen by the kept list's hook: it is patched, not read again.
TEST_F(TaxTest, SavingAndDeletingDetailsKeepsTheListPatched) {
    std::string version = ok_json("list_expenses_changes")["version"];
    // Asks for what changed since the last answer and moves the version on, so each step below
    // sees its own changes alone.
    const auto changes = [&version, this] {
        const ordered_json answer = ok_json("list_expenses_changes", ordered_json{{"since", version}}.dump());
        version = answer["version"];
        return answer;
    };
    const auto id = save_with(R"({"expense_date":"2026-03-02","amount":226})",
                              R"({"tax":[{"rate":19,"net":100,"tax":19},{"rate":7,"net":100,"tax":7}],)"
                              R"("deductible":0.5,"original":{"amount":250,"currency":"CHF","rate":0.904}})");
    // The save writes an expense, two tax lines and a details row, yet the id comes once.
    EXPECT_EQ(changes()["changed"], ordered_json::array({id}));
    const std::string record = ok("get_expense", "{\"id\":" + std::to_string(id) + "}");
    ok("delete_expense", "{\"id\":" + std::to_string(id) + "}");
    // A deleted expense is reported by its id under the same key as a saved one.
    EXPECT_EQ(changes()["changed"], ordered_json::array({id}));
    ok("restore_expense", R"({"expense":)" + record + "}");
    EXPECT_EQ(changes()["changed"], ordered_json::array({id}));
}

TEST_F(TaxTest, AFileWithOnlyTheOlderTablesGainsTheNewOnesEmpty) {
    // The file starts with two tables and one expense; the commands below read the tax tables, so
    // opening it must have created them.
    restart_with_schema(
        "CREATE TABLE business (id INTEGER PRIMARY KEY, name TEXT, email TEXT, currency TEXT DEFAULT 'USD');"
        "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_date TEXT, category TEXT, vendor TEXT,"
        " amount REAL DEFAULT 0, payment_method TEXT, notes TEXT, created_at TEXT DEFAULT (datetime('now')));"
        "INSERT INTO expenses (expense_date, amount) VALUES ('2026-05-01', 12.5);");
    EXPECT_EQ(details(1), "null");
    // The older expense has no tax lines, so its 12.5 counts as untaxed rather than as taxed at 0
    // %.
    EXPECT_EQ(ok("tax_report", R"({"from":"2026-01-01","to":"2026-12-31"})"),
              R"({"by_rate":[],"total":{"net":0,"tax":0,"gross":0,"deductible_tax":0},)"
              R"("untaxed":{"count":1,"gross":12.5}})");
}

TEST_F(TaxTest, ReportByRateToTheCent) {
    // The shares here apply where an expense has none of its own. Fuel has no entry, so its tax
    // counts in full.
    ok("save_tax_settings", R"({"settings":{"country":"DE","rates":[19,7,0],"categories":{
        "Meals":{"rate":19,"deductible":0.7},"Private":{"deductible":0}}}})");
    // Before and after the period: left out.
    save_with(R"({"expense_date":"2025-12-31","amount":119})", R"({"tax":[{"rate":19,"net":100,"tax":19}]})");
    save_with(R"({"expense_date":"2026-04-01","amount":119})", R"({"tax":[{"rate":19,"net":100,"tax":19}]})");
    // The category's share (0.7), found without the name's surrounding white space.
    save_with(R"({"expense_date":"2026-01-01","category":" Meals ","amount":119})",
              R"({"tax":[{"rate":19,"net":100,"tax":19}]})");
    // Its own share over the category's; two lines of 0.01 at half each: 0.01 + 0.01, not half of 0.02.
    save_with(R"({"expense_date":"2026-02-10","category":"Meals","amount":107.04})",
              R"({"tax":[{"rate":7,"net":100,"tax":7},{"rate":19,"net":0.01,"tax":0.01},)"
              R"({"rate":19,"net":0.01,"tax":0.01}],"deductible":0.5})");
    // No share anywhere: all of it. A date with a time still belongs to its day.
    save_with(R"({"expense_date":"2026-03-31 18:00","category":"Fuel","amount":10.7})",
              R"({"tax":[{"rate":7,"net":10,"tax":0.7}]})");
    // A share of 0 is a share, not an absent one: the 9.5 appears as tax but adds nothing to the
    // deductible sum.
    save_with(R"({"expense_date":"2026-03-01","category":"Private","amount":59.5})",
              R"({"tax":[{"rate":19,"net":50,"tax":9.5}]})");
    save_with(R"({"expense_date":"2026-03-01","category":"Gifts","amount":30})", R"({"tax":[{"rate":0,"net":30}]})");
    // No tax lines: counted apart, whatever else their details hold.
    save({{"expense_date", "2026-02-01"}, {"amount", 40.05}});
    // Converted, 10 at 0.9 is 9, which with the 40.05 gives the untaxed 49.05.
    save_with(R"({"expense_date":"2026-02-02","amount":1})",
              R"({"original":{"amount":10,"currency":"USD","rate":0.9}})");

    const ordered_json r = tax_report("2026-01-01", "2026-03-31");
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"by_rate", "total", "untaxed"}));
    // Highest rate first. At 19 the net is 100 + 0.02 + 50, the tax 19 + 0.02 + 9.5, and the
    // deductible part 13.3 + 0.01 + 0.01 + 0 = 13.32. At 7 the deductible part is 3.5 + 0.7 = 4.2.
    // The count is of expenses, not lines: 19 has four lines from three expenses, and the expense
    // with two rates counts under both.
    EXPECT_EQ(r["by_rate"], ordered_json::parse(R"([
        {"rate":19,"net":150.02,"tax":28.52,"gross":178.54,"deductible_tax":13.32,"count":3},
        {"rate":7,"net":110,"tax":7.7,"gross":117.7,"deductible_tax":4.2,"count":2},
        {"rate":0,"net":30,"tax":0,"gross":30,"deductible_tax":0,"count":1}])"));
    EXPECT_EQ(r["total"], ordered_json::parse(R"({"net":290.02,"tax":36.22,"gross":326.24,"deductible_tax":17.52})"));
    EXPECT_EQ(r["untaxed"], ordered_json::parse(R"({"count":2,"gross":49.05})"));

    // A period of one day is allowed, and one without expenses answers the same keys with zeros
    // and an empty list.
    EXPECT_EQ(
        tax_report("2027-01-01", "2027-01-01"),
        ordered_json::parse(
            R"({"by_rate":[],"total":{"net":0,"tax":0,"gross":0,"deductible_tax":0},"untaxed":{"count":0,"gross":0}})"));
    EXPECT_EQ(err("tax_report", R"({"from":"2026-04-01","to":"2026-03-31"})"),
              "The report's period ends before it starts: 2026-04-01 to 2026-03-31");
}

}  // namespace
