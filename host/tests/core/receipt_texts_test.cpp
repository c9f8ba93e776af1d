// The receipts' texts and search_receipt_text: lower case across scripts with accents kept, which
// expenses a query's words find, and the text following its receipt through a delete, the undo,
// the start that lets held receipts go, and a backup's restore.

#include "commands/receipt_texts.hpp"
#include "fixture.hpp"
#include "text/utf8.hpp"

#include <string>
#include <vector>

using namespace test;

namespace {

std::string lower(std::string_view text) {
    std::string out = "left from before";
    expenses::lower_case_into(text, out);
    return out;
}

class ReceiptTextTest : public CoreTest {
protected:
    // A receipt of `expense_id` stored behind the core's back, with `text` kept for it.
    std::int64_t receipt_with_text(std::int64_t expense_id, const std::string& text) {
        auto db = raw();
        db.exec("INSERT INTO receipts (expense_id,file_name,media_type,size,sha256,data) VALUES (" +
                std::to_string(expense_id) + ",'r.pdf','application/pdf',1,'" + std::to_string(++receipts_) +
                "',x'25')");
        const std::int64_t id = db.integer("SELECT max(id) FROM receipts");
        EXPECT_EQ(keep(id, text), "");
        return id;
    }
    // keep_receipt_text through the program's connection: "" or its error.
    std::string keep(std::int64_t receipt_id, std::string_view text) {
        auto kept = db_->with_lock(
            [&](expenses::Connection& conn) { return expenses::keep_receipt_text(conn, receipt_id, text); });
        return kept ? "" : kept.error();
    }
    std::string search(std::string_view query) {
        return ok("search_receipt_text", ordered_json{{"query", std::string(query)}}.dump());
    }
    std::int64_t text_rows() { return raw().integer("SELECT count(*) FROM receipt_texts"); }
    std::int64_t expense(const char* vendor) { return save({{"vendor", vendor}, {"amount", 10}}); }

    int receipts_ = 0;
};

}  // namespace

