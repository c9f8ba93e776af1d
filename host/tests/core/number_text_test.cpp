// Amounts as the two writers spell them: the JSON answers in JavaScript's own number form (what
// the page's JSON.stringify writes), the CSV export in plain decimals. Stored with SQL, as another
// tool would, so values the form never sends are covered too.

#include "fixture.hpp"

#include "text/text_format.hpp"

#include <cmath>
#include <limits>

using namespace test;

namespace {

struct NumberCase {
    const char* sql;  // the stored value, as an SQL literal
    std::string json;  // list_expenses and get_expense
    std::string csv;   // export_csv's Amount field
};

const NumberCase kNumbers[] = {
    {"12.5", "12.5", "12.5"},
    {"40", "40", "40"},
    {"-3.25", "-3.25", "-3.25"},
    {"0.0001", "0.0001", "0.0001"},
    {"0.000001", "0.000001", "0.000001"},
    {"1e-7", "1e-7", "0.0000001"},
    {"-1.25e-7", "-1.25e-7", "-0.000000125"},
    {"1e16", "10000000000000000", "10000000000000000"},
    {"123456789012345678", "123456789012345680", "123456789012345680"},
    {"1e20", "100000000000000000000", "100000000000000000000"},
    {"1e21", "1e+21", "1000000000000000000000"},
    {"1.5e300", "1.5e+300", "15" + std::string(299, '0')},
    {"0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
    {"5e-324", "5e-324", "0." + std::string(323, '0') + "5"},
    // SQLite reads an out-of-range literal as infinity; JSON has no such number.
    {"9e999", "null", "inf"},
    {"-9e999", "null", "-inf"},
};

}  // namespace

TEST_F(CoreTest, AmountsInJsonAndCsv) {
    for (const auto& c : kNumbers) {
        SCOPED_TRACE(c.sql);
        raw().exec(std::string("DELETE FROM expenses; INSERT INTO expenses "
                               "(expense_date,category,vendor,amount,payment_method,notes) "
                               "VALUES ('2024-01-01','c','v',") + c.sql + ",'p','n')");
        const std::string id = raw().text("SELECT id FROM expenses");
        EXPECT_EQ(raw_token(ok("list_expenses"), "amount"), c.json);
        EXPECT_EQ(raw_token(ok("get_expense", "{\"id\":" + id + "}"), "amount"), c.json);

        const std::string csv = export_text();
        const auto line = csv.substr(std::string(kHeader).size());
        // Date,Category,Vendor, then the amount up to the next comma.
        const auto from = std::string("2024-01-01,c,v,").size();
        const std::string field = line.substr(from, line.find(',', from) - from);
        EXPECT_EQ(field, c.csv);
    }
}

// The writers alone, for what SQL cannot store: a negative zero and NaN.
TEST(NumberText, ValuesSqlCannotHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        const char* json;
    } cases[] = {
        {-0.0, "-0"},
        {nan, "null"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-1e21, "-1e+21"},
        {999999999999999900000.0, "999999999999999900000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string out;
        expenses::append_json_number(out, c.value);
        EXPECT_EQ(out, c.json);
    }
    std::string csv;
    expenses::append_plain_decimal(csv, 5e-324);
    EXPECT_EQ(csv, "0." + std::string(323, '0') + "5");
}
