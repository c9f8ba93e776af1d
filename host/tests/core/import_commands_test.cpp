// The import commands through the command table: the open dialog and the remembered file, the
// files that are refused, the one-transaction write after a backup (the lines' tax and currency
// details with them), and the whole path from our own export back into an empty file.

#include "fixture.hpp"
#include "import/csv_import.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <utility>
#include <variant>

using namespace test;

namespace {

class ImportCommands : public CoreTest {
protected:
    // Writes `csv` into the temporary folder and has the dialog pick it.
    std::string pick(const std::string& name, const std::string& csv) {
        const std::string path = dir_.file(name);
        write_file(path, csv);
        open_dialog_.answer = path;
        return path;
    }
    // Saves one expense of 3 for each {date, vendor, category, payment method}, in order.
    template <std::size_t N>
    void save_vendors(const std::array<std::array<const char*, 4>, N>& rows) {
        for (const auto& [date, vendor, category, payment] : rows) {
            save({{"expense_date", date},
                  {"vendor", vendor},
                  {"amount", 3},
                  {"category", category},
                  {"payment_method", payment}});
        }
    }

    // The rows the preview selects by default: readable, neither money in nor already there.
    static ordered_json default_selection(const ordered_json& preview) {
        ordered_json out = ordered_json::array();
        for (const auto& row : preview["rows"]) {
            if (!row["expense"].is_null() && !row["duplicate"].get<bool>() && !row["income"].get<bool>())
                out.push_back(row["expense"]);
        }
        return out;
    }

    std::string import_args(const ordered_json& expenses) { return ordered_json{{"expenses", expenses}}.dump(); }

    std::size_t backup_count() { return ok_json("list_backups").size(); }
};

const std::string kBankCsv =
    "Buchungstag;Empfänger;Verwendungszweck;Betrag (EUR)\n"
    "03.01.2024;Bürobedarf GmbH;Papier;-12,50\n"
    "04.01.2024;Kunde AG;Rechnung 7;1.000,00\n"
    "05.01.2024;Bahn;Fahrt;-39,90\n"
    "05.01.2024;Bahn;Fahrt;-39,90\n"
    "06.13.2024;Kaputt;x;-1,00\n";

}  // namespace

TEST_F(ImportCommands, PreviewOpensTheDialogAndListsEveryLine) {
    pick("bank.csv", kBankCsv);
    const ordered_json p = ok_json("preview_import");
    EXPECT_EQ(open_dialog_.shown, 1);
    EXPECT_EQ(p["columns"], ordered_json::parse(R"j(["Buchungstag","Empfänger","Verwendungszweck","Betrag (EUR)"])j"));
    EXPECT_EQ(
        p["mapping"],
        ordered_json::parse(R"({"date":0,"vendor":1,"amount":3,"debit":null,"credit":null,"fee":null,"direction":null,)"
                            R"("category":null,"payment_method":null,"notes":2,"tax":null,"tax_rate":null,"net":null,)"
                            R"("original_amount":null,"original_currency":null,"exchange_rate":null})"));
    ASSERT_EQ(p["rows"].size(), 5u);
    const ordered_json& first = p["rows"][0];
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{"line", "expense", "error", "duplicate", "income", "payment",
                                                        "fee", "id", "details", "warnings"}));
    EXPECT_EQ(first["line"], 2);
    EXPECT_EQ(first["expense"], ordered_json::parse(R"({"expense_date":"2024-01-03","category":"",)"
                                                    R"("vendor":"Bürobedarf GmbH","amount":12.5,)"
                                                    R"("payment_method":"","notes":"Papier"})"));
    EXPECT_TRUE(p["rows"][1]["income"].get<bool>());
    EXPECT_TRUE(p["rows"][3]["duplicate"].get<bool>());
    EXPECT_TRUE(p["rows"][4]["expense"].is_null());
    EXPECT_EQ(p["rows"][4]["error"], "bad date “06.13.2024”");
    EXPECT_EQ(default_selection(p).size(), 2u);
    EXPECT_EQ(expense_count(), 0);
}

