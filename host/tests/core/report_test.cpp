// report: the period's figures (each one a SQL aggregate), its row cap, its refusals; the name a
// saved PDF is offered under; save_report_pdf with the dialog and the printer; the paper rule.

#include "commands/report.hpp"
#include "fixture.hpp"
#include "files/paper_size.hpp"

using namespace test;

namespace {

// One print_to_pdf call as the test saw it. The path is a copy, so it can still be read after the
// command that printed has returned.
struct PrintCall {
    std::string path;
    expenses::PaperSize paper;
};

// Stands in for the window's printer: it notes what it was asked to print and writes no file, so
// the tests can check the chosen path and paper without a window.
class RecordingPrinter : public expenses::PagePrinter {
public:
    std::vector<PrintCall> calls;
    // When set, each print is answered with this text as its error; empty means that printing
    // succeeds.
    std::optional<std::string> refusal;

    std::expected<void, std::string> print_to_pdf(const std::string& path, expenses::PaperSize paper) override {
        // Noted before the refusal is looked at, so a refused print shows up in calls as well.
        calls.push_back({path, paper});
        if (refusal) return std::unexpected(*refusal);
        return {};
    }
};

class ReportTest : public CoreTest {
protected:
    // One expense as the SQL shell would write it, so dates with times and odd texts get in.
    void add(std::string_view date, std::string_view category, std::string_view vendor, double amount,
             std::string_view method = "") {
        save({{"expense_date", date}, {"category", category}, {"vendor", vendor}, {"amount", amount},
              {"payment_method", method}});
    }
    ordered_json report(std::string_view from, std::string_view to) {
        // The dates are pasted into the JSON unescaped, so they must hold no quotes or
        // backslashes. Malformed arguments go through err with their JSON written out instead.
        return ok_json("report", "{\"from\":\"" + std::string(from) + "\",\"to\":\"" + std::string(to) + "\"}");
    }
};

}  // namespace