TEST(LowerCase, FollowsEachScriptsCaseAndKeepsAccents) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"ACME Print 12,50 EUR", "acme print 12,50 eur"},
        {"@[`{AZaz@[`{AZaz~\x7F", "@[`{azaz@[`{azaz~\x7F"},  // the neighbours of A-Z, eight at a time and after
        {"12345678ÄBCDEFGHÖ", "12345678äbcdefghö"},
        {"ÀÉÎÕÜ ÇÑ Ø Þ", "àéîõü çñ ø þ"},
        {"× ÷ ß ÿ", "× ÷ ß ÿ"},  // no case, or none of their own
        {"ŁÓDŹ ŐRSÉG ČESKÉ Ÿ", "łódź őrség české ÿ"},
        {"İSTANBUL", "istanbul"},  // Turkish capital I with dot: a plain i
        {"ΟΔΟΣ ΑΘΗΝΆ", "οδοσ αθηνά"},
        {"οδος", "οδοσ"},  // final sigma as sigma: found in any position
        {"МОСКВА ЁЛКА ЄВРО", "москва ёлка євро"},
        {"ՀԱՅ", "հայ"},
        {"ＡＢＣ", "ａｂｃ"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond the first plane
        {"e\xCC\x81 É", "e\xCC\x81 é"},            // a combining accent stays where it is
        {"A\xFFZ\xC3", "a\xFFz\xC3"},              // bytes that are not UTF-8 pass as they are
        {"\xED\xA0\x80X", "\xED\xA0\x80x"},        // nor is a surrogate's encoding read
        {"日本 ١٢٣", "日本 ١٢٣"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(lower(text), want) << text;
}

TEST_F(ReceiptTextTest, FindsTheExpensesWhoseReceiptsHoldEveryWord) {
    const auto hotel = expense("Hotel");
    const auto shop = expense("Shop");
    const auto deli = expense("Deli");
    expense("No receipt");
    receipt_with_text(hotel, "HOTEL ADLER München\nÜbernachtung 2 Nächte\nGesamt 238,00 EUR");
    receipt_with_text(shop, "Baumarkt Schrauben M6\nSumme 12,40");
    receipt_with_text(shop, "Lieferschein\nDübel 8 mm");
    receipt_with_text(deli, "CORNER DELI\nSANDWICH 7.50\nTOTAL $9.00");
    receipt_with_text(deli, "corner deli tip 1.00");

    const std::pair<const char*, std::string> cases[] = {
        {"adler", "[1]"},
        {"ADLER münchen", "[1]"},
        {"MÜNCHEN", "[1]"},  // non-ASCII letters in either case
        {"übernachtung", "[1]"},
        {"munchen", "[]"},  // accents count, as in the page's search
        {"nachte", "[]"},
        {"schraub", "[2]"},            // part of a word
        {"schrauben dübel", "[2]"},    // words on two receipts of one expense
        {"schrauben sandwich", "[]"},  // but not on two expenses
        {"deli", "[3]"},               // found on both its receipts, listed once
        {"12,", "[2]"},
        {"eur deli", "[]"},
        {"  deli\t\n", "[3]"},            // any white space splits and surrounds words
        {"DELI\xC2\xA0SANDWICH", "[3]"},  // no-break space too
        {"deli deli", "[3]"},
        {"e", "[1,2,3]"},  // ascending ids
        {"$9.00 total", "[3]"},
        {"", "[]"},
        {" \t ", "[]"},
        {"nowhere", "[]"},
    };
    for (const auto& [query, want] : cases) EXPECT_EQ(search(query), want) << query;
}

TEST_F(ReceiptTextTest, KeepingReplacesRefusesAnUnknownReceiptAndKeepsNoBlankText) {
    const auto receipt = receipt_with_text(expense("A"), "first words");
    EXPECT_EQ(keep(receipt, "second words"), "");
    EXPECT_EQ(search("first"), "[]");
    EXPECT_EQ(search("second"), "[1]");
    EXPECT_EQ(keep(receipt, " \n\t"), "");
    EXPECT_EQ(text_rows(), 0) << "a blank text leaves nothing to find";
    EXPECT_EQ(keep(receipt + 1, "words"), "Cannot keep the receipt's text: there is no receipt with id 2");
    EXPECT_EQ(text_rows(), 0);
}

TEST_F(ReceiptTextTest, TheTextFollowsItsReceipt) {
    const auto kept = expense("Kept");
    const auto gone = expense("Gone");
    const auto kept_receipt = receipt_with_text(kept, "quittung kept");
    const auto dropped = receipt_with_text(kept, "quittung dropped");
    receipt_with_text(gone, "quittung gone");
    EXPECT_EQ(search("quittung"), "[1,2]");

    // A deleted receipt's text goes with it.
    ok("delete_receipt", ordered_json{{"id", dropped}}.dump());
    EXPECT_EQ(search("dropped"), "[]");
    EXPECT_EQ(raw().integer("SELECT count(*) FROM receipt_texts WHERE receipt_id=" + std::to_string(dropped)), 0);

    // A deleted expense's texts wait with its held receipts, and its undo finds them again.
    const ordered_json record = ok_json("get_expense", ordered_json{{"id", gone}}.dump());
    ok("delete_expense", ordered_json{{"id", gone}}.dump());
    EXPECT_EQ(search("quittung"), "[1]");
    EXPECT_EQ(text_rows(), 2);
    ok("restore_expense", ordered_json{{"expense", record}}.dump());
    EXPECT_EQ(search("quittung"), "[1,2]");

    // A restart keeps the texts of receipts in place, and lets go of those held for an undo.
    restart();
    EXPECT_EQ(search("quittung"), "[1,2]");
    ok("delete_expense", ordered_json{{"id", gone}}.dump());
    restart();
    EXPECT_EQ(text_rows(), 1);
    EXPECT_EQ(raw().integer("SELECT receipt_id FROM receipt_texts"), kept_receipt);
    EXPECT_EQ(search("quittung"), "[1]");
}

TEST_F(ReceiptTextTest, AStartLetsGoOfTextsAnOlderProgramLeftWithoutTheirReceipt) {
    const auto receipt = receipt_with_text(expense("A"), "orphan words");
    // What a program that knows no receipt texts does when it deletes the receipt.
    raw().exec("DELETE FROM receipts WHERE id=" + std::to_string(receipt));
    EXPECT_EQ(search("orphan"), "[]");
    restart();
    EXPECT_EQ(text_rows(), 0);
}

TEST_F(ReceiptTextTest, ABackupCarriesTheTexts) {
    const auto receipt = receipt_with_text(expense("A"), "backed up words");
    const std::string name = ok_json("create_backup").get<std::string>();
    ok("delete_receipt", ordered_json{{"id", receipt}}.dump());
    EXPECT_EQ(search("backed"), "[]");
    ok("restore_backup", ordered_json{{"name", name}}.dump());
    EXPECT_EQ(search("backed"), "[1]");
}

TEST_F(ReceiptTextTest, AFileFromBeforeReceiptTextsGainsTheTable) {
    restart_with_schema(
        "CREATE TABLE receipts (id INTEGER PRIMARY KEY AUTOINCREMENT, expense_id INTEGER NOT NULL, file_name TEXT "
        "NOT NULL, media_type TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL, added_at TEXT NOT NULL "
        "DEFAULT (datetime('now')), data BLOB NOT NULL, UNIQUE (expense_id, sha256))");
    EXPECT_EQ(search("anything"), "[]");
    receipt_with_text(expense("A"), "new words");
    EXPECT_EQ(search("new"), "[1]");
}

TEST_F(ReceiptTextTest, TheQueryMustBeText) {
    EXPECT_EQ(err("search_receipt_text", R"({"query":12})"),
              "invalid args `query` for command `search_receipt_text`: invalid type: integer `12`, expected a string");
    EXPECT_EQ(err("search_receipt_text", "{}"),
              "invalid args `query` for command `search_receipt_text`: command search_receipt_text missing required "
              "key query");
}