TEST_F(ImportCommands, CancelledOrMissingDialogAnswersNull) {
    EXPECT_EQ(ok("preview_import"), "null");
    EXPECT_EQ(open_dialog_.shown, 1);
    // Nothing was chosen, so there is nothing to read again.
    EXPECT_EQ(err("preview_import", R"({"again":true})"), "No file has been chosen to import yet.");
    EXPECT_EQ(open_dialog_.shown, 1);

    services_.desktop.open_dialog = nullptr;
    EXPECT_EQ(ok("preview_import"), "null");
    services_.import_source = nullptr;
    EXPECT_EQ(err("preview_import", R"({"again":true})"), "No file has been chosen to import yet.");
}

TEST_F(ImportCommands, AgainRereadsTheChosenFileWithNewOptionsWithoutTheDialog) {
    const std::string path = pick("card.csv", "Date,Payee,Amount,Memo\n03/04/2024,Acme,-3,chairs\n");
    ordered_json p = ok_json("preview_import");
    EXPECT_EQ(p["date_order"], "ask");
    EXPECT_TRUE(p["rows"][0]["expense"].is_null());

    open_dialog_.answer.reset();  // another dialog would now cancel
    p = ok_json("preview_import", R"({"again":true,"date_order":"day_first"})");
    EXPECT_EQ(p["rows"][0]["expense"]["expense_date"], "2024-04-03");
    p = ok_json("preview_import", R"({"again":true,"date_order":"month_first",)"
                                  R"("mapping":{"date":0,"vendor":3,"amount":2,"notes":1}})");
    EXPECT_EQ(p["rows"][0]["expense"]["expense_date"], "2024-03-04");
    EXPECT_EQ(p["rows"][0]["expense"]["vendor"], "chairs");
    EXPECT_EQ(p["rows"][0]["expense"]["notes"], "Acme");
    EXPECT_EQ(p["mapping"]["vendor"], 3);
    EXPECT_EQ(open_dialog_.shown, 1);

    // The file as it is now, not as it was.
    write_file(path, "Date,Payee,Amount\n2024-05-06,Other,-4\n");
    p = ok_json("preview_import", R"({"again":true})");
    EXPECT_EQ(p["rows"][0]["expense"]["vendor"], "Other");
    EXPECT_EQ(open_dialog_.shown, 1);
    EXPECT_EQ(p["charges"], false);
    // "Amounts are charges": the negative amount becomes money in.
    p = ok_json("preview_import", R"({"again":true,"charges":true})");
    EXPECT_EQ(p["charges"], true);
    EXPECT_TRUE(p["rows"][0]["income"].get<bool>());
}

TEST_F(ImportCommands, RefusedFilesAndArgumentsSayWhyAndWriteNothing) {
    const std::string header = "Date,Vendor,Amount\n";
    const std::pair<std::string, std::string> files[] = {
        {"", "The file is empty."},
        {header, "The file has no lines after its header."},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "This is not a CSV file: it holds binary data."},
        {header + "2024-01-01,A,-1\n2024-01-02," + std::string(expenses::kMaxImportLineBytes, 'x') + ",-3\n",
         "Line 3 is longer than 1 MB."},
    };
    for (const auto& [csv, error] : files) {
        SCOPED_TRACE(error);
        pick("bad.csv", csv);
        EXPECT_EQ(err("preview_import"), error);
        // Remembered all the same: the re-read says the same.
        EXPECT_EQ(err("preview_import", R"({"again":true})"), error);
    }

    // Past the limit (sparse, so the test holds no 100 MB): refused by its size, unread.
    const std::string big = pick("big.csv", "x");
    std::filesystem::resize_file(fs_path(big), expenses::kMaxImportBytes + 1);
    EXPECT_EQ(err("preview_import"), "The file is larger than 100 MB.");

    open_dialog_.answer = dir_.file("gone.csv");
    EXPECT_TRUE(err("preview_import").starts_with("The file cannot be read: "));

    pick("ok.csv", header + "2024-01-01,A,-1\n");
    const std::pair<const char*, const char*> args[] = {
        {R"({"again":1})", "invalid args `again` for command `preview_import`: invalid type: integer `1`, "
                           "expected a boolean"},
        {R"({"mapping":{"date":5}})", "The mapping names column 5, but the file has 3 columns."},
        {R"({"date_order":"dmy"})", "invalid args `date_order` for command `preview_import`: expected "
                                    "\"day_first\" or \"month_first\""},
        {"{", "invalid args `again` for command `preview_import`: [json.exception.parse_error.101] parse error at "
              "line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string "
              "literal"},
    };
    for (const auto& [json, error] : args) {
        SCOPED_TRACE(json);
        EXPECT_EQ(err("preview_import", json), error);
    }

    EXPECT_EQ(expense_count(), 0);
    EXPECT_FALSE(exists(dir_.file("backups")));
}