// The five expenses inside the period add up to 800 + 50 + 25 + 125 + 0 = 1000. Each of the two
// outside it is 1000 as well, so letting one in would double the total.
TEST_F(ReportTest, FiguresOfAPeriodLeaveOutTheDaysAroundIt) {
    raw().exec("UPDATE business SET name='Bakery <Ltd>', currency='EUR' WHERE id=1");
    add("2025-12-31", "Rent", "Landlord", 1000);  // the day before
    add("2026-01-05", "Rent", "Landlord", 800, "Bank transfer");
    // The space and the tab around the name must not make a category of their own: this 50 is
    // grouped with the 125 of 31 March as Supplies, 175 in all.
    add("2026-01-05", " Supplies\t", "Metro", 50, "Card");
    // An empty category is reported as Uncategorized, and further down an empty vendor as No
    // vendor and an empty payment method as Not given.
    add("2026-02-10", "", "Metro", 25, "Card");
    add("2026-03-31", "Supplies", "", 125);
    add("2026-04-01", "Rent", "Landlord", 1000);  // the day after
    // A time on the last day still belongs to the period, although as text "2026-03-31 18:00"
    // sorts after "2026-03-31". The amount is 0, so this row shows in the counts and leaves the
    // sums alone; its category and method are left out to test the columns' defaults too.
    raw().exec("INSERT INTO expenses (expense_date, vendor, amount) VALUES ('2026-03-31 18:00', 'Metro', 0)");
    // Expense 3 is the Metro one over 50, the third added. With two receipts, a plain join would
    // list it twice and count its 50 twice.
    raw().exec("INSERT INTO receipts (expense_id, file_name, media_type, size, sha256, data) VALUES "
               "(3, 'a.png', 'image/png', 1, 'aa', x'00'), (3, 'b.png', 'image/png', 1, 'bb', x'01')");

    const ordered_json r = report("2026-01-01", "2026-03-31");
    // The keys are compared as a list, so their order counts as well as their names.
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"business", "from", "to", "count", "total", "categories",
                                                    "payment_methods", "months", "vendors", "row_limit", "expenses"}));
    EXPECT_EQ(r["business"], ordered_json::parse(R"({"name":"Bakery <Ltd>","currency":"EUR"})"));
    EXPECT_EQ(r["from"], "2026-01-01");
    EXPECT_EQ(r["to"], "2026-03-31");
    EXPECT_EQ(r["count"], 5);
    EXPECT_EQ(r["total"], 1000);
    // Largest total first. A share is a fraction of the period's total, not a percentage: 175 /
    // 1000 = 0.175.
    EXPECT_EQ(r["categories"], ordered_json::parse(R"([
        {"name":"Rent","count":1,"total":800,"share":0.8},
        {"name":"Supplies","count":2,"total":175,"share":0.175},
        {"name":"Uncategorized","count":2,"total":25,"share":0.025}])"));
    // Not given holds the 125 and the row over 0, and Card is 50 + 25 = 75. Both count 2, so it is
    // the total that puts them in this order.
    EXPECT_EQ(r["payment_methods"], ordered_json::parse(R"([
        {"name":"Bank transfer","count":1,"total":800,"share":0.8},
        {"name":"Not given","count":2,"total":125,"share":0.125},
        {"name":"Card","count":2,"total":75,"share":0.075}])"));
    // In the order of the calendar, not by total. The row with a time falls into 2026-03 and
    // brings its count to 2.
    EXPECT_EQ(r["months"], ordered_json::parse(R"([
        {"month":"2026-01","count":2,"total":850},
        {"month":"2026-02","count":1,"total":25},
        {"month":"2026-03","count":2,"total":125}])"));
    // Metro has the most expenses but the smallest total, 50 + 25 + 0, and so comes last.
    EXPECT_EQ(r["vendors"], ordered_json::parse(R"([
        {"name":"Landlord","count":1,"total":800},
        {"name":"No vendor","count":1,"total":125},
        {"name":"Metro","count":3,"total":75}])"));
    // Date order, and the id among equal dates; a receipt counted once however many there are.
    std::vector<std::string> listed;
    for (const auto& e : r["expenses"])
        listed.push_back(e["expense_date"].get<std::string>() + (e["has_receipt"].get<bool>() ? " R" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"2026-01-05", "2026-01-05 R", "2026-02-10", "2026-03-31",
                                                "2026-03-31 18:00"}));
    // Grouping trims the category, but the listed expense gives it back as stored, with its space
    // and tab.
    EXPECT_EQ(r["expenses"][1], ordered_json::parse(R"({"id":3,"expense_date":"2026-01-05","vendor":"Metro",
        "category":" Supplies\t","payment_method":"Card","amount":50,"has_receipt":true})"));
}

TEST_F(ReportTest, EmptyPeriodHasZerosAndEmptyTables) {
    // An expense outside the period, so that the zeros below come from the period and not from an
    // empty table.
    add("2026-05-01", "Rent", "Landlord", 10);
    const ordered_json r = report("2026-06-01", "2026-06-30");
    EXPECT_EQ(r["count"], 0);
    EXPECT_EQ(r["total"], 0);
    // Tables without rows are empty arrays, not null or missing, so a reader can loop over them
    // without a check.
    for (const char* key : {"categories", "payment_methods", "months", "vendors", "expenses"})
        EXPECT_EQ(r[key], ordered_json::array()) << key;

    // Only zero amounts: a share of nothing is 0, not a division by zero's NULL.
    raw().exec("INSERT INTO expenses (expense_date, category, amount) VALUES ('2026-06-02', 'Free', 0)");
    EXPECT_EQ(report("2026-06-01", "2026-06-30")["categories"],
              ordered_json::parse(R"([{"name":"Free","count":1,"total":0,"share":0}])"));
}

