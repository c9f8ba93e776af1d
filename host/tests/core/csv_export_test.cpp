// export_csv: the file text (amount rule, quoting rule, line ends, order) and the dialog.
// Writing the file without ever damaging what was there: export_write_*_test.cpp per system.

#include "fixture.hpp"

#include <filesystem>

using namespace test;
namespace fs = std::filesystem;

namespace {

// The amount field of the only expense line of an export.
std::string amount_field(const std::string& csv) {
    // Cuts the header off by length, its line end included, so the text must begin with kHeader.
    const std::string body = csv.substr(std::string(kHeader).size());
    std::vector<std::string> fields;
    std::string cur;
    // Splits at every comma without regard to quotes, which is enough for the one-letter fields
    // the amount test inserts.
    for (char ch : body.substr(0, body.find("\r\n"))) {
        if (ch == ',') {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    // The last field has no comma after it, so it is added once the loop ends.
    fields.push_back(cur);
    // Amount is the fourth of six columns. With any other count the whole body comes back in angle
    // brackets, so the failed comparison shows what was exported.
    return fields.size() == 6 ? fields[3] : "<" + body + ">";
}

}  // namespace

TEST_F(CoreTest, ExportOfNoExpensesIsTheHeaderAlone) {
    const std::string csv = export_text();
    // Spelled out instead of using kHeader, so a change to the shared constant alone cannot hide a
    // changed header.
    EXPECT_EQ(csv, "Date,Category,Vendor,Amount,Payment Method,Notes\r\n");
}

TEST_F(CoreTest, ExportFileIsExactBytes) {
    // The comma and the quotes force quoting, and each inner quote is doubled. The line break in
    // the notes stays a bare \n, while the record itself ends in \r\n.
    save({{"expense_date", "2024-03-05"}, {"category", "Travel"}, {"vendor", "Rail, Ltd"}, {"amount", 12.5},
          {"payment_method", "Card"}, {"notes", "seat \"42\"\nreturn"}});
    // Saved second but dated later, so it comes first. The spaces around Meals survive, and
    // neither they nor the accented letter cause quoting.
    save({{"expense_date", "2024-03-06"}, {"category", " Meals "}, {"vendor", "Café"}, {"amount", 40},
          {"payment_method", ""}, {"notes", ""}});
    EXPECT_EQ(export_text(),
              "Date,Category,Vendor,Amount,Payment Method,Notes\r\n"
              "2024-03-06, Meals ,Café,40,,\r\n"
              "2024-03-05,Travel,\"Rail, Ltd\",12.5,Card,\"seat \"\"42\"\"\nreturn\"\r\n");
}

TEST_F(CoreTest, ExportAmountRule) {
    // 5e-324 is the smallest positive double. Written without an exponent it is 323 zeros after
    // the point and then a 5.
    std::string tiniest = "0.";
    tiniest += std::string(323, '0') + "5";
    // Plain decimals with no exponent and only the digits needed to read the same double back.
    // 123456789012345678 is beyond exact double precision, so it ends in 680; NULL is exported as
    // 0.
    const std::pair<const char*, std::string> cases[] = {
        // {value as SQL, field}
        {"12.5", "12.5"},
        {"12.50", "12.5"},
        {"40", "40"},
        {"40.0", "40"},
        {"0.1", "0.1"},
        {"0.0000001", "0.0000001"},
        {"1e-10", "0.0000000001"},
        {"-3.25", "-3.25"},
        {"-40", "-40"},
        {"NULL", "0"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1234567.891", "1234567.891"},
        {"1e21", "1000000000000000000000"},
        {"123456789012345678", "123456789012345680"},
        {"5e-324", tiniest},
    };
    for (const auto& [sql, field] : cases) {
        SCOPED_TRACE(sql);
        // Raw SQL puts NULL and literals such as 1e21 into the row directly. The DELETE leaves one
        // line per export, which amount_field relies on.
        raw().exec(std::string("DELETE FROM expenses; INSERT INTO expenses "
                               "(expense_date,category,vendor,amount,payment_method,notes) "
                               "VALUES ('2024-01-01','c','v',") + sql + ",'p','n')");
        EXPECT_EQ(amount_field(export_text()), field);
    }
}

TEST_F(CoreTest, ExportQuotingRule) {
    // Only a comma, a quote, \r or \n brings quotes; spaces, tabs and semicolons do not. A lone
    // quote becomes four: two for the doubled character and two around the field.
    const std::pair<const char*, const char*> cases[] = {
        // {vendor, field}
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line1\nline2", "\"line1\nline2\""},
        {"line1\r\nline2", "\"line1\r\nline2\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"  padded  ", "  padded  "},
        {"\ttabbed\t", "\ttabbed\t"},
        {"semi;colon 'single'", "semi;colon 'single'"},
        {"Zürich, 東京", "\"Zürich, 東京\""},
    };
    for (const auto& [vendor, field] : cases) {
        SCOPED_TRACE(vendor);
        raw().exec("DELETE FROM expenses");
        // The same text goes in as vendor and as notes, so the rule is checked both in the middle
        // of a line and right before its end.
        save({{"expense_date", "2024-01-01"}, {"category", "c"}, {"vendor", vendor}, {"amount", 1},
              {"payment_method", "p"}, {"notes", vendor}});
        EXPECT_EQ(export_text(), std::string(kHeader) + "2024-01-01,c," + field + ",1,p," + field + "\r\n");
    }
}

TEST_F(CoreTest, ExportOrderMatchesTheList) {
    save({{"amount", 1}, {"expense_date", "2024-01-01"}, {"vendor", "a"}});
    save({{"amount", 1}, {"expense_date", "x"}, {"vendor", "b"}});
    save({{"amount", 1}, {"expense_date", "2024-06-01"}, {"vendor", "c"}});
    save({{"amount", 1}, {"expense_date", "2024-01-01"}, {"vendor", "d"}});
    save({{"amount", 1}, {"expense_date", "x"}, {"vendor", "e"}});
    save({{"amount", 1}, {"expense_date", "y"}, {"vendor", "f"}});
    // x and y were placeholders that marked which rows to change: b and e get an empty date, f
    // gets NULL. Expected are the latest date first, the later saved first within a date (d before
    // a, e before b), then empty dates and NULL last.
    raw().exec("UPDATE expenses SET expense_date='' WHERE expense_date='x';"
               "UPDATE expenses SET expense_date=NULL WHERE expense_date='y'");
    EXPECT_EQ(export_text(), std::string(kHeader) +
                                 "2024-06-01,,c,1,,\r\n"
                                 "2024-01-01,,d,1,,\r\n"
                                 "2024-01-01,,a,1,,\r\n"
                                 ",,e,1,,\r\n"
                                 ",,b,1,,\r\n"
                                 ",,f,1,,\r\n");
}

TEST_F(CoreTest, ExportOffersTodaysNameAndAnswersTheChosenPath) {
    save({{"amount", 1}});
    // A path that needs escaping in JSON comes back as the same text.
#ifdef _WIN32
    // No '"' in a Windows name; the "\" separator needs escaping there.
    const std::string folder = dir_.file("odd dir ü 日本");
    const std::string out = folder + "\\my file €.csv";
#else
    // A quote and a backslash are both legal in names here, and both must be escaped in JSON.
    const std::string folder = dir_.file("odd \"dir\" \\ ü");
    const std::string out = folder + "/my file.csv";
#endif
    fs::create_directory(fs_path(folder));
    dialog_.answer = out;
    // Read before and after the export, so a run that crosses midnight still finds its date in one
    // of the two names.
    const std::string before = today();
    const auto result = ok_json("export_csv");
    const std::string after = today();
    EXPECT_EQ(result, ordered_json(out));
    ASSERT_EQ(dialog_.offered.size(), 1u);
    EXPECT_TRUE(dialog_.offered[0] == "expenses_" + before + ".csv" || dialog_.offered[0] == "expenses_" + after + ".csv")
        << dialog_.offered[0];
    EXPECT_TRUE(exists(out));
}

TEST_F(CoreTest, CancelledDialogAnswersNullAndWritesNothing) {
    save({{"amount", 1}});
    const auto before = dir_.entries();
    // No answer stands for a cancelled dialog; the count below shows that it was still opened.
    dialog_.answer.reset();
    EXPECT_EQ(ok("export_csv"), "null");
    EXPECT_EQ(dialog_.offered.size(), 1u);
    EXPECT_EQ(dir_.entries(), before);
}

TEST_F(CoreTest, ExportReplacesAnExistingFileWhole) {
    const std::string out = dir_.file("old.csv");
    // Much longer than the header that replaces it, so old bytes left at the end would break the
    // comparison.
    write_file(out, std::string(5000, 'x'));
    dialog_.answer = out;
    ok("export_csv");
    EXPECT_EQ(read_file(out), std::string(kHeader));
}

TEST_F(CoreTest, TheLockIsFreeWhileTheDialogIsOpenAndTheFileIsTheStateBeforeIt) {
    save({{"amount", 1}, {"vendor", "before"}, {"expense_date", "2024-01-01"}});
    const std::string out = dir_.file("out.csv");
    dialog_.answer = out;
    std::expected<std::string, std::string> during;
    // Runs inside the dialog call, so the save has to get through while the export is still
    // waiting for its path.
    dialog_.while_open = [&] { during = call("save_expense", R"({"expense":{"amount":2,"vendor":"during"}})"); };
    ok("export_csv");
    using Result = std::expected<std::string, std::string>;
    // An untouched std::expected holds an empty string as a success, so this also fails if the
    // callback never ran.
    EXPECT_EQ(during, Result("2"));
    // The row saved during the dialog is absent: the exported rows were fixed before it opened.
    EXPECT_EQ(read_file(out), std::string(kHeader) + "2024-01-01,,before,1,,\r\n");
}