TEST_F(ImportCommands, ImportWritesAllInOneTransactionAfterABackup) {
    save({{"expense_date", "2023-12-31"}, {"vendor", "Before"}, {"amount", 1}});
    const auto stamp = db_->stamp();
    const ordered_json three = ordered_json::parse(
        R"([{"expense_date":"2024-01-01","vendor":"A","amount":1.5,"category":"Office","payment_method":"Card",)"
        R"("notes":"n"},{"expense_date":"2024-01-02","vendor":"B","amount":2},)"
        R"({"id":1,"expense_date":"2024-01-03","vendor":"C","amount":3}])");
    EXPECT_EQ(ok("import_expenses", import_args(three)), "3");
    // New rows, whatever id was sent; the row that had id 1 is untouched.
    EXPECT_EQ(raw().rows("SELECT id,expense_date,category,vendor,amount,payment_method,notes FROM expenses "
                         "ORDER BY id"),
              (std::vector<std::vector<std::string>>{{"1", "2023-12-31", "", "Before", "1", "", ""},
                                                     {"2", "2024-01-01", "Office", "A", "1.5", "Card", "n"},
                                                     {"3", "2024-01-02", "", "B", "2", "", ""},
                                                     {"4", "2024-01-03", "", "C", "3", "", ""}}));
    // The backup holds the data as it was before.
    const ordered_json backups = ok_json("list_backups");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(backups[0]["expenses"], 1);
    // The prepared list must not be handed out as if nothing had changed.
    EXPECT_NE(db_->stamp(), stamp);

    EXPECT_EQ(ok("import_expenses", import_args(ordered_json::array())), "0");
    EXPECT_EQ(backup_count(), 1u);
}

TEST_F(ImportCommands, ImportOfABadListWritesNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"expenses":[{"vendor":"A","amount":1},{"vendor":"B","amount":0},{"vendor":"C","amount":-2}]})",
         "Expense 2 of 3 cannot be imported: Enter an amount greater than 0"},
        {R"({"expenses":[{"vendor":"A","amount":1},{"vendor":"B","amount":"2"}]})",
         "invalid args `expenses` for command `import_expenses`: invalid type: string, expected f64 at field "
         "`amount` at index 1"},
        {R"({"expenses":[{"vendor":"A","amount":1},[]]})",
         "invalid args `expenses` for command `import_expenses`: invalid type: sequence, expected struct "
         "ExpenseInput at index 1"},
        {R"({"expenses":{"vendor":"A","amount":1}})",
         "invalid args `expenses` for command `import_expenses`: invalid type: map, expected a sequence"},
        {"{}", "invalid args `expenses` for command `import_expenses`: command import_expenses missing required key "
               "expenses"},
        // Details are checked as a save with details checks them.
        {R"({"expenses":[{"vendor":"A","amount":1},{"vendor":"B","amount":119}],)"
         R"("details":[null,{"tax":[{"rate":19,"net":100,"tax":18.99}]}]})",
         "Expense 2 of 2 cannot be imported: The tax lines add up to 118.99, not to the amount 119.00"},
        {R"({"expenses":[{"vendor":"A","amount":1}],"details":[{"original":{"amount":1,"currency":"EURO","rate":1}}]})",
         "Expense 1 of 1 cannot be imported: The original currency must be a three-letter code such as EUR"},
        {R"({"expenses":[{"vendor":"A","amount":1}],"details":[{"tax":[{"rate":101,"net":1,"tax":0}]}]})",
         "Expense 1 of 1 cannot be imported: A tax rate must be from 0 to 100 %"},
        {R"({"expenses":[{"vendor":"A","amount":1}],"details":[]})",
         "invalid args `details` for command `import_expenses`: expected details or null for each expense"},
        {R"({"expenses":[{"vendor":"A","amount":1}],"details":{"tax":[]}})",
         "invalid args `details` for command `import_expenses`: expected details or null for each expense"},
        {R"({"expenses":[{"vendor":"A","amount":1}],"details":[{"tax":{}}]})",
         "invalid args `details` for command `import_expenses`: invalid type: map, expected a sequence at field "
         "`tax` at index 0"},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(args);
        EXPECT_EQ(err("import_expenses", args), error);
    }
    EXPECT_EQ(expense_count(), 0);
    EXPECT_FALSE(exists(dir_.file("backups")));

    // A row the database refuses halfway takes the rows before it back with it.
    raw().exec("CREATE TRIGGER refuse BEFORE INSERT ON expenses WHEN NEW.vendor='boom' "
               "BEGIN SELECT RAISE(ABORT,'boom refused'); END;");
    EXPECT_EQ(err("import_expenses", R"({"expenses":[{"vendor":"A","amount":1},{"vendor":"boom","amount":2}]})"),
              "boom refused");
    EXPECT_EQ(expense_count(), 0);
    // The database is usable afterwards: the transaction is gone.
    EXPECT_EQ(ok("import_expenses", R"({"expenses":[{"vendor":"A","amount":1}]})"), "1");
}