TEST_F(ReportTest, TopTenVendorsCutAmongEqualTotalsByName) {
    // Twelve vendors: two large ones, then ten tied at 5, of which the names decide the last eight.
    add("2026-01-01", "", "Zeta", 100);
    add("2026-01-02", "", "Alpha", 90);
    // Added from J down to A, against the order of their names, so a list that merely kept the
    // order of entry would come out differently.
    for (char c : std::string("LKJIHGFEDCBA")) {
        // These two get their amounts below, L in two halves and K just short of the tie.
        if (c == 'K' || c == 'L') continue;
        add("2026-01-03", "", std::string("Tied ") + c, 5);
    }
    add("2026-01-04", "", "Tied L", 2.5);
    add("2026-01-05", "", "Tied L", 2.5);  // 5 in two expenses: still tied, last by name
    add("2026-01-06", "", "Tied K", 4.99);
    const ordered_json r = report("2026-01-01", "2026-01-31");
    std::vector<std::string> names;
    for (const auto& v : r["vendors"]) names.push_back(v["name"]);
    // Zeta and Alpha take two of the ten places, which leaves eight for the eleven vendors at 5.
    // By name A to H get them, while I, J and L are cut; K at 4.99 is out by its amount.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Alpha", "Tied A", "Tied B", "Tied C", "Tied D", "Tied E",
                                               "Tied F", "Tied G", "Tied H"}));
}

TEST_F(ReportTest, LongPeriodListsTheFirstRowsButCountsAndTotalsAll) {
    // One more than the list may hold, the smallest number that shows the cap.
    const std::size_t n = expenses::kReportRowLimit + 1;
    // x runs from 1 to n, and x % 365 goes back 0 to 364 days from 31 December. As 2026 has 365
    // days, that reaches 1 January and never leaves the year. Each amount is 1, so the total must
    // equal the count.
    raw().exec("WITH RECURSIVE i(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM i WHERE x < " + std::to_string(n) +
               ") INSERT INTO expenses (expense_date, vendor, amount) "
               "SELECT date('2026-12-31', '-' || (x % 365) || ' days'), 'V' || x, 1 FROM i");
    const ordered_json r = report("2026-01-01", "2026-12-31");
    EXPECT_EQ(r["count"], n);
    EXPECT_EQ(r["total"], n);
    EXPECT_EQ(r["row_limit"], expenses::kReportRowLimit);
    // Stops the test here if the size is wrong, as the lines below read the list's first element
    // and walk through it.
    ASSERT_EQ(r["expenses"].size(), expenses::kReportRowLimit);
    EXPECT_EQ(r["expenses"].front()["expense_date"], "2026-01-01");
    // The one left out is from the last day: the list is the period's start, in date order.
    EXPECT_EQ(raw().integer("SELECT count(*) FROM expenses WHERE expense_date = '2026-12-31'"),
              std::count_if(r["expenses"].begin(), r["expenses"].end(),
                            [](const auto& e) { return e["expense_date"] == "2026-12-31"; }) + 1);
    // Compares neighbours as text, which is date order for YYYY-MM-DD. ASSERT stops at the first
    // pair out of order rather than reporting thousands.
    for (std::size_t i = 1; i < r["expenses"].size(); ++i)
        ASSERT_LE(r["expenses"][i - 1]["expense_date"], r["expenses"][i]["expense_date"]) << i;
}