TEST_F(ImportCommands, TheLinesTaxAndOriginalAmountsAreStoredWithThemInOneTransaction) {
    ok("save_business", R"({"business":{"name":"B","email":"","currency":"EUR"}})");
    pick("card.csv",
         "Date,Merchant,Amount,VAT,Original amount,Original currency\n"
         "2024-03-04,Hotel NYC,-92.35,,100.00,USD\n"
         "2024-03-05,Papier AG,-119.00,19.00,,\n"
         "2024-03-06,Odd,-10.00,12.00,,\n");
    const ordered_json p = ok_json("preview_import");
    ASSERT_EQ(p["rows"].size(), 3u);
    EXPECT_EQ(p["mapping"]["tax"], 3);
    EXPECT_EQ(p["mapping"]["original_amount"], 4);
    EXPECT_EQ(p["mapping"]["original_currency"], 5);
    EXPECT_EQ(p["rows"][0]["details"], ordered_json::parse(R"({"tax":[],"deductible":null,)"
                                                           R"("original":{"amount":100,"currency":"USD","rate":0.9235}})"));
    EXPECT_EQ(p["rows"][1]["details"],
              ordered_json::parse(R"({"tax":[{"rate":19,"net":100,"tax":19}],"deductible":null,"original":null})"));
    // The expense is kept; what would be refused is not, and the row says why.
    EXPECT_TRUE(p["rows"][2]["details"].is_null());
    EXPECT_EQ(p["rows"][2]["warnings"],
              ordered_json::array({"The tax columns were left out: A tax line's net amount cannot be negative"}));

    ordered_json expenses = ordered_json::array(), details = ordered_json::array();
    for (const auto& row : p["rows"]) {
        expenses.push_back(row["expense"]);
        details.push_back(row["details"]);
    }
    const std::string args = ordered_json{{"expenses", expenses}, {"details", details}}.dump();
    // A line the database refuses takes the expenses and every other line's details back with it.
    raw().exec("CREATE TRIGGER refuse BEFORE INSERT ON expense_tax_lines BEGIN SELECT RAISE(ABORT,'no lines'); END;");
    EXPECT_EQ(err("import_expenses", args), "no lines");
    EXPECT_EQ(expense_count(), 0);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM expense_details"), 0);
    raw().exec("DROP TRIGGER refuse");

    EXPECT_EQ(ok("import_expenses", args), "3");
    const auto ids = raw().rows("SELECT id FROM expenses ORDER BY id");
    ASSERT_EQ(ids.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ordered_json stored = ok_json("get_expense_details", "{\"id\":" + ids[i][0] + "}");
        EXPECT_EQ(stored, p["rows"][i]["details"]) << i;
    }
    EXPECT_EQ(ok_json("get_expense", "{\"id\":" + ids[0][0] + "}")["amount"], 92.35);
}

TEST_F(ImportCommands, NoBackupNoImport) {
    // A file where the backups folder should be: no copy can be written.
    write_file(dir_.file("backups"), "not a folder");
    const std::string error = err("import_expenses", R"({"expenses":[{"vendor":"A","amount":1}]})");
    EXPECT_TRUE(error.starts_with("the data could not be backed up first, so nothing was imported: cannot write a "
                                  "backup into "))
        << error;
    EXPECT_EQ(expense_count(), 0);
}

TEST_F(ImportCommands, TheSameFileTwiceAddsNothingTheSecondTime) {
    pick("bank.csv", kBankCsv);
    ordered_json p = ok_json("preview_import");
    EXPECT_EQ(ok("import_expenses", import_args(default_selection(p))), "2");
    p = ok_json("preview_import", R"({"again":true})");
    EXPECT_EQ(default_selection(p), ordered_json::array());
    EXPECT_EQ(expense_count(), 2);
}

// A bank's ids: kept in a table of their own, so the line is known again even when the bank now
// spells its vendor another way; the expenses table keeps its columns.
TEST_F(ImportCommands, TheBanksIdsOfImportedLinesFlagThemTheNextTime) {
    const auto ofx = [](const char* name) {
        return std::string("OFXHEADER:100\n\n<OFX><ACCTID>99<STMTTRN><DTPOSTED>20240304<TRNAMT>-5.00<FITID>F1<NAME>") +
               name + "</STMTTRN><STMTTRN><DTPOSTED>20240305<TRNAMT>-6.00<FITID>F2<NAME>Other</STMTTRN></OFX>";
    };
    const auto expense_columns = raw().rows("SELECT name FROM pragma_table_info('expenses') ORDER BY cid");
    const std::string path = pick("bank.ofx", ofx("Bakery"));
    ordered_json p = ok_json("preview_import");
    EXPECT_EQ(p["format"], "OFX");
    ordered_json first = ordered_json::array({p["rows"][0]["expense"]});
    EXPECT_EQ(ok("import_expenses", ordered_json{{"expenses", first}, {"ids", {p["rows"][0]["id"]}}}.dump()), "1");
    EXPECT_EQ(raw().rows("SELECT import_id, expense_id FROM import_ids"),
              (std::vector<std::vector<std::string>>{{"ofx:99:F1", "1"}}));
    EXPECT_EQ(raw().rows("SELECT name FROM pragma_table_info('expenses') ORDER BY cid"), expense_columns);

    write_file(path, ofx("BAKERY LTD"));
    p = ok_json("preview_import", R"({"again":true})");
    EXPECT_TRUE(p["rows"][0]["duplicate"].get<bool>());
    EXPECT_FALSE(p["rows"][1]["duplicate"].get<bool>());
    // Once its expense is deleted, the id no longer holds the line back.
    raw().exec("DELETE FROM expenses");
    p = ok_json("preview_import", R"({"again":true})");
    EXPECT_FALSE(p["rows"][0]["duplicate"].get<bool>());

    for (const char* args : {R"({"expenses":[{"vendor":"A","amount":1}],"ids":[1]})",
                             R"({"expenses":[{"vendor":"A","amount":1}],"ids":["a","b"]})",
                             R"({"expenses":[{"vendor":"A","amount":1}],"ids":"a"})"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(err("import_expenses", args),
                  "invalid args `ids` for command `import_expenses`: expected an id or null for each expense");
    }
    EXPECT_EQ(ok("import_expenses", R"({"expenses":[{"vendor":"A","amount":1}],"ids":[null]})"), "1");
}

// The choices made for a bank's layout are kept when its lines are imported, and next month's file
// of that layout is read with them until "Reset".
TEST_F(ImportCommands, TheLayoutChosenLastTimeIsUsedAgainUntilReset) {
    pick("march.csv", "Date,Payee,Amount,Memo\n03/04/2024,Acme,-3,chairs\n");
    ordered_json p = ok_json("preview_import");
    EXPECT_FALSE(p["remembered"].get<bool>());
    p = ok_json("preview_import", R"({"again":true,"date_order":"day_first",)"
                                  R"("mapping":{"date":0,"vendor":3,"amount":2,"notes":1}})");
    EXPECT_EQ(ok("import_expenses", import_args(default_selection(p))), "1");

    pick("april.csv", "Date,Payee,Amount,Memo\n05/04/2024,Bolt,-4,desk\n");
    p = ok_json("preview_import");
    EXPECT_TRUE(p["remembered"].get<bool>());
    EXPECT_EQ(p["date_order"], "day_first");
    EXPECT_EQ(p["rows"][0]["expense"]["vendor"], "desk");
    EXPECT_EQ(p["rows"][0]["expense"]["expense_date"], "2024-04-05");
    // Another layout is not read with it.
    pick("other.csv", "Date,Payee,Amount\n05/04/2024,Bolt,-4\n");
    EXPECT_FALSE(ok_json("preview_import")["remembered"].get<bool>());

    open_dialog_.answer = dir_.file("april.csv");
    EXPECT_TRUE(ok_json("preview_import")["remembered"].get<bool>());
    p = ok_json("preview_import", R"({"again":true,"reset_layout":true})");
    EXPECT_FALSE(p["remembered"].get<bool>());
    EXPECT_EQ(p["mapping"]["vendor"], 1);
    EXPECT_EQ(p["date_order"], "ask");
    EXPECT_FALSE(ok_json("preview_import", R"({"again":true})")["remembered"].get<bool>());
    EXPECT_EQ(raw().rows("SELECT count(*) FROM import_layouts"), (std::vector<std::vector<std::string>>{{"0"}}));
}

// A vendor met before brings the category and payment method of its latest expense.
TEST_F(ImportCommands, AKnownVendorGetsTheCategoryAndPaymentMethodOfItsLatestExpense) {
    // {date, vendor, category, payment method}: the second is the latest with either.
    const std::array<std::array<const char*, 4>, 4> stored = {{{"2024-01-05", "Bakery", "Meals", "Cash"},
                                                               {"2024-02-05", "bakery", "Office", "Card"},
                                                               {"2024-01-20", "Bakery", "Old", ""},
                                                               {"2024-03-01", "Bakery", "", ""}}};
    save_vendors(stored);
    pick("bank.csv",
         "Date,Payee,Amount,Category\n2024-04-01, BAKERY ,-2,\n2024-04-02,Bakery,-3,Travel\n"
         "2024-04-03,Unknown,-4,\n");
    const ordered_json p = ok_json("preview_import");
    EXPECT_EQ(p["rows"][0]["expense"]["category"], "Office");
    EXPECT_EQ(p["rows"][0]["expense"]["payment_method"], "Card");
    EXPECT_EQ(p["rows"][1]["expense"]["category"], "Travel");  // the file's own
    EXPECT_EQ(p["rows"][1]["expense"]["payment_method"], "Card");
    EXPECT_EQ(p["rows"][2]["expense"]["category"], "");
    // Our own export is imported exactly as it was written.
    pick("export.csv", "Date,Category,Vendor,Amount,Payment Method,Notes\n2024-04-01,,Bakery,2,,\n");
    EXPECT_EQ(ok_json("preview_import")["rows"][0]["expense"]["category"], "");
}

// A preview is slow: its dialog is asked as the call begins, and reading the file is the part a
// window runs off its UI thread; what is refused or cancelled before that answers at once.
TEST_F(ImportCommands, APreviewAsksItsDialogFirstAndReadsTheFileAsItsSlowPart) {
    auto answered = [&](std::string_view args) {
        auto begun = expenses::begin_call(services_, "preview_import", args);
        const auto* answer = std::get_if<expenses::CommandResult>(&begun);
        return answer ? *answer : expenses::CommandResult(std::unexpected(std::string("slow")));
    };
    EXPECT_EQ(answered(R"({"again":true})"),
              expenses::CommandResult(std::unexpected(std::string("No file has been chosen to import yet."))));
    EXPECT_EQ(answered("{}"), expenses::CommandResult("null"));  // the dialog cancelled
    EXPECT_EQ(answered(R"({"reset_layout":1})"),
              expenses::CommandResult(std::unexpected(std::string(
                  "invalid args `reset_layout` for command `preview_import`: invalid type: integer `1`, expected a boolean"))));

    pick("bank.csv", "Date,Payee,Amount\n2024-04-01,Bakery,-2\n");
    auto begun = expenses::begin_call(services_, "preview_import", "{}");
    auto* slow = std::get_if<expenses::SlowPart>(&begun);
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(open_dialog_.asked.size(), 2u) << "the dialog is asked as the call begins";
    const auto read = (*slow)(std::stop_token());
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, ok("preview_import", R"({"again":true})"));
}