TEST_F(ReportTest, BadPeriodsAreRefusedByName) {
    struct Case {
        std::string args;
        std::string error;
    };
    // In turn: a missing key, a value that is not text, days the calendar lacks (30 February, and
    // 29 February in 2025, which is no leap year), texts of another shape, and an end before the
    // start. A time is refused here, although stored expenses may carry one.
    const std::vector<Case> cases = {
        {R"({"to":"2026-01-31"})", "invalid args `from` for command `report`: command report missing required key from"},
        {R"({"from":"2026-01-01"})", "invalid args `to` for command `report`: command report missing required key to"},
        {R"({"from":20260101,"to":"2026-01-31"})",
         "invalid args `from` for command `report`: invalid type: integer `20260101`, expected a string"},
        {R"({"from":"2026-02-30","to":"2026-03-31"})",
         "The report's start date is not a date as YYYY-MM-DD: \"2026-02-30\""},
        {R"({"from":"2026-01-01","to":"2025-02-29"})",
         "The report's end date is not a date as YYYY-MM-DD: \"2025-02-29\""},
        {R"({"from":"2026-1-01","to":"2026-01-31"})",
         "The report's start date is not a date as YYYY-MM-DD: \"2026-1-01\""},
        {R"({"from":"2026-01-01T00:00","to":"2026-01-31"})",
         "The report's start date is not a date as YYYY-MM-DD: \"2026-01-01T00:00\""},
        {R"({"from":"2026-13-01","to":"2026-01-31"})",
         "The report's start date is not a date as YYYY-MM-DD: \"2026-13-01\""},
        {R"({"from":"2026-01-01","to":""})", "The report's end date is not a date as YYYY-MM-DD: \"\""},
        {R"({"from":"2026-03-01","to":"2026-02-28"})",
         "The report's period ends before it starts: 2026-03-01 to 2026-02-28"},
    };
    for (const auto& c : cases) EXPECT_EQ(err("report", c.args), c.error) << c.args;
    // The same check guards the PDF, before any dialog opens.
    EXPECT_EQ(err("save_report_pdf", R"({"from":"2026-03-01","to":"2026-02-28"})"),
              "The report's period ends before it starts: 2026-03-01 to 2026-02-28");
    EXPECT_TRUE(dialog_.offered.empty());
    // A leap day is a day.
    EXPECT_EQ(report("2024-02-29", "2024-02-29")["count"], 0);
}

TEST(ReportFileName, NamesTheCalendarPeriodItIs) {
    // A whole month, quarter or year gets its short name and a single day its date; other periods
    // get both dates. February 2024 is whole only with its 29th, while March without its 31st is
    // not a whole month.
    const std::vector<std::pair<expenses::ReportPeriod, std::string>> cases = {
        {{"2026-03-01", "2026-03-31"}, "report-2026-03.pdf"},
        {{"2024-02-01", "2024-02-29"}, "report-2024-02.pdf"},
        {{"2026-01-01", "2026-03-31"}, "report-2026-Q1.pdf"},
        {{"2026-10-01", "2026-12-31"}, "report-2026-Q4.pdf"},
        {{"2026-01-01", "2026-12-31"}, "report-2026.pdf"},
        {{"2026-02-01", "2026-04-30"}, "report-2026-02-01-to-2026-04-30.pdf"},  // three months, not a quarter
        {{"2026-03-01", "2026-03-30"}, "report-2026-03-01-to-2026-03-30.pdf"},
        {{"2025-01-01", "2026-12-31"}, "report-2025-01-01-to-2026-12-31.pdf"},
        {{"2026-03-05", "2026-03-05"}, "report-2026-03-05.pdf"},
    };
    for (const auto& [period, name] : cases) EXPECT_EQ(expenses::report_file_name(period), name) << period.from;
}