// The form asks vendor_defaults for what the import gives a known payee's line: one rule for
// both, so every vendor here is also previewed as a bank line and must come out the same.
TEST_F(ImportCommands, VendorDefaultsAreWhatTheImportGivesTheSameVendor) {
    // {date, vendor, category, payment method}, saved in this order (ids 1, 2, ...).
    const std::array<std::array<const char*, 4>, 8> stored = {{
        {"2024-01-05", "Bakery", "Meals", "Cash"},
        {"2024-02-05", "bakery", "Office", "Card"},  // the latest with either
        {"2024-01-20", "Bakery", "Old", ""},
        {"2024-03-01", "Bakery", "", ""},  // has neither: never a default
        {"2024-02-01", "Café Noir", "Meals", ""},
        {"2024-02-01", "CAFé NOIR", "", "Card"},  // same day, later id: wins, with its empty category
        {"2024-04-01", "Éclair", "Treats", "Cash"},
        {"2024-04-01", "Shop", "", ""},
    }};
    save_vendors(stored);
    // Spaces another program stored around a vendor are no part of its name.
    raw().exec("UPDATE expenses SET vendor = char(160) || 'Éclair' || char(8195) WHERE id = 7");

    struct Case {
        const char* vendor;
        const char* want;  // vendor_defaults' exact answer
    };
    const Case cases[] = {
        {"Bakery", R"({"category":"Office","payment_method":"Card"})"},
        {"BAKERY", R"({"category":"Office","payment_method":"Card"})"},
        {" \tbakery\u00a0", R"({"category":"Office","payment_method":"Card"})"},
        {"café noir", R"({"category":"","payment_method":"Card"})"},
        {"Éclair", R"({"category":"Treats","payment_method":"Cash"})"},
        // Only ASCII letters are compared without case, as the import compares them.
        {"éclair", "null"},
        {"Shop", "null"},
        {"Bakery Ltd", "null"},
        {"", "null"},
    };
    std::string csv = "Date,Payee,Amount\n";
    for (const Case& c : cases) {
        const std::string vendor = c.vendor;
        EXPECT_EQ(ok("vendor_defaults", ordered_json{{"vendor", vendor}}.dump()), c.want) << c.vendor;
        csv += "2024-05-01,\"" + vendor + "\",-1\n";
    }
    pick("bank.csv", csv);
    const ordered_json rows = ok_json("preview_import")["rows"];
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ordered_json want = ordered_json::parse(cases[i].want);
        const ordered_json& line = rows[i]["expense"];
        EXPECT_EQ(line["category"], want.is_null() ? "" : want["category"]) << cases[i].vendor;
        EXPECT_EQ(line["payment_method"], want.is_null() ? "" : want["payment_method"]) << cases[i].vendor;
    }

    EXPECT_EQ(
        err("vendor_defaults"),
        "invalid args `vendor` for command `vendor_defaults`: command vendor_defaults missing required key vendor");
    EXPECT_EQ(err("vendor_defaults", R"({"vendor":7})"),
              "invalid args `vendor` for command `vendor_defaults`: invalid type: integer `7`, expected a string");
}