TEST_F(ReportTest, SavingAsPdfAsksForAPathThenHasTheWindowPrintThere) {
    const std::string args = R"({"from":"2026-01-01","to":"2026-03-31"})";
    // Without a window there is nothing to print: said at once, no dialog.
    EXPECT_EQ(err("save_report_pdf", args), "Saving as PDF needs the program's window");
    EXPECT_TRUE(dialog_.offered.empty());

    RecordingPrinter printer;
    // The command finds the printer through this pointer, so from here on the same arguments get
    // past the refusal above and reach the dialog.
    services_.desktop.page_printer = &printer;
    // No answer has been set for the dialog, which stands for a cancel: the result is null rather
    // than an error, and nothing is printed.
    EXPECT_EQ(ok("save_report_pdf", args), "null");  // cancelled
    EXPECT_EQ(dialog_.offered, std::vector<std::string>{"report-2026-Q1.pdf"});
    EXPECT_TRUE(printer.calls.empty());

    // The answer stays set for the calls that follow, so the refused print at the end gets its
    // path without a new one.
    dialog_.answer = dir_.file("Q1 report.pdf");
    EXPECT_EQ(ok_json("save_report_pdf", args), dir_.file("Q1 report.pdf"));
    ASSERT_EQ(printer.calls.size(), 1u);
    EXPECT_EQ(printer.calls[0].path, dir_.file("Q1 report.pdf"));
    // The paper depends on the locale of the machine running the test, so the expected value is
    // worked out from it instead of being fixed.
    EXPECT_EQ(printer.calls[0].paper, expenses::paper_size_for_locale(expenses::paper_locale()));

    // The printer's own text must come back unchanged as the command's error.
    printer.refusal = "Printing failed: no space left";
    EXPECT_EQ(err("save_report_pdf", args), "Printing failed: no space left");
}

TEST(PaperSize, LetterInTheCountriesThatUseItA4Elsewhere) {
    using enum expenses::PaperSize;
    // The region decides, not the language: es_MX is letter and es_CL too, but es-419 is A4. It
    // may follow a hyphen or an underscore, in either case, and ends at a dot or an @. USA is not
    // read as US, and a locale without a region gets A4.
    const std::vector<std::pair<std::string, expenses::PaperSize>> cases = {
        {"en_US.UTF-8", letter}, {"en_US", letter},  {"es_MX.UTF-8", letter}, {"fr_CA@euro", letter},
        {"en_PH", letter},       {"es_CL.utf8", letter}, {"en-US", letter},   {"es-419", a4},
        {"en_us.utf8", letter},  {"sr-Latn-RS", a4},  {"en_GB.UTF-8", a4},    {"de_DE.UTF-8", a4},
        {"en_AU", a4},           {"en_IN", a4},       {"ja_JP.eucJP", a4},    {"en", a4},
        {"C", a4},               {"C.UTF-8", a4},     {"POSIX", a4},          {"", a4},
        {"en_USA", a4},          {"es-US", letter},
    };
    for (const auto& [locale, paper] : cases)
        EXPECT_EQ(expenses::paper_size_for_locale(locale), paper) << '"' << locale << '"';
}

TEST(PaperSize, LocaleComesFromLcAllThenLcPaperThenLang) {
    using Env = std::map<std::string, std::string>;
    // An empty variable counts as unset: with LC_ALL empty, LC_PAPER is taken. With none of them
    // set the locale is empty, which the test above maps to A4.
    const std::vector<std::pair<Env, std::string>> cases = {
        {{{"LC_ALL", "en_US.UTF-8"}, {"LC_PAPER", "de_DE"}, {"LANG", "fr_FR"}}, "en_US.UTF-8"},
        {{{"LC_ALL", ""}, {"LC_PAPER", "de_DE"}, {"LANG", "en_US"}}, "de_DE"},
        {{{"LANG", "en_CA.UTF-8"}}, "en_CA.UTF-8"},
        {{}, ""},
    };
    for (const auto& [env, locale] : cases) {
        // Looks the names up in the case's map, so the test neither reads nor changes the
        // process's environment. A missing name gives nullopt, kept apart from one that is set but
        // empty.
        const auto getenv = [&env](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        EXPECT_EQ(expenses::paper_locale_from(getenv), locale);
    }
    // A4 is 210 mm wide; letter is 11 inches high, and 11 × 25.4 = 279.4 mm.
    EXPECT_EQ(expenses::dimensions_of(expenses::PaperSize::a4).width_mm, 210.0);
    EXPECT_EQ(expenses::dimensions_of(expenses::PaperSize::letter).height_mm, 279.4);
}