TEST_F(ImportCommands, ExportImportedIntoAnEmptyFileGivesTheSameRows) {
    save({{"expense_date", "2024-03-05"}, {"category", "Travel"}, {"vendor", "Rail, Ltd"}, {"amount", 12.5},
          {"payment_method", "Card"}, {"notes", "seat \"42\"\r\nreturn"}});
    save({{"expense_date", "2024-03-06"}, {"category", "Meals"}, {"vendor", "Café"}, {"amount", 40}});
    save({{"expense_date", "2024-03-06"}, {"category", "Meals"}, {"vendor", "Café"}, {"amount", 40}});
    save({{"expense_date", "2023-12-31"}, {"vendor", ";\t;"}, {"amount", 0.30000000000000004},
          {"notes", "=SUM(A1)"}});
    const std::string select = "SELECT expense_date,category,vendor,amount,payment_method,notes FROM expenses "
                               "ORDER BY 1,2,3,4,5,6";
    const auto before = raw().rows(select);
    pick("export.csv", export_text());

    restart_with_schema("");
    ASSERT_EQ(expense_count(), 0);
    const ordered_json p = ok_json("preview_import");
    EXPECT_TRUE(p["own_export"].get<bool>());
    // The two equal lunches are both real: the user selects the one flagged as a repeat too.
    ordered_json all = ordered_json::array();
    for (const auto& row : p["rows"]) all.push_back(row["expense"]);
    EXPECT_EQ(ok("import_expenses", import_args(all)), "4");
    EXPECT_EQ(raw().rows(select), before);
}
